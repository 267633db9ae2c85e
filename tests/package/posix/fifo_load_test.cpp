// The loader on a FIFO: the open would wait for a writer for ever, so the FIFO is refused at
// once, as a file that cannot be opened for reading.
#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

#include "package/firmware_package.h"
#include "tests/package/package_fixture.h"

namespace {

TEST(FifoLoadTest, FifoIsRefusedWithoutWaitingForAWriter) {
    qx::test::TempDir dir;
    std::string fifo = (dir.Path() / "package.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    FirmwarePackage package;
    EXPECT_EQ(package.LoadFile(fifo.c_str()), LoadStatus::kOpenFailed);
    EXPECT_EQ(package.Load(("quenstral-upgrade " + fifo).c_str()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(package.GetItem(0), nullptr);
}

}  // namespace
