// A wizard page built from a dialog template: the base class of the wizard's pages, with the
// handlers a sheet calls and the lookups a page makes.
//
// Pages belong to the user-interface thread: the sheet calls their handlers there, and every
// call below is made there.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/device_change.h"
#include "platform/ui/control.h"

namespace qx::ui {

class WizardSheet;

// One page. The page object exists for the sheet's whole life; its window (the template's
// controls) is made when the page is first shown and lives until the sheet closes, so it goes
// on receiving device-change notices while other pages are current.
class WizardPage {
  public:
    // The backend's part of a page: its window and controls.
    struct Impl;

    // A page laid out by dialog template templateId (looked up when the window is made).
    explicit WizardPage(uint32_t templateId);
    virtual ~WizardPage();
    WizardPage(const WizardPage&) = delete;
    WizardPage& operator=(const WizardPage&) = delete;

    uint32_t TemplateId() const { return templateId_; }

    // The template's caption, shown as the sheet's title while the page is current.
    std::string Caption() const;

    // Called once, right after the window and its controls are made: bind controls here.
    virtual void DoDataExchange();

    // Called each time the page becomes current, before it is shown. Nonzero: the page is
    // shown; 0: the sheet stays on the page it came from. The base returns 1.
    virtual int OnSetActive();

    // Back pressed: 0 goes to the page shown before, -1 stays, a template ID goes to the page
    // built on it. The base returns 0.
    virtual int OnWizardBack();

    // Next pressed: 0 goes to the following page in page order, -1 stays, a template ID goes
    // to the page built on it (an ID no page has keeps the current page). The base returns 0.
    virtual int OnWizardNext();

    // Finish pressed: nonzero closes the sheet, 0 keeps it open. The base returns 1.
    virtual int OnWizardFinish();

    // A device-change notice for this page's window (registered through DeviceWindow()),
    // delivered on the user-interface thread outside any other handler. event is the notice
    // (kDeviceArrival / kDeviceRemoveComplete), deviceName the device it is about. The result
    // is the handler's answer (the base returns 1).
    virtual int32_t OnDeviceChange(uint32_t event, const std::string& deviceName);

    // The sheet the page was added to; nullptr before.
    WizardSheet* GetParentSheet() const { return sheet_; }

    // The control id of this page (the first in template order with that ID); an invalid
    // handle when the window is not made or has no such control.
    Control GetDlgItem(int32_t id) const;

    // Binds a member handle to control id. False (handle left invalid) when there is no such
    // control or it is of another kind.
    bool BindControl(int32_t id, StaticText& control) const;
    bool BindControl(int32_t id, ProgressBar& control) const;
    bool BindControl(int32_t id, BitmapControl& control) const;

    // True while the page's window exists.
    bool HasWindow() const;

    // The page's window as a receiver of device-change notices (for the device layer's
    // registration); nullptr while the window does not exist. The window withdraws every
    // registration of itself when it is destroyed.
    qx::os::DeviceChangeWindow* DeviceWindow() const;

    // Paints the page and its controls now (inside a handler, before a long wait).
    void UpdateWindow();

    // The wait cursor (wait_cursor.h), as members for the pages.
    void BeginWaitCursor();
    void EndWaitCursor();

    // For the backend: the page's window and controls.
    Impl* GetImpl() const { return impl_.get(); }

  private:
    friend class WizardSheet;
    // Destroys the page's window, if made; the sheet does it when it closes.
    void DestroyPageWindow();

    uint32_t templateId_;
    WizardSheet* sheet_ = nullptr;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qx::ui
