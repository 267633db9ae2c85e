// Waits inside handlers: painting goes on, posted work waits for the handler and keeps its
// order, work for a destroyed window is dropped; the wait cursor nests.
#include <gtest/gtest.h>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/time.h"
#include "platform/ui/busy_wait.h"
#include "platform/ui/qt/posted_work.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/wait_cursor.h"
#include "tests/platform/ui/ui_test_support.h"

namespace qx::ui {
namespace {

// Drives a real wizard page to see what a wait inside a handler lets through. Work posted through
// PostToUi is held while a HandlerScope is open, and runs once the scope has closed and
// ProcessPosted pumps events. Painting is the exception, counted here by an event filter on the
// widget. The last test follows the wait cursor's depth, which is shared by the whole process.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false passes the event on, so counting does not stop the widget from painting.
        return false;
    }
};

class BusyWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureApplication();
        sheet.AddPage(&page);
        ASSERT_TRUE(sheet.Create());
        // Clears what creating the sheet left in the queue, so each test starts with nothing
        // pending.
        test::ProcessPosted();
    }

    // Declared before the sheet, which keeps a pointer to it, so the page is destroyed after the
    // sheet.
    test::ScriptedPage page{108};
    WizardSheet sheet;
};

TEST_F(BusyWaitTest, WaitsAtLeastItsTime) {
    const uint32_t start = qx::os::TickCount();
    BusyWait(60);
    EXPECT_GE(qx::os::TickCount() - start, 60u);
}

TEST_F(BusyWaitTest, PageRepaintsDuringTheWait) {
    PaintCounter counter;
    QWidget* status = qx::ui::WidgetOf(page.GetDlgItem(1004));
    status->installEventFilter(&counter);
    HandlerScope handler;
    page.GetDlgItem(1004).SetWindowText("Firmware upgrading... ");
    BusyWait(50);
    // The test pumps no events itself, so the paint has to come from within BusyWait.
    EXPECT_GT(counter.paints, 0);
    status->removeEventFilter(&counter);
}

TEST_F(BusyWaitTest, PostedWorkWaitsForTheHandlerAndKeepsItsOrder) {
    std::vector<std::string> ran;
    QWidget* context = qx::ui::WidgetOf(page);
    {
        HandlerScope handler;
        PostToUi(context, [&] { ran.push_back("first"); });
        PostToUi(context, [&] { ran.push_back("second"); });
        BusyWait(30);
        EXPECT_TRUE(ran.empty());
    }
    // Posted after the handler but before the held work ran again: still comes last.
    PostToUi(context, [&] { ran.push_back("third"); });
    test::ProcessPosted();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(BusyWaitTest, PostedWorkRunsAtOnceOutsideHandlers) {
    int runs = 0;
    PostToUi(qx::ui::WidgetOf(page), [&] { ++runs; });
    // Even with no handler open, PostToUi only queues the work; it runs when events are next
    // processed.
    EXPECT_EQ(runs, 0);
    test::ProcessPosted();
    EXPECT_EQ(runs, 1);
}

TEST_F(BusyWaitTest, HeldWorkForADestroyedWindowIsDropped) {
    int runs = 0;
    {
        HandlerScope handler;
        PostToUi(qx::ui::WidgetOf(page), [&] { ++runs; });
        // Pumps while the window still exists, so the work has its chance to be taken up and held
        // before its context is destroyed.
        PumpPaintOnly();
        sheet.DestroyWindow();
    }
    test::ProcessPosted();
    EXPECT_EQ(runs, 0);
}

TEST(WaitCursorTest, NestsAndIgnoresAnUnmatchedEnd) {
    test::EnsureApplication();
    auto shape = [] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor == nullptr ? Qt::ArrowCursor : cursor->shape();
    };
    BeginWaitCursor();
    BeginWaitCursor();
    EndWaitCursor();
    EXPECT_EQ(shape(), Qt::WaitCursor);
    EXPECT_EQ(WaitCursorDepth(), 1);
    EndWaitCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // One end too many: the depth must stay at 0, since at -1 the next begin would only bring it
    // back to 0 and show no cursor.
    EndWaitCursor();
    EXPECT_EQ(WaitCursorDepth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace qx::ui
