// Whole lines handed on with their prefix; the unfinished rest kept for the next flush.
#include "emulator/prefixed_lines.h"

namespace qx::emu {

int PrefixedLines::Buffer::sync() {
    std::string text = str();
    size_t end = text.rfind('\n');
    if (end == std::string::npos) {
        return 0;
    }
    {
        std::lock_guard lock(shared_);
        for (size_t start = 0; start <= end;) {
            size_t lineEnd = text.find('\n', start);
            out_ << prefix_ << std::string_view(text).substr(start, lineEnd + 1 - start);
            start = lineEnd + 1;
        }
        out_.flush();
    }
    str(text.substr(end + 1));
    return 0;
}

}  // namespace qx::emu
