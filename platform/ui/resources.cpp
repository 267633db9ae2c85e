// The installed resource set and its lookups by ID.
#include "platform/ui/resources.h"

namespace qx::ui {
namespace {

const ResourceSet* g_resources = nullptr;

// The entry with id in table, or nullptr.
template <typename Entry>
const Entry* FindEntry(std::span<const Entry> table, uint32_t id) {
    // A linear search in table order: if two entries share an ID, the first one wins.
    for (const Entry& entry : table) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

// Keeps the address and copies nothing. Pointers and views from earlier lookups go on referring to
// the set that was installed then.
void InstallResources(const ResourceSet& set) {
    g_resources = &set;
}

const ResourceSet* InstalledResources() {
    return g_resources;
}

// The view points into the installed table. An entry with empty text gives an empty view, which
// differs from no entry.
std::optional<std::string_view> FindString(uint32_t id) {
    if (g_resources == nullptr) {
        return std::nullopt;
    }
    const StringResource* entry = FindEntry(g_resources->strings, id);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->text;
}

// Returns a copy of its own, but a missing entry and an empty text look the same here; use
// FindString to tell them apart.
std::string LoadString(uint32_t id) {
    return std::string(FindString(id).value_or(""));
}

const DialogTemplate* FindDialog(uint32_t id) {
    return g_resources == nullptr ? nullptr : FindEntry(g_resources->dialogs, id);
}

// An entry with zero bytes also gives an empty span.
std::span<const uint8_t> FindBitmap(uint32_t id) {
    const BinaryResource* entry =
        g_resources == nullptr ? nullptr : FindEntry(g_resources->bitmaps, id);
    return entry == nullptr ? std::span<const uint8_t>() : entry->bytes;
}

std::span<const uint8_t> FindIcon(uint32_t id) {
    const BinaryResource* entry =
        g_resources == nullptr ? nullptr : FindEntry(g_resources->icons, id);
    return entry == nullptr ? std::span<const uint8_t>() : entry->bytes;
}

}  // namespace qx::ui
