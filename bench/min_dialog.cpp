// qx-min-dialog: the reference of startup_to_first_page, the least a Qt Widgets program does
// to show a page of text: one QDialog with the given title and one line of text, shown, and
// the event loop.
//   qx-min-dialog TITLE
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QString::fromLocal8Bit(argc > 1 ? argv[1] : "qx-min-dialog"));
    // Text makes Qt load its fonts, as any page that says something must.
    QVBoxLayout layout(&dialog);
    QLabel text(QStringLiteral("Welcome"));
    layout.addWidget(&text);
    dialog.show();
    return QApplication::exec();
}
