// A bridge directory of a test's own, made the one in use for the test's life: a private
// temporary folder on Linux, removed at the end; on Windows, where no folder holds the pipes,
// a pipe prefix of its own under the user's (\\.\pipe\qxusb-SID-tPID-N).
#pragma once
#include <atomic>
#include <filesystem>
#include <string>

#include "platform/os/bridge_dir.h"

#ifdef _WIN32
#include <process.h>
#else
#include <stdlib.h>
#endif

namespace qx::test {

class TestBridgeDir {
  public:
    TestBridgeDir() {
#ifdef _WIN32
        static std::atomic<int> next{0};
        path_ = qx::os::bridge::DefaultBridgeDirectory() + "-t" + std::to_string(_getpid()) + "-" +
                std::to_string(next++);
#else
        char pattern[] = "/tmp/qx-test-XXXXXX";
        path_ = mkdtemp(pattern) != nullptr ? pattern : "";
#endif
        qx::os::bridge::SetBridgeDirectory(path_);
    }
    ~TestBridgeDir() {
        qx::os::bridge::SetBridgeDirectory("");
#ifndef _WIN32
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
#endif
    }
    TestBridgeDir(const TestBridgeDir&) = delete;
    TestBridgeDir& operator=(const TestBridgeDir&) = delete;

    const std::string& Path() const {
        return path_;
    }

  private:
    std::string path_;
};

}  // namespace qx::test
