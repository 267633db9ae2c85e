// A sheet in wizard mode: pages in order, Back / Next / Finish / Cancel along the bottom, run
// modally until Finish or Cancel closes it. User-interface thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/control.h"

namespace qx::ui {

class WizardPage;

// The frame. Layout: the current page's area on top (the template's size in dialog units),
// a separator line, then "< Back", "Next >" (or "Finish" in its place) and "Cancel" at the
// bottom right. Title: the current page's caption; icon: the resources' application icon.
// There is no Help button. Next (or Finish) is the default button, so Enter presses it.
// Escape and the title bar's close box act as Cancel, and only while Cancel is enabled.
class WizardSheet {
  public:
    // The backend's part of a sheet: its frame window.
    struct Impl;

    WizardSheet();
    virtual ~WizardSheet();
    WizardSheet(const WizardSheet&) = delete;
    WizardSheet& operator=(const WizardSheet&) = delete;

    // Appends page (not owned; it must outlive the sheet's window) to the page order.
    void AddPage(WizardPage* page);

    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    WizardPage* GetPage(int index) const;
    int GetPageIndex(const WizardPage* page) const;

    // The current page and its index; nullptr / -1 while the window is not open.
    WizardPage* GetActivePage() const;
    int GetActiveIndex() const { return active_; }

    // Opens the window, activates the first page, runs until Finish or Cancel and closes the
    // window again. Returns ID_WIZFINISH when finished, IDCANCEL when cancelled, -1 when the
    // sheet has no pages or a page's template is missing.
    virtual int DoModal();

    // Opens the window without running it: made, first page active, shown. False when there
    // are no pages or a template is missing. DoModal uses it; so can a test that drives the
    // sheet from its own event loop.
    bool Create();

    // True while the window is open and not yet closed by Finish or Cancel.
    bool IsRunning() const;

    // How the window closed: ID_WIZFINISH, IDCANCEL, or 0 while it is running.
    int Result() const { return result_; }

    // Closes the page windows and the frame window.
    void DestroyWindow();

    // A frame button by ID (ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL); an invalid
    // handle for another ID or while the window is not open.
    Control GetDlgItem(int32_t id) const;

    // Posts the button-state request (PSM_SETWIZBUTTONS) with flags of PSWIZB_*. It takes
    // effect once the current handler has returned (after that handler's direct
    // EnableWindow calls): Back is enabled or disabled by PSWIZB_BACK (never shown if it is
    // hidden); PSWIZB_FINISH shows an enabled Finish in Next's place, PSWIZB_DISABLEDFINISH a
    // disabled one; otherwise Next is shown, enabled by PSWIZB_NEXT, and Finish hidden.
    void SetWizardButtons(uint32_t flags);

    // Goes to page index as Next would (calls its OnSetActive). False when index is out of
    // range or the page refused.
    bool SetActivePage(int index);

    // The sheet whose window is open and topmost (message boxes are modal to it); nullptr.
    static WizardSheet* Running();

    // What the frame's buttons do when pressed: the current page's handler, then the page it
    // asks for (Cancel: closes the sheet, only while Cancel is enabled). The frame calls them.
    void PressBack();
    void PressNext();
    void PressFinish();
    void PressCancel();

    // For the backend: the frame window's part, or null while the window does not exist.
    Impl* GetImpl() const { return impl_.get(); }

  private:
    friend class WizardPage;
    bool Build();
    void ForgetPage(WizardPage* page);
    // Runs handler of the current page inside a handler scope; nothing when there is no
    // current page or the sheet closed during the handler.
    std::optional<int> CallActivePage(int (WizardPage::*handler)());
    void ApplyWizardButtons(uint32_t flags);
    bool Activate(int index, bool remember);
    int FindPageByTemplate(int32_t templateId) const;
    void Close(int result);

    std::vector<WizardPage*> pages_;
    std::vector<int> history_;
    int active_ = -1;
    int result_ = 0;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qx::ui
