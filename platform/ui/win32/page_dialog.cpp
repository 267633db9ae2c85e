// The dialog procedure of every wizard page.
#include "platform/ui/win32/page_dialog.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/handler_scope.h"
#include "platform/ui/win32/held_posts.h"
#include "platform/ui/win32/sheet_frame.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui {
namespace {

WizardPage* PageOf(HWND hwnd) {
    return reinterpret_cast<WizardPage*>(GetWindowLongPtrA(hwnd, DWLP_USER));
}

// The window is made: the page learns it and binds its controls.
void AttachPage(HWND hwnd, const PROPSHEETPAGEA* sheetPage) {
    auto* page = reinterpret_cast<WizardPage*>(sheetPage->lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
    WizardPage::Impl* impl = page->GetImpl();
    impl->hwnd = hwnd;
    impl->owner = std::make_shared<ControlOwner>();
    impl->notices = std::make_unique<PageDeviceNotices>(hwnd);
    HandlerScope scope;
    page->DoDataExchange();
}

// The window goes: no notice reaches the page from now on, and its handles turn invalid.
void DetachPage(HWND hwnd, WizardPage* page) {
    WizardPage::Impl* impl = page->GetImpl();
    impl->notices.reset();
    impl->owner.reset();
    impl->hwnd = nullptr;
    SetWindowLongPtrA(hwnd, DWLP_USER, 0);
}

INT_PTR Answer(HWND hwnd, LRESULT result) {
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

INT_PTR Notify(HWND hwnd, WizardPage* page, const NMHDR* header) {
    WizardSheet* sheet = page->GetParentSheet();
    WizardSheet::Impl* frame = sheet == nullptr ? nullptr : sheet->GetImpl();
    if (frame == nullptr || header->hwndFrom != GetParent(hwnd)) {
        return FALSE;
    }
    const std::optional<LRESULT> result = frame->OnPageNotify(page, header->code);
    return result ? Answer(hwnd, *result) : FALSE;
}

// A notice the page's watcher queued: handled now unless a handler is waiting, which holds it
// until it returns. The page gets it as the system's WM_DEVICECHANGE for a device interface.
INT_PTR DeviceNotice(HWND hwnd, WizardPage* page, LPARAM lParam) {
    PageDeviceNotices* notices = page->GetImpl()->notices.get();
    if (notices == nullptr || lParam != notices->Tag()) {
        return FALSE;
    }
    if (InHandler()) {
        HoldPost(hwnd, kDeviceNoticeMessage, 0, lParam);
        return TRUE;
    }
    if (const std::optional<PageDeviceNotices::Notice> notice = notices->Take()) {
        std::vector<char> broadcast(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) +
                                    notice->deviceName.size());
        auto* header = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(broadcast.data());
        header->dbcc_size = static_cast<DWORD>(broadcast.size());
        header->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        notice->deviceName.copy(header->dbcc_name, notice->deviceName.size());
        SendMessageA(hwnd, WM_DEVICECHANGE, notice->event,
                     reinterpret_cast<LPARAM>(broadcast.data()));
    }
    return TRUE;
}

// The device name a device-interface notice carries; nothing for another kind of notice or one
// whose name does not end inside it.
std::optional<std::string> DeviceNameOf(WPARAM event, LPARAM lParam) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if ((event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) || header == nullptr ||
        header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)) {
        return std::nullopt;
    }
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header);
    const size_t room = header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    const size_t length = strnlen(device->dbcc_name, room);
    return length < room ? std::optional<std::string>(std::string(device->dbcc_name, length))
                         : std::nullopt;
}

// WM_DEVICECHANGE: the page's handler, or, inside a handler's wait, the notice queued again.
INT_PTR DeviceChange(HWND hwnd, WizardPage* page, WPARAM event, LPARAM lParam) {
    const std::optional<std::string> name = DeviceNameOf(event, lParam);
    PageDeviceNotices* notices = page->GetImpl()->notices.get();
    if (!name || notices == nullptr) {
        return FALSE;
    }
    if (InHandler()) {
        notices->PostDeviceChange(static_cast<qx::os::DeviceChangeEvent>(event), *name);
        return Answer(hwnd, TRUE);
    }
    HandlerScope scope;
    return Answer(hwnd, page->OnDeviceChange(static_cast<uint32_t>(event), *name));
}

INT_PTR CALLBACK PageDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        AttachPage(hwnd, reinterpret_cast<const PROPSHEETPAGEA*>(lParam));
        return TRUE;
    }
    WizardPage* page = PageOf(hwnd);
    if (page == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_NOTIFY:
            return Notify(hwnd, page, reinterpret_cast<const NMHDR*>(lParam));
        case kDeviceNoticeMessage:
            return DeviceNotice(hwnd, page, lParam);
        case WM_DEVICECHANGE:
            return DeviceChange(hwnd, page, wParam, lParam);
        case WM_DESTROY:
            DetachPage(hwnd, page);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

PROPSHEETPAGEA DescribePage(WizardPage* page, HINSTANCE module) {
    PROPSHEETPAGEA sheetPage = {};
    sheetPage.dwSize = sizeof sheetPage;
    // PSP_HASHELP stays clear: no page offers Help.
    sheetPage.dwFlags = PSP_DEFAULT;
    sheetPage.hInstance = module;
    sheetPage.pszTemplate = MAKEINTRESOURCEA(page->TemplateId());
    sheetPage.pfnDlgProc = PageDialogProc;
    sheetPage.lParam = reinterpret_cast<LPARAM>(page);
    return sheetPage;
}

}  // namespace qx::ui
