// The receiver's kept state and its JSON file.
#include "emulator/device_state.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/os/bridge_dir.h"

namespace qx::emu {

namespace {

using nlohmann::json;

json VersionJson(const std::optional<Version>& version) {
    return version ? json(VersionText(*version)) : json(nullptr);
}

// A version field: null or absent for none; anything else must be a version text.
std::optional<Version> VersionField(const json& object, const char* key) {
    // A field that is present but not a string makes get throw in VersionField as well; LoadState
    // catches both kinds of failure and reports a bad state file.
    if (!object.contains(key) || object.at(key).is_null()) {
        return std::nullopt;
    }
    Version version;
    std::string error;
    if (!ParseVersion(object.at(key).get<std::string>(), &version, &error)) {
        throw std::runtime_error(std::string(key) + ": " + error);
    }
    return version;
}

// JSON object keys are strings, so an image type is written as decimal text (type 3 under "3") and
// StateFromJson turns it back with stoul.
json StateJson(const DeviceState& state) {
    json images = json::object();
    for (const auto& [type, image] : state.images) {
        images[std::to_string(type)] = {
            {"length", image.length}, {"md5", image.md5}, {"version", VersionJson(image.version)}};
    }
    return {{"receiver", VersionText(state.receiver)},
            {"remote", VersionJson(state.remote)},
            {"bootLoader", VersionJson(state.bootLoader)},
            {"next",
             {{"receiver", VersionJson(state.nextReceiver)},
              {"remote", VersionJson(state.nextRemote)},
              {"bootLoader", VersionJson(state.nextBootLoader)}}},
            {"images", images}};
}

// Builds the state in a local value and throws on a missing receiver version, a bad version text
// or an image without length or md5, so LoadState assigns its result only when the whole file was
// understood. The other versions, next and images may be absent.
DeviceState StateFromJson(const json& root) {
    DeviceState state;
    std::optional<Version> receiver = VersionField(root, "receiver");
    if (!receiver) {
        throw std::runtime_error("no receiver version");
    }
    state.receiver = *receiver;
    state.remote = VersionField(root, "remote");
    state.bootLoader = VersionField(root, "bootLoader");
    const json& next = root.value("next", json::object());
    state.nextReceiver = VersionField(next, "receiver");
    state.nextRemote = VersionField(next, "remote");
    state.nextBootLoader = VersionField(next, "bootLoader");
    const json images = root.value("images", json::object());
    for (const auto& [key, value] : images.items()) {
        ProgrammedImage image;
        image.length = value.at("length").get<uint32_t>();
        image.md5 = value.at("md5").get<std::string>();
        image.version = VersionField(value, "version");
        state.images[static_cast<uint32_t>(std::stoul(key))] = image;
    }
    return state;
}

}  // namespace

bool PrepareStateDirectory(const std::string& dir, std::string* error) {
    std::filesystem::path path(dir);
    if (!path.has_filename()) {
        path = path.parent_path();  // "state/" is "state"
    }
    // An error here is not reported on its own: EnsureBridgeDirectory below decides whether the
    // directory can be used.
    std::error_code ignored;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    if (qx::os::bridge::EnsureBridgeDirectory(path.string())) {
        return true;
    }
    *error = qx::os::bridge::DescribeDirectoryCheck(
        dir, qx::os::bridge::CheckBridgeDirectory(path.string()), "state directory");
    return false;
}

void RecordProgrammed(DeviceState* state, uint32_t type, const ProgrammedImage& image) {
    // A later image of the same type replaces the earlier one. Without a header version the image
    // is kept, and the next version stays as it was.
    state->images[type] = image;
    if (!image.version) {
        return;
    }
    // Type 1 is the boot loader, 2 the receiver and 3 to 6 the remote control; an image of another
    // type is kept in images alone.
    if (type == 1) {
        state->nextBootLoader = image.version;
    } else if (type == 2) {
        state->nextReceiver = image.version;
    } else if (type >= 3 && type <= 6) {
        state->nextRemote = image.version;
    }
}

// A part with nothing programmed keeps its running version. Clearing the next versions afterwards
// makes a second call without new programming change nothing.
void ApplyRestart(DeviceState* state) {
    if (state->nextReceiver) {
        state->receiver = *state->nextReceiver;
    }
    if (state->nextRemote) {
        state->remote = state->nextRemote;
    }
    if (state->nextBootLoader) {
        state->bootLoader = state->nextBootLoader;
    }
    state->nextReceiver.reset();
    state->nextRemote.reset();
    state->nextBootLoader.reset();
}

std::string StateFilePath(const std::string& dir) {
    return dir + "/state.json";
}

bool LoadState(const std::string& dir, DeviceState* out, bool* found, std::string* error) {
    std::string path = StateFilePath(dir);
    std::error_code ignored;
    *found = std::filesystem::exists(path, ignored);
    // No file is a success, with *out left as the caller filled it; Start relies on this to keep
    // the versions from its options.
    if (!*found) {
        return true;
    }
    std::ifstream file(path);
    if (!file) {
        *error = "cannot read the state file " + path;
        return false;
    }
    try {
        *out = StateFromJson(json::parse(file));
        return true;
    } catch (const std::exception& e) {
        *error = "state file " + path + " is not a receiver state: " + e.what();
        return false;
    }
}

bool SaveState(const std::string& dir, const DeviceState& state, std::string* error) {
    std::error_code code;
    // code is not looked at here: if the directory cannot be made, opening the file in it fails
    // and the flush check reports that.
    std::filesystem::create_directories(dir, code);
    std::string path = StateFilePath(dir);
    // The new text goes to a file beside the old one, so the rename stays within one directory and
    // the old state stays in place until the new file is written.
    std::string temporary = path + ".new";
    {
        // The block ends the stream's life before the rename, so the file is closed when it takes
        // the final name. Truncating discards what an interrupted save left behind.
        std::ofstream file(temporary, std::ios::trunc);
        file << StateJson(state).dump(2) << "\n";
        if (!file.flush()) {
            *error = "cannot write the state file " + temporary;
            return false;
        }
    }
    std::filesystem::rename(temporary, path, code);
    if (code) {
        *error = "cannot replace the state file " + path + ": " + code.message();
        return false;
    }
    return true;
}

}  // namespace qx::emu
