// Internal: the window of a wizard page, its controls made from the page's template, and the
// receiver of device-change notices for the page.
#pragma once
#include <QWidget>
#include <atomic>
#include <string>
#include <vector>

#include "platform/os/device_change.h"
#include "platform/ui/resources.h"

namespace qx::ui {

class WizardPage;

class PageWindow : public QWidget, public qx::os::DeviceChangeWindow {
  public:
    PageWindow(WizardPage* page, const DialogTemplate& layout, QWidget* parent);
    // Withdraws every device-change registration of the window before it goes.
    ~PageWindow() override;

    // The first control with id in template order, or nullptr.
    QWidget* FindControl(int32_t id) const;

    bool IsLiveWindow() const override;

    // Watcher thread: queues the notice for the page's OnDeviceChange on the UI thread.
    void PostDeviceChange(qx::os::DeviceChangeEvent event, const std::string& deviceName) override;

  private:
    QWidget* MakeControl(const ControlTemplate& control);
    void DeliverDeviceChange(uint32_t event, const std::string& deviceName);

    WizardPage* page_;
    std::atomic<bool> live_{true};
    std::vector<QWidget*> controls_;
};

// Makes page's window from its template inside parent (hidden) and lets the page bind its
// controls (DoDataExchange). False when the template is missing.
bool CreatePageWindow(WizardPage& page, QWidget* parent);

}  // namespace qx::ui
