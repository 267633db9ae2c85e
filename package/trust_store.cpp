// The public keys a utility trusts to sign packages.
#include "package/trust_store.h"

#include "package/key_file.h"
#include "platform/os/config_files.h"

namespace {

// A .pub file is one short line; anything much longer is not one.
constexpr size_t kMaxKeyFileBytes = 4096;

}  // namespace

bool TrustStore::Add(const PublicKey& key, const std::string& origin) {
    // Refusing the key here keeps one that would abort the process inside libgcrypt out of keys_.
    if (!IsUsablePublicKey(key)) {
        return false;
    }
    // The id is computed once, so WithId only compares. Duplicates are not looked for: a key found
    // in both folders gets two entries, each with its own origin.
    keys_.push_back({key, KeyIdOf(key), origin});
    return true;
}

bool TrustStore::AddFile(const std::string& path, std::string* note) {
    namespace config = qx::os::config;
    std::string text;
    config::ReadResult read = config::ReadConfigFile(path, kMaxKeyFileBytes, &text);
    // A file that others may write ends here as kOpenToOthers, before any of its text is parsed.
    if (read != config::ReadResult::kOk) {
        *note = config::DescribeReadResult(path, read) + "; key not trusted";
        return false;
    }
    PublicKey key;
    std::string fault;
    if (!ParsePublicKeyText(text, &key, &fault)) {
        *note = path + ": " + fault + "; key not trusted";
        return false;
    }
    return Add(key, path);
}

void TrustStore::AddDirectory(const std::string& dir, std::vector<std::string>* notes) {
    namespace config = qx::os::config;
    std::vector<std::string> names;
    config::ReadResult listed = config::ListConfigDirectory(dir, ".pub", &names);
    // Having no keys folder is ordinary, so this case is taken out before the general failure
    // test, which would add a note for it.
    if (listed == config::ReadResult::kMissing) {
        return;
    }
    if (listed != config::ReadResult::kOk) {
        notes->push_back(config::DescribeReadResult(dir, listed) + "; none of its keys trusted");
        return;
    }
    // One rejected file costs only its own key; the loop goes on with the rest.
    for (const std::string& name : names) {
        std::string note;
        if (!AddFile(dir + "/" + name, &note)) {
            notes->push_back(note);
        }
    }
}

// The pointers lead into keys_, so a later Add, which may move the vector's elements, can leave
// them dangling. Use them before the store changes or goes away.
std::vector<const TrustedKey*> TrustStore::WithId(const KeyId& id) const {
    std::vector<const TrustedKey*> found;
    for (const TrustedKey& key : keys_) {
        if (key.id == id) {
            found.push_back(&key);
        }
    }
    return found;
}

// An empty folder must stay empty: appending to it would give "/keys.d" at the root of the file
// system.
std::string KeysDirectoryOf(const std::string& configDir) {
    return configDir.empty() ? std::string() : configDir + "/keys.d";
}

void TrustStore::AddUtilityDirectories(std::vector<std::string>* notes) {
    for (const std::string& configDir :
         {qx::os::config::SystemConfigDirectory(), qx::os::config::UserConfigDirectory()}) {
        std::string keys = KeysDirectoryOf(configDir);
        if (!keys.empty()) {
            AddDirectory(keys, notes);
        }
    }
}

TrustStore UtilityTrustStore(const PublicKey* builtIn, std::vector<std::string>* notes) {
    TrustStore store;
    // The built-in key goes in first, so WithId lists it ahead of file keys with the same id.
    if (builtIn != nullptr) {
        store.Add(*builtIn, "built in");
    }
    store.AddUtilityDirectories(notes);
    return store;
}
