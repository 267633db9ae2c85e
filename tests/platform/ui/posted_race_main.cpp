// A race planted through a posted call, run by posted_race_test.cpp in the TSan build:
//   qx_ui_posted_race handed-off   another thread writes, then posts: no report
//   qx_ui_posted_race after-post   another thread posts, then writes: a race TSan must report
// The posted call is a device-change notice reaching a page's handler on the user-interface
// thread, the road every notice of the device watcher takes. Prints "posted call ran" and
// exits 0 when the handler ran; exits 1 when it never did, 2 on a wrong argument.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/os/device_change.h"
#include "platform/os/time.h"
#include "platform/ui/wizard_sheet.h"
#include "tests/platform/ui/scripted_page.h"
#include "tests/platform/ui/ui_test_support.h"
#include "wizard/resources/wizard_resources.h"

namespace {

// The words the two threads share; the handler reads shared on the user-interface thread.
int shared = 0;
std::atomic<bool> written{false};

// Posts one notice to window from a thread of its own, writing shared before or after.
std::thread PostFromThread(qx::os::DeviceChangeWindow* window, bool writeAfterPost) {
    return std::thread([window, writeAfterPost] {
        if (!writeAfterPost) {
            shared = 1;
        }
        window->PostDeviceChange(qx::os::kDeviceArrival, "QXUSB-0");
        if (writeAfterPost) {
            shared = 2;
        }
        // Relaxed: tells the user-interface thread to go on without ordering anything.
        written.store(true, std::memory_order_relaxed);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "handed-off" && mode != "after-post") {
        std::fprintf(stderr, "usage: qx_ui_posted_race handed-off|after-post\n");
        return 2;
    }
    qx::ui::test::EnsureApplication();
    qx::ui::test::ScriptedPage page{IDD_DEVICE_DETECT};
    int seen = -1;
    page.onDeviceChange = [&seen](uint32_t, const std::string&) { seen = shared; };
    qx::ui::WizardSheet sheet;
    sheet.AddPage(&page);
    if (!sheet.Create()) {
        std::fprintf(stderr, "qx_ui_posted_race: the sheet did not open\n");
        return 1;
    }
    qx::ui::test::ProcessPosted();
    std::thread poster = PostFromThread(page.DeviceWindow(), mode == "after-post");
    while (!written.load(std::memory_order_relaxed)) {
        qx::os::SleepMs(1);
    }
    const bool ran = qx::ui::test::ProcessUntil([&seen] { return seen != -1; }, 10000);
    poster.join();
    if (!ran) {
        std::fprintf(stderr, "qx_ui_posted_race: the posted call never ran\n");
        return 1;
    }
    std::printf("posted call ran, saw %d\n", seen);
    return 0;
}
