// The bridge server's wait on Windows: WaitForMultipleObjects on the wake-up, the listener's
// connect event and every channel's read event (each channel keeps a read pending), all
// manual-reset, so what is ready can be asked of each afterwards.
#include <algorithm>

#include "bridge/bridge_server_pipe.h"

namespace qx::os::bridge {

namespace {

// While the listener has no instance (one could not be made), it is tried again this often.
constexpr DWORD kRetryMs = 100;
// More handles than one wait takes are waited on in slices of this length.
constexpr DWORD kSliceMs = 10;

bool IsSignalled(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Waits until any of handles is signalled or timeoutMs has passed.
void WaitForAny(const std::vector<HANDLE>& handles, DWORD timeoutMs) {
    if (handles.size() <= MAXIMUM_WAIT_OBJECTS) {
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                               timeoutMs);
        return;
    }
    for (DWORD waited = 0; timeoutMs == INFINITE || waited < timeoutMs; waited += kSliceMs) {
        if (std::any_of(handles.begin(), handles.end(), IsSignalled)) {
            return;
        }
        WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles.data(), FALSE, kSliceMs);
    }
}

}  // namespace

Activity WaitForActivity(ServerWake& wake, ServerListener& listener,
                         const std::vector<ServerChannel*>& channels,
                         const std::vector<bool>& wantsOutput) {
    std::vector<HANDLE> handles{wake.GetImpl()->event};
    ServerListener::Impl& l = *listener.GetImpl();
    bool listening = listener.IsOpen() && l.instance != INVALID_HANDLE_VALUE;
    if (listening) {
        handles.push_back(l.connectEvent);
    }
    // A channel waits to send only behind a pending write: its event, signalled once it is done.
    for (size_t i = 0; i < channels.size(); ++i) {
        ServerChannel::Impl& c = *channels[i]->GetImpl();
        c.Arm();
        handles.push_back(c.readEvent);
        if (wantsOutput[i]) {
            handles.push_back(c.writeEvent);
        }
    }
    bool retry = listener.IsOpen() && !listening;
    WaitForAny(handles, retry ? kRetryMs : INFINITE);
    Activity activity;
    activity.wake = IsSignalled(wake.GetImpl()->event);
    activity.listener = retry || (listening && IsSignalled(l.connectEvent));
    for (size_t i = 0; i < channels.size(); ++i) {
        ServerChannel::Impl& c = *channels[i]->GetImpl();
        activity.channels.push_back(IsSignalled(c.readEvent));
        activity.writable.push_back(wantsOutput[i] && IsSignalled(c.writeEvent));
    }
    return activity;
}

}  // namespace qx::os::bridge
