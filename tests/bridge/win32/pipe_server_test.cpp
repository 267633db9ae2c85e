// The bridge server's pipes on Windows: a name anyone holds is refused, the pipe grants its user
// alone, and what is not a pipe prefix is refused as a bridge directory.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "bridge/bridge_server.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/user_identity.h"
#include "tests/platform/os/bridge_raw_client.h"
#include "tests/platform/os/test_bridge_dir.h"

namespace qx::os::bridge {
namespace {

// A device that grants every open and completes nothing.
class IdleDevice : public BridgeDevice {
  public:
    uint32_t Open(const BridgeHandle&, uint32_t, uint32_t) override { return kSuccess; }
    void OpenRefused(const BridgeHandle&, uint32_t) override {}
    void Close(const BridgeHandle&) override {}
    // The requests of this device are dropped without a call to Complete, so a client that sent
    // one would get no answer from it. The tests below only start servers and open pipes.
    void Write(BridgeRequest, const uint8_t*, size_t) override {}
    void Read(BridgeRequest) override {}
    void Control(BridgeRequest, uint32_t, const uint8_t*, size_t) override {}
    void Cancelled(const BridgeHandle&, uint32_t, const std::vector<AbortedRequest>&) override {}
};

// Each test makes its own BridgeServer as a local, so the server is destroyed before the directory
// and the device whose address it was given.
class PipeServerTest : public ::testing::Test {
  protected:
    std::string Path() const { return ServedPath(dir.Path(), "QXUSB-0"); }
    qx::test::TestBridgeDir dir;
    IdleDevice device;
};

TEST_F(PipeServerTest, NameAnyoneHoldsIsRefused) {
    // Unlimited instances are allowed here, so an instance limit is not what makes Start fail.
    HANDLE squatter = CreateNamedPipeA(Path().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                       PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    BridgeServer server;
    std::string error;
    EXPECT_FALSE(server.Start(dir.Path(), "QXUSB-0", &device, &error));
    EXPECT_EQ(error, "another server already serves " + Path());
    // The test holds the one instance, so closing it frees the name. The same server object must
    // then start, which shows that a refused Start can be tried again.
    CloseHandle(squatter);
    ASSERT_TRUE(server.Start(dir.Path(), "QXUSB-0", &device, &error)) << error;
    BridgeServer rival;
    EXPECT_FALSE(rival.Start(dir.Path(), "QXUSB-0", &device, &error));
    EXPECT_EQ(error, "another server already serves " + Path());
}

TEST_F(PipeServerTest, EveryInstanceGrantsItsUserAlone) {
    BridgeServer server;
    std::string error;
    ASSERT_TRUE(server.Start(dir.Path(), "QXUSB-0", &device, &error)) << error;
    // Two rounds, so that the check goes past the first instance: an instance made later has to
    // carry the same access list.
    for (int connection = 0; connection < 2; ++connection) {
        // The next instance comes once the server has taken the last one's client.
        HANDLE pipe = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 100 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
            // The result is ignored because CreateFileA decides. The wait fails at once when no
            // instance exists, and another client can take the pipe between the two calls, so both
            // are tried up to 100 times.
            WaitNamedPipeA(Path().c_str(), 100);
            // GENERIC_READ brings the right to read the security descriptor, which GetSecurityInfo
            // needs below.
            pipe = CreateFileA(Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        }
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
        PACL dacl = nullptr;
        // The list and its entries point into this one allocation, so it is freed only after the
        // SID has been turned into text.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        // A null DACL would grant everyone full access, so it must be ruled out before the entries
        // are counted.
        ASSERT_NE(dacl, nullptr);
        ASSERT_EQ(dacl->AceCount, 1u);
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
        char* sid = nullptr;
        // The SID is stored inside the entry, beginning at SidStart, so the address of that field
        // serves as the SID pointer.
        ASSERT_TRUE(ConvertSidToStringSidA(&ace->SidStart, &sid));
        EXPECT_EQ(std::string(sid), CurrentUserId());
        LocalFree(sid);
        LocalFree(descriptor);
        CloseHandle(pipe);
    }
}

TEST_F(PipeServerTest, WhatIsNotAPipePrefixIsNoBridgeDirectory) {
    BridgeServer server;
    std::string error;
    EXPECT_FALSE(server.Start("\\\\.\\pipe\\two words", "QXUSB-0", &device, &error));
    EXPECT_NE(error.find("is not a pipe prefix"), std::string::npos) << error;
    // Here the prefix has nothing after it, where the path above has a name with a space.
    EXPECT_FALSE(server.Start("\\\\.\\pipe\\", "QXUSB-0", &device, &error));
}

}  // namespace
}  // namespace qx::os::bridge
