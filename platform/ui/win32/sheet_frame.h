// Internal: the wizard sheet as the common-controls property sheet in wizard mode. Impl runs
// PropertySheetA on the pages, learns the frame window from the sheet's callback, answers the
// pages' PSN_* notifications with their handlers' results, and subclasses the frame to hold
// the posted button-state request while a handler waits and to keep the wait cursor up.
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/win32/control_owner.h"
#include "platform/ui/win32/windows_api.h"
#include "platform/ui/wizard_page.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui {

// Sheets with an open frame window, the topmost last (user-interface thread only).
std::vector<WizardSheet*>& OpenSheets();

struct WizardSheet::Impl {
    explicit Impl(WizardSheet* sheet) : sheet_(sheet) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // PropertySheetA on the sheet's pages. Modeless: returns once the frame is open, with the
    // first page current. Modal: returns once the frame has closed. PropertySheetA's result.
    INT_PTR Run(bool asModeless);

    // The answer to a page's notification, or nothing for a code the page's dialog keeps.
    std::optional<LRESULT> OnPageNotify(WizardPage* page, UINT code);

    // Takes the frame window over (once); its destruction gives it back.
    void AttachFrame(HWND hwnd);

    HWND frame = nullptr;
    bool modeless = false;
    bool running = false;
    // The frame's buttons are its controls.
    std::shared_ptr<ControlOwner> owner = std::make_shared<ControlOwner>();

  private:
    static LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void DetachFrame();
    std::optional<int> Call(WizardPage* page, int (WizardPage::*handler)());
    LRESULT SetActive(WizardPage* page);
    LRESULT Next(WizardPage* page);
    LRESULT Back(WizardPage* page);
    LRESULT Finish(WizardPage* page);
    LRESULT QueryCancel() const;

    WizardSheet* sheet_;
    WNDPROC frameProc_ = nullptr;
    std::vector<PROPSHEETPAGEA> pages_;
};

}  // namespace qx::ui
