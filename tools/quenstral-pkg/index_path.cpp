// Index paths: formed while walking the tree, and followed back to an item.
#include "tools/quenstral-pkg/index_path.h"

#include <algorithm>
#include <charconv>

#include "tools/quenstral-pkg/tool_error.h"

namespace {

// The next position of indexPath from *at on (digits up to a "/" or the end), or -1.
int NextPosition(const std::string& indexPath, size_t* at) {
    // With no further slash find gives npos, and min makes the part end with the string.
    size_t end = std::min(indexPath.find('/', *at), indexPath.size());
    int position = -1;
    const char* first = indexPath.data() + *at;
    const char* last = indexPath.data() + end;
    auto [stop, error] = std::from_chars(first, last, position);
    // from_chars reads a minus sign and stops quietly at the first character that is not a digit,
    // so these tests are what refuses "-1", "1x", an empty part as in "0//1", and a number too
    // large for an int.
    if (first == last || error != std::errc() || stop != last || position < 0) {
        return -1;
    }
    *at = end + 1;
    return position;
}

}  // namespace

std::string ChildIndexPath(const std::string& parent, int position) {
    return (parent.empty() ? "" : parent + "/") + std::to_string(position);
}

const PackageItem* FindItemByIndexPath(const FirmwarePackage& package, const std::string& indexPath,
                                       const std::string& file) {
    PackageItem* list = package.GetItem(0);
    PackageItem* item = nullptr;
    std::string reached;
    // NextPosition leaves at one past the slash: "0/1" gives 0 with at 2, then 1 with at 4, beyond
    // the size 3. A trailing slash as in "0/" leaves at equal to the size, so one more round
    // refuses the empty part.
    for (size_t at = 0; at <= indexPath.size();) {
        int position = NextPosition(indexPath, &at);
        if (position < 0) {
            throw ToolError("index path \"" + indexPath +
                            "\" is not positions counted from 0 joined by \"/\" (as inspect "
                            "prints them, for example 0/1)");
        }
        item = FindItem(list, position);
        // Must be tested before GetChild is called on the item below.
        if (item == nullptr) {
            throw ToolError(file + ": no item at " + ChildIndexPath(reached, position) + " (" +
                            (reached.empty() ? "the top-level list" : "item " + reached) +
                            " holds fewer items)");
        }
        reached = ChildIndexPath(reached, position);
        list = item->GetChild();
    }
    return item;
}
