// Internal: the frame window of a wizard sheet: page area, separator and buttons.
#pragma once
#include <QDialog>

class QFrame;
class QPushButton;

namespace qx::ui {

class WizardSheet;

class SheetWindow : public QDialog {
  public:
    // A frame around a page area of pageWidth x pageHeight pixels.
    SheetWindow(WizardSheet* sheet, int pageWidth, int pageHeight);

    QWidget* PageArea() const { return pageArea_; }
    QPushButton* Back() const { return back_; }
    QPushButton* Next() const { return next_; }
    QPushButton* Finish() const { return finish_; }
    QPushButton* Cancel() const { return cancel_; }

  protected:
    // The close box asks for Cancel once no handler runs; Escape asks at once.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    QPushButton* MakeButton(const char* text, int32_t id, int x, int y);
    void PlaceControls(int pageWidth, int pageHeight);

    WizardSheet* sheet_;
    QWidget* pageArea_;
    QFrame* separator_;
    QPushButton* back_;
    QPushButton* next_;
    QPushButton* finish_;
    QPushButton* cancel_;
};

}  // namespace qx::ui
