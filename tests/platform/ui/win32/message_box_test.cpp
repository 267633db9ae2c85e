// Message boxes on Win32: MessageBoxA with the application's caption, modal to the running
// sheet, its answer returned; the hook answers instead when installed.
#include <gtest/gtest.h>

// Before the Win32 headers, whose macros of the same names and values then stand for these.
#include "platform/ui/ui_constants.h"

#include <atomic>
#include <string>
#include <thread>

#include "platform/os/time.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tests/platform/ui/win32/win32_ui_support.h"

namespace qx::ui {
namespace {

using test::ProcessPosted;
using test::ScriptedPage;

// What a box showed, as read from another thread while it waited for its answer.
struct Shown {
    std::string caption;
    std::string text;
    bool ownedBySheet = false;
    bool sheetDisabled = false;
    bool hasYes = false;
    bool hasNo = false;
    bool hasOk = false;
};

// The owner to look for goes in, and the matching dialog comes out through the enumeration's
// LPARAM.
struct FindBox {
    HWND owner;
    HWND found = nullptr;
};

// Returning FALSE ends the enumeration at the first match. "#32770" is the system's dialog class,
// which other dialogs of the thread share, so the owner is compared as well. A box not yet visible
// is passed over and found on a later round.
BOOL CALLBACK FindOwnedDialog(HWND hwnd, LPARAM context) {
    auto* find = reinterpret_cast<FindBox*>(context);
    char name[16] = "";
    GetClassNameA(hwnd, name, sizeof name);
    if (std::string(name) == "#32770" && GetWindow(hwnd, GW_OWNER) == find->owner &&
        IsWindowVisible(hwnd)) {
        find->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Takes the first static that has text, so a static without any, such as the one holding the icon,
// is skipped.
std::string StaticTextOf(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char name[16] = "";
        GetClassNameA(child, name, sizeof name);
        const std::string text = test::WindowText(child);
        if (lstrcmpiA(name, "Static") == 0 && !text.empty()) {
            return text;
        }
    }
    return {};
}

// Waits on its own thread for the box that uiThread shows over sheet, reads it, answers.
class BoxAnswerer {
  public:
    // Starts watching at once, so it must be made before the call that shows the box, which blocks
    // the user-interface thread.
    BoxAnswerer(DWORD uiThread, HWND sheet, int answer)
        : thread_([=, this] { Run(uiThread, sheet, answer); }) {}
    ~BoxAnswerer() { thread_.join(); }
    Shown shown;
    std::atomic<bool> answered{false};

  private:
    void Run(DWORD uiThread, HWND sheet, int answer) {
        const uint32_t start = qx::os::TickCount();
        FindBox find{sheet};
        // Looks every 20 ms for about 5 seconds. If no box appears, shown keeps its defaults and
        // no answer is posted.
        while (find.found == nullptr && qx::os::TickCount() - start < 5000) {
            qx::os::SleepMs(20);
            EnumThreadWindows(uiThread, &FindOwnedDialog, reinterpret_cast<LPARAM>(&find));
        }
        if (find.found == nullptr) {
            return;
        }
        shown.caption = test::WindowText(find.found);
        shown.text = StaticTextOf(find.found);
        // FindOwnedDialog accepts only a dialog whose owner is the sheet, so finding one proves
        // this.
        shown.ownedBySheet = true;
        // Must be read before the answer is posted, since the sheet is enabled again when the box
        // closes.
        shown.sheetDisabled = IsWindowEnabled(sheet) == 0;
        shown.hasYes = GetDlgItem(find.found, IDYES) != nullptr;
        shown.hasNo = GetDlgItem(find.found, IDNO) != nullptr;
        shown.hasOk = GetDlgItem(find.found, IDOK) != nullptr;
        // The button's ID in the low word and 0 (BN_CLICKED) in the high word look like a click on
        // that button. Posting leaves it to the box's own message loop on the other thread.
        PostMessageA(find.found, WM_COMMAND, static_cast<WPARAM>(answer), 0);
        answered = true;
    }

    // Declared last, so that shown and answered are constructed before the thread that writes them
    // starts.
    std::thread thread_;
};

// yesNo says which buttons are expected: Yes and No without OK, or OK alone.
struct BoxCase {
    const char* name;
    uint32_t stringId;
    uint32_t type;
    int answer;
    bool yesNo;
};

class SystemBoxTest : public ::testing::TestWithParam<BoxCase> {
  protected:
    void SetUp() override {
        test::EnsureApplication();
        sheet.AddPage(&page);
        ASSERT_TRUE(sheet.Create());
        ProcessPosted();
    }

    // Declared before the sheet, which is given its address, so the sheet is destroyed first.
    ScriptedPage page{107};
    WizardSheet sheet;
};

TEST_P(SystemBoxTest, ShowsTheTextUnderTheApplicationsCaptionModalToTheSheet) {
    const BoxCase& c = GetParam();
    int answer = 0;
    Shown shown;
    page.onNext = [&] {
        BoxAnswerer answerer(GetCurrentThreadId(), HwndOf(sheet), c.answer);
        answer = MessageBoxId(c.stringId, c.type);
        // The box closes on an answer posted only after shown was filled, so the copy is complete.
        // It is needed because the answerer ends with this handler.
        shown = answerer.shown;
        return -1;
    };
    test::Click(sheet, ID_WIZNEXT);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(shown.caption, "Quenstral Firmware Upgrade");
    EXPECT_EQ(shown.text, LoadString(c.stringId));
    EXPECT_TRUE(shown.ownedBySheet);
    EXPECT_TRUE(shown.sheetDisabled);
    EXPECT_EQ(shown.hasYes, c.yesNo);
    EXPECT_EQ(shown.hasNo, c.yesNo);
    EXPECT_EQ(shown.hasOk, !c.yesNo);
    // The box disabled the sheet, and closing it must leave the sheet usable again.
    EXPECT_TRUE(IsWindowEnabled(HwndOf(sheet)));
}

// String 117 appears twice so that both answers are seen to come back from the same box.
INSTANTIATE_TEST_SUITE_P(
    WizardBoxes, SystemBoxTest,
    ::testing::Values(BoxCase{"ConnectTheReceiver", 125, MB_OK | MB_ICONHAND, IDOK, false},
                      BoxCase{"ContinueAnsweredYes", 117, MB_YESNO | MB_ICONASTERISK, IDYES, true},
                      BoxCase{"ContinueAnsweredNo", 117, MB_YESNO | MB_ICONASTERISK, IDNO, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterised fixture runs once and must not call GetParam().
TEST_F(SystemBoxTest, ButtonRequestWaitsForTheBoxAndItsHandler) {
    bool enabledAfterBox = false;
    page.onNext = [&] {
        // Asks for Back alone, which would disable Next. The request is held: Next is still
        // enabled after the box has closed, and disabled only once the handler has returned.
        sheet.SetWizardButtons(PSWIZB_BACK);
        BoxAnswerer answerer(GetCurrentThreadId(), HwndOf(sheet), IDOK);
        MessageBoxId(125, MB_OK | MB_ICONHAND);
        enabledAfterBox = IsWindowEnabled(test::Button(sheet, ID_WIZNEXT)) != 0;
        return -1;
    };
    test::Click(sheet, ID_WIZNEXT);
    EXPECT_TRUE(enabledAfterBox);
    EXPECT_FALSE(IsWindowEnabled(test::Button(sheet, ID_WIZNEXT)));
}

// No window appears here, so no answerer is needed. The inner hook answers IDNO and records
// nothing; once its scope ends, the next box reaches the outer hook, whose recorded caption and
// type are then checked.
TEST(MessageBoxTest, HookAnswersInsteadAndTheScopedOneRestoresTheOneBefore) {
    test::EnsureApplication();
    std::string seenCaption;
    uint32_t seenType = 0;
    ScopedMessageBoxHook outer([&](const MessageBoxRequest& request) {
        seenCaption = request.caption;
        seenType = request.type;
        return IDOK;
    });
    {
        ScopedMessageBoxHook inner([](const MessageBoxRequest&) { return IDNO; });
        EXPECT_EQ(MessageBoxId(117, MB_YESNO | MB_ICONASTERISK), IDNO);
    }
    EXPECT_EQ(MessageBoxId(121, MB_OK | MB_ICONHAND), IDOK);
    EXPECT_EQ(seenCaption, "Quenstral Firmware Upgrade");
    EXPECT_EQ(seenType, MB_OK | MB_ICONHAND);
}

}  // namespace
}  // namespace qx::ui
