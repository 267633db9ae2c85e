// The wizard sheet's page order and lookups, the same on every backend.
#include "platform/ui/wizard_sheet.h"

#include <algorithm>

#include "platform/ui/wizard_page.h"

namespace qx::ui {

// A null page, or one that already has a sheet, is ignored silently, so pages_ holds no duplicates
// and a page stays with its first sheet.
void WizardSheet::AddPage(WizardPage* page) {
    if (page == nullptr || page->sheet_ != nullptr) {
        return;
    }
    page->sheet_ = this;
    pages_.push_back(page);
}

// Called from the page's destructor; a page that is not in the list changes nothing.
void WizardSheet::ForgetPage(WizardPage* page) {
    const int index = GetPageIndex(page);
    if (index < 0) {
        return;
    }
    pages_.erase(pages_.begin() + index);
    // The history holds page indexes, which shift with the erase.
    history_.clear();
    // With active_ 2, forgetting page 0 gives 1, page 2 gives -1 and page 3 leaves 2.
    active_ = active_ == index ? -1 : (active_ > index ? active_ - 1 : active_);
}

WizardPage* WizardSheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

int WizardSheet::GetPageIndex(const WizardPage* page) const {
    const auto found = std::find(pages_.begin(), pages_.end(), page);
    return found == pages_.end() ? -1 : static_cast<int>(found - pages_.begin());
}

WizardPage* WizardSheet::GetActivePage() const {
    return GetPage(active_);
}

int WizardSheet::FindPageByTemplate(int32_t templateId) const {
    for (int i = 0; i < GetPageCount(); ++i) {
        if (static_cast<int32_t>(pages_[i]->TemplateId()) == templateId) {
            return i;
        }
    }
    return -1;
}

}  // namespace qx::ui
