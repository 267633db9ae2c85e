// Child processes through posix_spawn, with pipes for standard input and output.
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qx::test::e2e {

// The reader thread must be joined before its member is destroyed, or the program would terminate.
// Reap does that join.
ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         LineWatch* watch) {
    int in[2];
    int out[2];
    // Close-on-exec keeps these descriptors out of other children, which could otherwise hold a
    // pipe open. The dup2 copies made for this child do not inherit the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the child's ends must go, or the reader would never see the end of
    // the output.
    close(in[0]);
    close(out[1]);
    // posix_spawn returns the error number itself, and the pid is not to be relied on after a
    // failure.
    if (failed != 0) {
        pid_ = -1;
        close(in[1]);
        close(out[0]);
        return false;
    }
    input_ = in[1];
    reader_ = std::thread([this, fd = out[0], watch] { ReadOutput(fd, watch); });
    return true;
}

void ChildProcess::ReadOutput(int fd, LineWatch* watch) {
    std::string line;
    char chunk[512];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                // A line may span several chunks. Output is read even without a watch, so the
                // child does not block on a full pipe.
                line.push_back(chunk[i]);
            } else if (watch != nullptr) {
                watch->Feed(line);
                line.clear();
            }
        }
    }
    close(fd);
}

int ChildProcess::Reap() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared because the system may reuse the number, and a later signal would hit another
    // process.
    pid_ = -1;
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    // The pipe ends when the child (and anything it started) has gone.
    if (reader_.joinable()) {
        reader_.join();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
    // The test matters: kill with -1 would signal every process it may.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Reap();
    }
}

void ChildProcess::Pause() {
    if (pid_ > 0 && kill(pid_, SIGSTOP) == 0) {
        // Returns once the child has stopped, so nothing it would still do slips through.
        int status = 0;
        while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::Resume() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
    }
}

int ChildProcess::Stop() {
    if (pid_ <= 0) {
        return -1;
    }
    close(input_);
    // Keeps Reap from closing the same descriptor again.
    input_ = -1;
    // A paused child would not act on SIGTERM until continued.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    return Reap();
}

}  // namespace qx::test::e2e
