// A program run as a child process for a test: the emulator program (to be killed or stopped
// in the middle of a transfer) or a second utility holding the receiver. Its standard output
// goes line by line to a LineWatch; closing its standard input asks it to end.
#pragma once
#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/line_watch.h"

namespace qx::test::e2e {

class ChildProcess {
  public:
    ChildProcess() = default;
    // Ends the child (SIGKILL if it is still running) and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with arguments; false when it cannot be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               LineWatch* watch);
    bool Running() const { return pid_ > 0; }

    // SIGKILL, and reaped before it returns: the child's sockets are closed by then.
    void Kill();
    // SIGSTOP (returning once the child has stopped) and SIGCONT: a child that stops
    // answering, and comes back.
    void Pause();
    void Resume();
    // Closes the child's standard input, then SIGTERM; waits for its end. Its exit status, or
    // -1 when it ended by a signal.
    int Stop();

  private:
    int Reap();
    void ReadOutput(int fd, LineWatch* watch);

    pid_t pid_ = -1;
    int input_ = -1;
    std::thread reader_;
};

}  // namespace qx::test::e2e
