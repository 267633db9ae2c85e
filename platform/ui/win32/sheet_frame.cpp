// The common-controls property sheet behind a wizard sheet: its run, its frame window, and the
// pages' notifications turned into their handlers' calls and results.
#include "platform/ui/win32/sheet_frame.h"

#include <algorithm>

#include "platform/ui/handler_scope.h"
#include "platform/ui/resources.h"
#include "platform/ui/wait_cursor.h"
#include "platform/ui/win32/held_posts.h"
#include "platform/ui/win32/page_dialog.h"
#include "platform/ui/win32/win32_handles.h"

namespace qx::ui {
namespace {

// The frame's Finish button and the sheet's closing result for it.
constexpr int kIdWizFinish = 0x3025;
constexpr const char* kImplProperty = "qx.ui.sheet";

// The sheet whose PropertySheetA call is opening a frame: the sheet's callback has no context.
WizardSheet::Impl* g_opening = nullptr;

uint32_t ApplicationIconId() {
    const ResourceSet* resources = InstalledResources();
    return resources == nullptr ? 0 : resources->applicationIconId;
}

// The sheet sets the small icon from PSH_USEICONID; task switching shows the large one.
void SetLargeIcon(HWND frame, uint32_t iconId) {
    if (iconId == 0) {
        return;
    }
    HANDLE icon = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(iconId), IMAGE_ICON,
                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED);
    SendMessageA(frame, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

// A button that had the focus loses it when a handler disables it, and the focus stays lost
// when the button comes back: Enter and Escape would do nothing. The frame gives it back
// whenever it is lost: to the default button (Next, or Finish in its place) when that can take
// it, else to the current page, where Enter presses nothing and Escape still asks Cancel.
void KeepKeyboardFocus(HWND frame) {
    HWND focus = GetFocus();
    if (GetActiveWindow() != frame ||
        (focus != nullptr && IsWindowEnabled(focus) && IsChild(frame, focus))) {
        return;
    }
    const LRESULT defaultId = SendMessageA(frame, DM_GETDEFID, 0, 0);
    HWND button = HIWORD(defaultId) == DC_HASDEFID ? GetDlgItem(frame, LOWORD(defaultId)) : nullptr;
    if (button != nullptr && IsWindowVisible(button) && IsWindowEnabled(button)) {
        SetFocus(button);
    } else if (HWND page = PropSheet_GetCurrentPageHwnd(frame)) {
        SetFocus(page);
    }
}

int CALLBACK SheetCallback(HWND hwnd, UINT message, LPARAM) {
    if (message == PSCB_INITIALIZED && g_opening != nullptr) {
        g_opening->AttachFrame(hwnd);
    }
    return 0;
}

}  // namespace

std::vector<WizardSheet*>& OpenSheets() {
    static std::vector<WizardSheet*> sheets;
    return sheets;
}

INT_PTR WizardSheet::Impl::Run(bool asModeless) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    pages_.clear();
    for (WizardPage* page : sheet_->pages_) {
        pages_.push_back(DescribePage(page, module));
    }
    const uint32_t iconId = ApplicationIconId();
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    // No caption of its own (the pages' captions title it) and, without PSH_HASHELP, no Help.
    header.dwFlags = PSH_WIZARD | PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    header.dwFlags |= (asModeless ? PSH_MODELESS : 0) | (iconId != 0 ? PSH_USEICONID : 0);
    header.hInstance = module;
    header.pszIcon = MAKEINTRESOURCEA(iconId);
    header.nPages = static_cast<UINT>(pages_.size());
    header.nStartPage = 0;
    header.ppsp = pages_.data();
    header.pfnCallback = SheetCallback;
    modeless = asModeless;
    running = true;
    g_opening = this;
    const INT_PTR result = PropertySheetA(&header);
    g_opening = nullptr;
    running = asModeless && frame != nullptr;
    return result;
}

void WizardSheet::Impl::AttachFrame(HWND hwnd) {
    if (frame != nullptr || hwnd == nullptr) {
        return;
    }
    frame = hwnd;
    SetPropA(hwnd, kImplProperty, this);
    frameProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameProc)));
    OpenSheets().push_back(sheet_);
    SetLargeIcon(hwnd, ApplicationIconId());
}

void WizardSheet::Impl::DetachFrame() {
    SetWindowLongPtrA(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frameProc_));
    RemovePropA(frame, kImplProperty);
    frame = nullptr;
    owner = std::make_shared<ControlOwner>();
    std::erase(OpenSheets(), sheet_);
    sheet_->active_ = -1;
}

LRESULT CALLBACK WizardSheet::Impl::FrameProc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    auto* impl = static_cast<Impl*>(GetPropA(hwnd, kImplProperty));
    const WNDPROC next = impl->frameProc_;
    switch (message) {
        case PSM_SETWIZBUTTONS:
            // The request is posted; inside a handler's wait it waits for the handler.
            if (InHandler()) {
                HoldPost(hwnd, message, wParam, lParam);
                return 0;
            }
            break;
        case WM_SETCURSOR:
            if (WaitCursorDepth() > 0) {
                SetCursor(LoadCursorA(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_NCDESTROY:
            impl->DetachFrame();
            break;
        default:
            break;
    }
    const LRESULT result = CallWindowProcA(next, hwnd, message, wParam, lParam);
    if (message == WM_COMMAND || message == PSM_SETWIZBUTTONS || message == PSM_PRESSBUTTON ||
        message == PSM_SETCURSEL) {
        KeepKeyboardFocus(hwnd);
    }
    return result;
}

std::optional<LRESULT> WizardSheet::Impl::OnPageNotify(WizardPage* page, UINT code) {
    // A sheet that made its first page before reporting its frame is known by the page.
    AttachFrame(GetParent(HwndOf(*page)));
    switch (code) {
        case PSN_SETACTIVE:
            return SetActive(page);
        case PSN_WIZNEXT:
            return Next(page);
        case PSN_WIZBACK:
            return Back(page);
        case PSN_WIZFINISH:
            return Finish(page);
        case PSN_QUERYCANCEL:
            return QueryCancel();
        case PSN_RESET:
            if (sheet_->result_ == 0) {
                sheet_->result_ = IDCANCEL;
            }
            return 0;
        default:
            return std::nullopt;
    }
}

std::optional<int> WizardSheet::Impl::Call(WizardPage* page, int (WizardPage::*handler)()) {
    HandlerScope scope;
    const int result = (page->*handler)();
    // A handler during which the sheet closed decides nothing more.
    return sheet_->IsRunning() ? std::optional<int>(result) : std::nullopt;
}

// 0 shows the page; -1, for a page that refuses, makes the sheet pass it by in the direction
// it was going, as the common-controls sheet does.
LRESULT WizardSheet::Impl::SetActive(WizardPage* page) {
    int shown = 0;
    {
        HandlerScope scope;
        shown = page->OnSetActive();
    }
    if (shown == 0) {
        return -1;
    }
    sheet_->active_ = sheet_->GetPageIndex(page);
    return 0;
}

// The sheet's answer: 0 the following page, -1 stay, or the template ID of the page to go to.
LRESULT WizardSheet::Impl::Next(WizardPage* page) {
    const std::optional<int> result = Call(page, &WizardPage::OnWizardNext);
    if (!result || *result == -1) {
        return -1;
    }
    const int from = sheet_->GetPageIndex(page);
    const int target = *result == 0 ? from + 1 : sheet_->FindPageByTemplate(*result);
    if (sheet_->GetPage(target) == nullptr) {
        return -1;
    }
    sheet_->history_.push_back(from);
    return *result;
}

// Back with 0 returns to the page shown before this one, also after a jump.
LRESULT WizardSheet::Impl::Back(WizardPage* page) {
    const std::optional<int> result = Call(page, &WizardPage::OnWizardBack);
    if (!result || *result == -1) {
        return -1;
    }
    if (*result != 0) {
        return sheet_->FindPageByTemplate(*result) < 0 ? -1 : *result;
    }
    if (sheet_->history_.empty()) {
        return sheet_->GetPageIndex(page) > 0 ? 0 : -1;
    }
    const WizardPage* before = sheet_->GetPage(sheet_->history_.back());
    sheet_->history_.pop_back();
    return before == nullptr ? -1 : static_cast<LRESULT>(before->TemplateId());
}

// FALSE lets the sheet close, TRUE keeps it open.
LRESULT WizardSheet::Impl::Finish(WizardPage* page) {
    const std::optional<int> result = Call(page, &WizardPage::OnWizardFinish);
    if (!result || *result == 0) {
        return TRUE;
    }
    sheet_->result_ = kIdWizFinish;
    return FALSE;
}

// Cancel, Escape and the close box all ask here: only an enabled Cancel closes the sheet.
LRESULT WizardSheet::Impl::QueryCancel() const {
    HWND cancel = ::GetDlgItem(frame, IDCANCEL);
    return cancel != nullptr && ::IsWindowEnabled(cancel) ? FALSE : TRUE;
}

}  // namespace qx::ui
