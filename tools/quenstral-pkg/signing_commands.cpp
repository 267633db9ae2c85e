// The signing commands of quenstral-pkg: keygen, sign and verify.
#include "tools/quenstral-pkg/signing_commands.h"

#include <filesystem>
#include <iostream>

#include "package/key_file.h"
#include "package/package_format.h"
#include "package/package_signature.h"
#include "package/payload_signing.h"
#include "platform/os/private_file.h"
#include "tools/quenstral-pkg/package_reader.h"
#include "tools/quenstral-pkg/package_writer.h"
#include "tools/quenstral-pkg/tool_error.h"
#include "tools/text/terminal_text.h"

namespace {

using qx::tooltext::EscapeForTerminal;

// A private key file is one line; anything much larger is not one.
constexpr size_t kMaxPrivateKeyBytes = 4096;

// A private key read from its file, wiped from memory when it goes.
struct PrivateKey {
    SecretKey secret{};
    PublicKey key{};
    // Runs on each way out of a command, a thrown ToolError included, because the commands keep
    // the key as a local. The public half needs no wiping.
    ~PrivateKey() { WipeBytes(secret.data(), secret.size()); }
};

// Fills *key or throws. The results of reading and parsing are kept in variables, not acted on at
// once, so that the wipe comes before either throw.
void ReadPrivateKey(const std::string& path, PrivateKey* key) {
    std::string text;
    qx::os::PrivateFileResult read = qx::os::ReadPrivateFile(path, kMaxPrivateKeyBytes, &text);
    std::string fault;
    bool parsed = read == qx::os::PrivateFileResult::kOk &&
                  ParsePrivateKeyText(text, &key->secret, &key->key, &fault);
    // The text holds the secret as well, and a throw before this line would leave it in freed
    // memory.
    WipeBytes(text.data(), text.size());
    // Tested before parsed: after a failed read the && skips the parser, so parsed is false while
    // fault is still empty.
    if (read != qx::os::PrivateFileResult::kOk) {
        throw ToolError(qx::os::DescribePrivateFileResult(path, read));
    }
    if (!parsed) {
        throw ToolError(path + ": " + fault);
    }
}

// The host bytes before the package, then the package framed with magic around payload.
Bytes Reframed(const std::string& path, const FirmwarePackage& package, const Bytes& payload) {
    // The output keeps the input's form: a packed package gets its new payload packed again, under
    // any other magic the payload is framed as it is.
    uint32_t magic = package.GetFraming().headerMagic;
    Bytes framed = magic == PACKAGE_MAGIC_PACKED
                       ? FramePackage(magic, PackPayload(payload.data(),
                                                         static_cast<uint32_t>(payload.size())))
                       : FramePackage(magic, payload);
    // This is a second read of the file, and headerOffset was measured on the first. A different
    // size stops the command before that offset is applied to other contents.
    Bytes file = ReadWholeFile(path);
    if (static_cast<int64_t>(file.size()) != package.GetFraming().fileSize) {
        throw ToolError(path + ": file changed while it was read");
    }
    // Cuts at the start of the package: with headerOffset 1000 the first 1000 bytes stay and the
    // new framing follows them, replacing all that came after.
    file.resize(static_cast<size_t>(package.GetFraming().headerOffset));
    file.insert(file.end(), framed.begin(), framed.end());
    return file;
}

}  // namespace

int RunKeygen(const std::string& base, bool force) {
    const std::string keyPath = base + ".key", pubPath = base + ".pub";
    std::error_code ignored;
    // Checked before a key is made, so a refusal over the public file leaves no new private key
    // behind. The private file is covered by passing force to WritePrivateFile. With the
    // error_code overload a failed lookup counts as absent instead of throwing.
    if (!force && std::filesystem::exists(pubPath, ignored)) {
        throw ToolError(pubPath + ": exists; --force replaces it");
    }
    PrivateKey key;
    if (!GenerateKeyPair(&key.secret, &key.key)) {
        throw ToolError("cannot make a key pair: libgcrypt is not usable");
    }
    std::string text = PrivateKeyText(key.secret, key.key);
    qx::os::PrivateFileResult written = qx::os::WritePrivateFile(keyPath, text, force);
    // Wiped before the result is looked at, so the throw below cannot skip it.
    WipeBytes(text.data(), text.size());
    if (written != qx::os::PrivateFileResult::kOk) {
        throw ToolError(qx::os::DescribePrivateFileResult(keyPath, written));
    }
    std::string pub = PublicKeyText(key.key);
    // Second on purpose of order: a public key is written only once its private key is on disk.
    WriteWholeFile(pubPath, Bytes(pub.begin(), pub.end()));
    std::cout << EscapeForTerminal(keyPath) << ": private key (mode 0600), keep it to yourself\n"
              << EscapeForTerminal(pubPath) << ": public key, key id "
              << KeyIdText(KeyIdOf(key.key)) << "\n";
    return 0;
}

// The target is written in the last step only, so a bad key file, an unsound package or a failed
// signing throws with the file untouched.
int RunSign(const std::string& keyPath, const std::string& in, const std::string& out) {
    PrivateKey key;
    ReadPrivateKey(keyPath, &key);
    FirmwarePackage package;
    LoadSoundPackage(in, &package);
    Bytes payload;
    std::string fault;
    if (!SignPayload(package.GetPayload(), package.GetPayloadLength(), key.secret, key.key,
                     &payload, &fault)) {
        throw ToolError(in + ": " + fault);
    }
    const std::string target = out.empty() ? in : out;
    WriteFileInPlace(target, Reframed(in, package, payload), in);
    std::cout << EscapeForTerminal(target) << ": signed by key " << KeyIdText(KeyIdOf(key.key))
              << "\n";
    return 0;
}

// Builds the trust store before it loads the package. A key file named by the caller must load or
// the command ends, while trouble in the utility directories is only noted on stderr and the check
// goes on with the keys that did load.
int RunVerify(const std::vector<std::string>& trusted, const std::string& file) {
    TrustStore trust;
    for (const std::string& path : trusted) {
        std::string note;
        if (!trust.AddFile(path, &note)) {
            throw ToolError(note);
        }
    }
    std::vector<std::string> notes;
    trust.AddUtilityDirectories(&notes);
    for (const std::string& note : notes) {
        std::cerr << "quenstral-pkg: " << EscapeForTerminal(note) << "\n";
    }
    FirmwarePackage package;
    LoadPackageOrThrow(file, &package);
    SignatureCheck check = CheckPackageSignature(package, trust);
    std::cout << EscapeForTerminal(file) << ": " << DescribeSignatureCheck(check) << "\n";
    // Every status other than kVerified and kUnsigned ends as 1, so a script that tests for 0
    // accepts only a verified package.
    if (check.status == SignatureStatus::kVerified) {
        return 0;
    }
    return check.status == SignatureStatus::kUnsigned ? kVerifyUnsigned : kVerifyNotTrusted;
}
