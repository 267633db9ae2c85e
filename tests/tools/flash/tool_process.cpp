// Processes for the quenstral-flash tests: fork and exec with pipes, or on a pseudo-terminal.
#include "tests/tools/flash/tool_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace qx::test::flashtool {

namespace {

// Starts a program in a child process, collects what it writes and turns its end into a ToolRun.
// With pipes, the constructor forks, ReadLine hands out lines while the program runs, and Finish
// drains stdout, waits, and reads stderr back from its file. On a terminal, the parent reads the
// master end until the program is gone, or closes it early to hang the program up. The argv built
// here points into the caller's strings, which must outlive it, and ends with the null execv
// needs.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// In the child, before exec: the signals as a fresh process has them.
void ResetSignals() {
    // The signal mask and ignored signals survive exec, so whatever the test process blocks or
    // ignores would otherwise carry over into the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
}

// Reads fd up to its end into *text.
void ReadAll(int fd, std::string* text) {
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text->append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// Gives the exit code, or -1 for a process ended by a signal: exit(4) gives 4, SIGKILL gives -1.
int Wait(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

ToolProcess::ToolProcess(const std::string& program, const std::vector<std::string>& args,
                         std::string errPath)
    : errPath_(std::move(errPath)) {
    int pipeFds[2];
    // pid_ and out_ stay -1, which the other methods take as no process and no output.
    if (pipe(pipeFds) != 0) {
        return;
    }
    // Built before the fork so that the child need not allocate: another thread may hold the
    // heap's lock at that moment, and in the child nobody would release it.
    std::vector<char*> argv = Argv(program, args);
    pid_ = fork();
    if (pid_ == 0) {
        ResetSignals();
        int in = open("/dev/null", O_RDONLY);
        int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(pipeFds[0]);
        execv(program.c_str(), argv.data());
        // Reached only if exec failed. _exit skips the exit handlers and stdio buffers copied from
        // the test process.
        _exit(127);
    }
    // While the parent held this write end, reading stdout would never come to its end and Finish
    // would hang.
    close(pipeFds[1]);
    out_ = pipeFds[0];
}

ToolProcess::~ToolProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait(pid_);
    }
    if (out_ >= 0) {
        close(out_);
    }
}

bool ToolProcess::ReadLine(std::string* line) {
    for (;;) {
        // Lines already buffered are served before reading again: a chunk "a\nb" returns "a" and
        // keeps "b" until its newline arrives. An unended last line is not returned, but it is in
        // all_.
        size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            *line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        char chunk[4096];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        all_.append(chunk, static_cast<size_t>(n));
    }
}

void ToolProcess::Signal(int signal) {
    // pid_ is -1 before a start and after Finish, and kill with -1 would signal every process the
    // user may signal.
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

ToolRun ToolProcess::Finish() {
    ToolRun run;
    std::string rest;
    if (out_ >= 0) {
        // Drained before waiting, since a program blocked on a full pipe would never exit.
        ReadAll(out_, &rest);
    }
    all_ += rest;
    if (pid_ > 0) {
        run.exitCode = Wait(pid_);
        // The process is reaped and its number may be reused, so the destructor must not kill it.
        pid_ = -1;
    }
    run.out = all_;
    run.err = FileText(errPath_);
    return run;
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& errPath) {
    return ToolProcess(program, args, errPath).Finish();
}

ToolRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args, int columns,
                      const std::vector<Keys>& keys) {
    std::vector<char*> argv = Argv(program, args);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    int pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ResetSignals();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ToolRun run;
    if (pid < 0) {
        return run;
    }
    size_t next = 0;
    char chunk[4096];
    // The terminal's end reads EIO once the program and its output are gone.
    for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);) {
        run.out.append(chunk, static_cast<size_t>(std::max<ssize_t>(n, 0)));
        // The search covers everything shown so far, so a text split over two reads is found. At
        // most one entry is typed per read, in order.
        if (next < keys.size() && run.out.find(keys[next].after) != std::string::npos) {
            if (write(master, keys[next].typed.data(), keys[next].typed.size()) < 0) {
                run.err = "cannot type on the terminal";
            }
            ++next;
        }
    }
    close(master);
    run.exitCode = Wait(pid);
    return run;
}

ToolRun RunOnTerminalAndHangUp(const std::string& program, const std::vector<std::string>& args,
                               const std::string& after, const std::string& errPath) {
    std::vector<char*> argv = Argv(program, args);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    int pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ResetSignals();
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Only stderr leaves the terminal, so messages written after the hang-up can still be
        // read.
        dup2(err, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ToolRun run;
    if (pid < 0) {
        return run;
    }
    char chunk[4096];
    while (run.out.find(after) == std::string::npos) {
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        run.out.append(chunk, static_cast<size_t>(n));
    }
    // The last handle of the terminal's far end: the program's session is hung up.
    close(master);
    run.exitCode = Wait(pid);
    run.err = FileText(errPath);
    return run;
}

}  // namespace qx::test::flashtool
