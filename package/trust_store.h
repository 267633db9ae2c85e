// The public keys a utility trusts to sign packages: the one compiled in, and the .pub files
// of the system's and the user's keys.d folders.
#pragma once
#include <string>
#include <vector>

#include "package/signature_record.h"

struct TrustedKey {
    PublicKey key{};
    KeyId id{};
    std::string origin;  // "built in", or the .pub file it was read from
};

class TrustStore {
  public:
    // Trusts key; false (and nothing added) for a key the library cannot use.
    bool Add(const PublicKey& key, const std::string& origin);

    // Trusts every *.pub file of dir, in name order. A file that is not a public key, or
    // that others may write, is left out with one line in *notes; so is a folder others may
    // write. A missing folder adds nothing and says nothing.
    void AddDirectory(const std::string& dir, std::vector<std::string>* notes);

    // AddDirectory of the system's keys.d folder, then of the user's.
    void AddUtilityDirectories(std::vector<std::string>* notes);

    // Reads one .pub file; false with one line in *note when it cannot be trusted.
    bool AddFile(const std::string& path, std::string* note);

    // Every trusted key with this id (two keys may share an id of 8 bytes), in the order added.
    std::vector<const TrustedKey*> WithId(const KeyId& id) const;

    const std::vector<TrustedKey>& Keys() const { return keys_; }

  private:
    std::vector<TrustedKey> keys_;
};

// Where the keys.d folder of a configuration folder is; empty for an empty folder.
std::string KeysDirectoryOf(const std::string& configDir);

// What the utilities trust: builtIn (when not null), then the system's keys.d, then the
// user's. Lines about files left out go to *notes.
TrustStore UtilityTrustStore(const PublicKey* builtIn, std::vector<std::string>* notes);
