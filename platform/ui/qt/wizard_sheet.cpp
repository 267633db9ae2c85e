// The wizard sheet: page order, navigation by the pages' handler results, the posted
// button-state request and the modal run.
#include "platform/ui/wizard_sheet.h"

#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QPushButton>
#include <algorithm>
#include <optional>

#include "platform/ui/dialog_units.h"
#include "platform/ui/qt/page_window.h"
#include "platform/ui/qt/posted_work.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/wizard_page.h"

namespace qx::ui {
namespace {

// Sheets with an open window, the topmost last (user-interface thread only).
std::vector<WizardSheet*>& OpenSheets() {
    static std::vector<WizardSheet*> sheets;
    return sheets;
}

// Every image of the ICO file in bytes, as one icon; a null icon when none can be read.
QIcon IconFromIco(std::span<const uint8_t> bytes) {
    // A copy of the icon bytes that buffer reads from, so it has to live as long as buffer and
    // reader.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ICO");
    QIcon icon;
    // Stops at the first image that cannot be reached, but skips one that is reached and fails to
    // decode; the images read so far stay in the icon.
    for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i); ++i) {
        const QImage image = reader.read();
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

QIcon ApplicationIcon() {
    const ResourceSet* resources = InstalledResources();
    return resources == nullptr ? QIcon() : IconFromIco(FindIcon(resources->applicationIconId));
}

}  // namespace

WizardSheet::WizardSheet() = default;

// Clearing sheet_ keeps a page that outlives the sheet from calling ForgetPage on a destroyed
// object.
WizardSheet::~WizardSheet() {
    DestroyWindow();
    for (WizardPage* page : pages_) {
        page->sheet_ = nullptr;
    }
}

// Returns -1 when the sheet cannot be built, otherwise the result_ that Close stored: ID_WIZFINISH
// or IDCANCEL.
int WizardSheet::DoModal() {
    if (!Build()) {
        DestroyWindow();
        return -1;
    }
    impl_->frame.exec();
    const int result = result_;
    DestroyWindow();
    return result;
}

bool WizardSheet::Create() {
    if (!Build()) {
        DestroyWindow();
        return false;
    }
    impl_->frame.show();
    return true;
}

// Starts from a clean state, so a sheet can be run again. The first page's template sets the frame
// size for the whole run. A false return may leave a frame behind, which is why DoModal and Create
// call DestroyWindow on failure.
bool WizardSheet::Build() {
    DestroyWindow();
    const DialogTemplate* first = pages_.empty() ? nullptr : FindDialog(pages_[0]->TemplateId());
    if (first == nullptr) {
        return false;
    }
    const PixelRect page = DialogRectToPixels(0, 0, first->width, first->height);
    impl_ = std::make_unique<Impl>(this, page.width, page.height);
    impl_->frame.setWindowIcon(ApplicationIcon());
    OpenSheets().push_back(this);
    // Zero stands for "still open". It is reset before Activate because the page's OnSetActive may
    // already ask IsRunning, which reads it.
    result_ = 0;
    return Activate(0, false);
}

bool WizardSheet::IsRunning() const {
    return impl_ != nullptr && result_ == 0;
}

// Works from any state, also when nothing is open or Build stopped halfway. It leaves result_
// alone, so the outcome of the last run can still be read.
void WizardSheet::DestroyWindow() {
    for (WizardPage* page : pages_) {
        page->DestroyPageWindow();
    }
    impl_.reset();
    std::erase(OpenSheets(), this);
    active_ = -1;
    history_.clear();
}

Control WizardSheet::GetDlgItem(int32_t id) const {
    if (impl_ == nullptr) {
        return Control();
    }
    const SheetWindow& frame = impl_->frame;
    switch (id) {
        case ID_WIZBACK:
            return ControlFor(frame.Back());
        case ID_WIZNEXT:
            return ControlFor(frame.Next());
        case ID_WIZFINISH:
            return ControlFor(frame.Finish());
        case IDCANCEL:
            return ControlFor(frame.Cancel());
        default:
            return Control();
    }
}

// The change is posted, so it takes effect after the calling handler rather than in the middle of
// it. Without a frame the request is dropped.
void WizardSheet::SetWizardButtons(uint32_t flags) {
    if (impl_ != nullptr) {
        PostToUi(&impl_->frame, [this, flags] { ApplyWizardButtons(flags); });
    }
}

// Flags 3 (back, next) enable Back and Next; 5 (back, finish) put an enabled Finish in Next's
// place; 9 (back, disabled finish) show Finish greyed out. With 0, Next stays visible and both it
// and Back are disabled.
void WizardSheet::ApplyWizardButtons(uint32_t flags) {
    const SheetWindow& frame = impl_->frame;
    frame.Back()->setEnabled((flags & PSWIZB_BACK) != 0);
    const bool finish = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    QPushButton* shown = finish ? frame.Finish() : frame.Next();
    QPushButton* hidden = finish ? frame.Next() : frame.Finish();
    hidden->hide();
    // Passes the default mark on with the place, so that Enter presses the button that can be
    // seen.
    hidden->setDefault(false);
    shown->setEnabled(finish ? (flags & PSWIZB_FINISH) != 0 : (flags & PSWIZB_NEXT) != 0);
    shown->show();
    shown->setDefault(true);
}

// The page being left goes into the history, so Back returns to it.
bool WizardSheet::SetActivePage(int index) {
    return IsRunning() && GetPage(index) != nullptr && Activate(index, true);
}

QWidget* WidgetOf(const WizardSheet& sheet) {
    WizardSheet::Impl* impl = sheet.GetImpl();
    return impl == nullptr ? nullptr : &impl->frame;
}

WizardSheet* WizardSheet::Running() {
    return OpenSheets().empty() ? nullptr : OpenSheets().back();
}

// Asks the page before changing anything visible: a refusal returns with active_, the history and
// the shown page as they were. remember is true for moves forward and false for Back and the first
// page, which must not add to the history.
bool WizardSheet::Activate(int index, bool remember) {
    WizardPage* page = pages_[index];
    // A page's window is made on its first visit and kept until DestroyWindow, so its controls
    // hold their state when the user comes back.
    if (!page->HasWindow() && !CreatePageWindow(*page, impl_->frame.PageArea())) {
        return false;
    }
    int shown = 0;
    {
        HandlerScope scope;
        shown = page->OnSetActive();
    }
    // A refused first page is shown all the same: the sheet has nothing else to show.
    if (shown == 0 && active_ >= 0) {
        return false;
    }
    if (remember && active_ >= 0) {
        history_.push_back(active_);
    }
    // Has to come before active_ changes, since GetActivePage would then give the new page. The
    // first activation has no previous page, and a page activated again must not be hidden.
    if (WizardPage* previous = GetActivePage(); previous != nullptr && previous != page) {
        WidgetOf(*previous)->hide();
    }
    active_ = index;
    WidgetOf(*page)->show();
    impl_->frame.setWindowTitle(QString::fromStdString(page->Caption()));
    return true;
}

std::optional<int> WizardSheet::CallActivePage(int (WizardPage::*handler)()) {
    WizardPage* page = GetActivePage();
    if (page == nullptr) {
        return std::nullopt;
    }
    HandlerScope scope;
    const int result = (page->*handler)();
    // A handler during which the sheet closed decides nothing more.
    return IsRunning() ? std::optional<int>(result) : std::nullopt;
}

// The handler's answer picks the target: 0 means the following page, -1 stays, and another value
// is the template ID of the page to jump to. On page 1, an answer of 0 leads to page 2. A target
// without a page leaves the sheet where it is.
void WizardSheet::PressNext() {
    const std::optional<int> result = CallActivePage(&WizardPage::OnWizardNext);
    if (!result || *result == -1) {
        return;
    }
    const int target = *result == 0 ? active_ + 1 : FindPageByTemplate(*result);
    if (GetPage(target) != nullptr) {
        Activate(target, true);
    }
}

void WizardSheet::PressBack() {
    const std::optional<int> result = CallActivePage(&WizardPage::OnWizardBack);
    if (!result || *result == -1) {
        return;
    }
    // The history wins over the page order. If page 0 jumped to page 3, the history holds 0 and
    // Back goes to 0, not to 2; with an empty history it goes to the page before.
    const bool fromHistory = *result == 0 && !history_.empty();
    const int target =
        *result != 0 ? FindPageByTemplate(*result) : (fromHistory ? history_.back() : active_ - 1);
    // The entry is removed after the move has succeeded, so a page that refuses to be shown stays
    // available for the next Back.
    if (GetPage(target) != nullptr && Activate(target, false) && fromHistory) {
        history_.pop_back();
    }
}

// Here 0 means "not yet" and keeps the sheet open, unlike Next and Back, where 0 lets the move go
// ahead.
void WizardSheet::PressFinish() {
    const std::optional<int> result = CallActivePage(&WizardPage::OnWizardFinish);
    if (result && *result != 0) {
        Close(ID_WIZFINISH);
    }
}

// The Cancel button, the close box and Escape all end up here, so disabling the button blocks all
// three.
void WizardSheet::PressCancel() {
    if (IsRunning() && impl_->frame.Cancel()->isEnabled()) {
        Close(IDCANCEL);
    }
}

void WizardSheet::Close(int result) {
    // Set before done so that IsRunning is already false; CallActivePage relies on this to drop
    // the answer of a handler that closed the sheet.
    result_ = result;
    impl_->frame.done(result);
}

}  // namespace qx::ui
