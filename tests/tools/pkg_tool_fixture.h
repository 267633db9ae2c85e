// quenstral-pkg run as a process by the tests, in a temporary folder of the test's own.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/package/package_fixture.h"

namespace qx::test {

// Runs the package tool through the shell for a test: Pkg quotes each word, redirects both outputs
// to files in the test's folder and reads them back into a ToolRun. Every run overwrites those
// files, so tests should not use the names stdout and stderr for their own.
struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
inline std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

inline std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class PkgToolTest : public ::testing::Test {
  protected:
    ToolRun Pkg(const std::vector<std::string>& args) {
        std::string command = Quoted(QX_PKG_BINARY);
        for (const std::string& arg : args) {
            command += " " + Quoted(arg);
        }
        std::string out = Path("stdout"), err = Path("stderr");
        int status = std::system((command + " >" + Quoted(out) + " 2>" + Quoted(err)).c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, AsText(ReadFile(out)),
                AsText(ReadFile(err))};
    }
    std::string Path(const std::string& name) const { return (dir_.Path() / name).string(); }
    std::string WriteJson(const std::string& name, const nlohmann::json& manifest) {
        return dir_.Write(name, Text(manifest.dump()));
    }

    TempDir dir_;
};

}  // namespace qx::test
