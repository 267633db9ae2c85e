// The process-wide list of windows registered for device-change notices, and the watcher
// thread that delivers them: a message-only window of its own, registered with
// RegisterDeviceNotificationA for the USB device interface class (the driver's receiver), and a
// timer that scans the bridge's named pipes. A program needs no window of its own for this.
#include "platform/os/device_change.h"
#include "platform/os/shared/device_windows.h"

#include "platform/os/win32/device_calls.h"
// (device_calls.h brings windows.h first.)
#include <dbt.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/bridge_dir.h"
#include "platform/os/win32/pipe_watch.h"

namespace qx::os {

namespace {

constexpr const char kWindowClass[] = "QuenstralDeviceWatch";
constexpr UINT kScanTimer = 1;
// How often the bridge's pipes are listed.
constexpr UINT kScanIntervalMs = 200;
// GUID_DEVINTERFACE_USB_DEVICE: every USB device, the receiver among them.
constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32);

// Registers window for arrivals and removals of USB device interfaces: the filter zeroed,
// then its size, type and class set; the name stays empty.
HDEVNOTIFY RegisterUsbInterfaceNotices(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    ZeroMemory(&filter, sizeof filter);
    filter.dbcc_size = 32;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kUsbDeviceInterface;
    return win32::Win32().RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// The device named by a WM_DEVICECHANGE notice: the interface's path, as the system gives it.
std::string NoticeName(LPARAM lParam) {
    auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return std::string();
    }
    return reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header)->dbcc_name;
}

class DeviceWatcher {
  public:
    // Ends the thread for good (at exit); later registrations fail.
    void Shutdown();
    bool Register(DeviceChangeWindow* window);
    void Unregister(DeviceChangeWindow* window);

  private:
    bool Watch(const std::string& dir);
    void Stop();
    void Run(const std::string& dir, std::promise<bool>* started);
    void Notify(DeviceChangeEvent event, const std::string& name);
    bool OnWatcherThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Guards the thread and the prefix it watches.
    std::mutex controlMutex_;
    std::thread thread_;
    DWORD threadId_ = 0;
    std::string watchedDir_;
    bool shutDown_ = false;
    DeviceWindows windows_;
};

void DeviceWatcher::Shutdown() {
    std::lock_guard lock(controlMutex_);
    shutDown_ = true;
    if (OnWatcherThread()) {
        thread_.detach();
        return;
    }
    Stop();
}

bool DeviceWatcher::Register(DeviceChangeWindow* window) {
    {
        std::lock_guard lock(controlMutex_);
        if (shutDown_) {
            return false;
        }
        std::string dir = bridge::BridgeDirectory();
        bool watching = thread_.joinable() && watchedDir_ == dir;
        if (!watching && !OnWatcherThread() && !Watch(dir)) {
            return false;
        }
    }
    windows_.Add(window);
    return true;
}

void DeviceWatcher::Unregister(DeviceChangeWindow* window) {
    windows_.Remove(window);
}

// (Re)starts the thread on dir and waits until its window is registered.
bool DeviceWatcher::Watch(const std::string& dir) {
    Stop();
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    thread_ = std::thread(&DeviceWatcher::Run, this, dir, &started);
    if (!ready.get()) {
        thread_.join();
        return false;
    }
    watchedDir_ = dir;
    return true;
}

void DeviceWatcher::Stop() {
    if (thread_.joinable()) {
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    watchedDir_.clear();
}

void DeviceWatcher::Run(const std::string& dir, std::promise<bool>* started) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &DeviceWatcher::WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);  // fails harmlessly when an earlier thread registered it
    HWND window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, this);
    HDEVNOTIFY notices = window != nullptr ? RegisterUsbInterfaceNotices(window) : nullptr;
    if (notices == nullptr || SetTimer(window, kScanTimer, kScanIntervalMs, nullptr) == 0) {
        if (window != nullptr) {
            DestroyWindow(window);
        }
        started->set_value(false);
        return;
    }
    PipeWatch pipes(dir);
    pipes.Start();
    threadId_ = GetCurrentThreadId();
    started->set_value(true);
    auto report = [this](DeviceChangeEvent event, const std::string& name) { Notify(event, name); };
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == window && message.message == WM_TIMER) {
            pipes.Scan(report);
        } else {
            DispatchMessageA(&message);
        }
    }
    KillTimer(window, kScanTimer);
    UnregisterDeviceNotification(notices);
    DestroyWindow(window);
}

// WM_DEVICECHANGE is sent to the window, so it arrives here rather than through GetMessage.
LRESULT CALLBACK DeviceWatcher::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* watcher = reinterpret_cast<DeviceWatcher*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_DEVICECHANGE && watcher != nullptr &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        watcher->Notify(wParam == DBT_DEVICEARRIVAL ? kDeviceArrival : kDeviceRemoveComplete,
                        NoticeName(lParam));
        return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Each registration hears each notice once; one withdrawn meanwhile (by a window on this
// thread) hears nothing more.
void DeviceWatcher::Notify(DeviceChangeEvent event, const std::string& name) {
    windows_.Notify(event, name);
}

// The watcher itself is never destroyed, so that a window destroyed late in the exit can still
// unregister; only its thread is ended at exit, before the statics it uses go away.
DeviceWatcher& Watcher() {
    static DeviceWatcher* watcher = new DeviceWatcher;
    static struct Stopper {
        ~Stopper() { watcher->Shutdown(); }
    } stopper;
    return *watcher;
}

}  // namespace

bool RegisterDeviceChangeWindow(DeviceChangeWindow* window) {
    return window != nullptr && Watcher().Register(window);
}

void UnregisterDeviceChangeWindow(DeviceChangeWindow* window) {
    Watcher().Unregister(window);
}

}  // namespace qx::os
