// The wizard frame: page order and the modal run.
#include "wizard/flash_sheet.h"

CFlashSheet::CFlashSheet() = default;

// The pages are members, so their windows go before the pages themselves.
CFlashSheet::~CFlashSheet() {
    DestroyWindow();
}

void CFlashSheet::AddPages() {
    // Adding a page that is already in the sheet does nothing, so a second run keeps the order.
    AddPage(&m_welcomePage);
    AddPage(&m_deviceDetectPage);
    AddPage(&m_flashRCPage);
    AddPage(&m_flashSTBPage);
    AddPage(&m_flashCompletePage);
}

int CFlashSheet::DoModal() {
    AddPages();
    WizardSheet::DoModal();
    return 0;
}

bool CFlashSheet::Open() {
    AddPages();
    return Create();
}
