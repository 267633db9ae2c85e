// The package loader on a Windows process's own command line: a copy of the probe program with
// the shipped package appended, started by CreateProcessA with the lines a user or a launcher
// gives, reports the line it got and the package it loaded from it.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/os/command_line.h"
#include "tests/package/package_fixture.h"

namespace {

using namespace qx::test;

// Receiver and remote control 1.99.09, unlike the shipped package's 1.22.04 and 1.20.05.
Bytes OtherPackage() {
    constexpr uint32_t kVersion = 0x01630900;
    return Frame(PACKAGE_MAGIC_PLAIN,
                 Concat({Group("Rc", kVersion, Record(4, 0, "rc", "", Text("r"))),
                         Group("Rx", kVersion, Record(1, 0, "boot", "", Text("b"))), EndMarker()}));
}

struct ProbeRun {
    std::string line;
    std::string receiver;
};

// The value after "key=" on its line of the probe's output; CR LF line ends.
std::string Field(const std::string& out, const std::string& key) {
    size_t start = out.find(key + "=");
    if (start == std::string::npos) {
        return "(no " + key + ")";
    }
    start += key.size() + 1;
    return out.substr(start, out.find("\r\n", start) - start);
}

class OwnCommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::path probe =
            std::filesystem::path(qx::os::ExecutablePath()).parent_path() /
            "qx_own_package_probe.exe";
        program_ = dir_.Write("probe.exe",
                              Concat({ReadFile(probe.string()), ReadFile(QX_SHIPPED_PACKAGE)}));
        dir_.Write("other.pkg", OtherPackage());
        dir_.Write("fw files/other.pkg", OtherPackage());
    }

    // Starts the probe in the folder with line as its whole command line.
    ProbeRun Run(std::string line) {
        std::string outPath = (dir_.Path() / "out.txt").string();
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(out, INVALID_HANDLE_VALUE);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        PROCESS_INFORMATION process{};
        std::string folder = dir_.Path().string();
        BOOL started = CreateProcessA(program_.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, folder.c_str(), &startup, &process);
        CloseHandle(out);
        if (!started) {
            ADD_FAILURE() << "CreateProcessA failed: " << GetLastError();
            return {};
        }
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        Bytes bytes = ReadFile(outPath);
        std::string text(bytes.begin(), bytes.end());
        return {Field(text, "line"), Field(text, "receiver")};
    }

    TempDir dir_;
    std::string program_;
};

TEST_F(OwnCommandLineTest, LoadsFromTheLineAsGivenWithItsQuirks) {
    struct {
        std::string line;
        const char* receiver;  // the receiver version loaded, "none" when the load failed
    } cases[] = {
        {.line = "\"probe.exe\"", .receiver = "1.22.04"},
        {.line = "probe.exe", .receiver = "1.22.04"},
        {.line = "\"" + program_ + "\"", .receiver = "1.22.04"},
        {.line = "\"probe.exe\"   ", .receiver = "1.22.04"},
        // A name typed without its extension, as in a console, names no file.
        {.line = "probe", .receiver = "none"},
        {.line = "probe.exe other.pkg", .receiver = "1.99.09"},
        {.line = "\"probe.exe\"   other.pkg", .receiver = "1.99.09"},
        {.line = "probe.exe fw files\\other.pkg", .receiver = "1.99.09"},
        // Quotes stay part of the path, and Windows file names hold none.
        {.line = "probe.exe \"other.pkg\"", .receiver = "none"},
        {.line = "probe.exe missing.pkg", .receiver = "none"},
    };
    for (const auto& c : cases) {
        ProbeRun run = Run(c.line);
        EXPECT_EQ(run.line, c.line);
        EXPECT_EQ(run.receiver, c.receiver) << "[" << c.line << "]";
    }
}

}  // namespace
