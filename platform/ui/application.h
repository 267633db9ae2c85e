// The application object: made before start-up, it brings up the user-interface toolkit and
// runs the program's start-up sequence.
#pragma once
#include <string>

namespace qx::ui {

// Whether the toolkit has a display to show windows on; when not, *why says so in a few
// words. Asked before the application object runs, so that a run without a display ends with
// one line instead of the toolkit's abort.
bool CanShowWindows(std::string* why);

// Base of the program's application class. Construct it (typically as a global), then call
// Run from main.
class Application {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The start-up sequence, run once inside Run with the toolkit up. Return 0 to end the program
    // right after (a program whose wizard has closed), nonzero to enter the event loop until
    // the last window closes. The base returns 1.
    virtual int InitInstance();

    // Brings up the toolkit with the command line, sets the dialog font, runs InitInstance and,
    // when it asks for it, the event loop. Returns the process exit code (0). Call once, from
    // main; the thread that calls it is the user-interface thread. A toolkit that cannot come
    // up (its display cannot be reached) ends the process with one line and exit code 1.
    int Run(int argc, char** argv);

    // The application object under Run; nullptr outside it.
    static Application* Current();

  private:
    int argc_ = 0;
};

}  // namespace qx::ui
