// The lines a receiver emulator says, from its log stream (in-process) or a child's standard
// output, and actions that run once on a thread of the watch's own when a given line appears.
// The thread matters: the emulator writes its log with its own lock held, and an action such
// as adding a fault takes that lock.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace qx::test::e2e {

class LineWatch {
  public:
    LineWatch();
    ~LineWatch();
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;

    // A stream for EmulatorOptions::log; each line written to it is fed to the watch.
    std::ostream& Stream() { return stream_; }
    void Feed(const std::string& line);

    // Runs action once, on the watch's thread, after the first line containing text that
    // arrives from now on.
    void OnLine(const std::string& text, std::function<void()> action);
    // Waits for an action that is running to return, then drops those that have not run.
    void ClearActions();
    // Waits up to timeoutMs for a line, from line number from on, that contains one of texts.
    bool WaitForLine(const std::vector<std::string>& texts, uint32_t timeoutMs, size_t from = 0);
    size_t LineCount() const;
    std::vector<std::string> Lines() const;

  private:
    class LineBuffer : public std::streambuf {
      public:
        explicit LineBuffer(LineWatch* watch) : watch_(watch) {}

      protected:
        int overflow(int c) override;

      private:
        LineWatch* watch_;
        std::string line_;
    };
    struct Action {
        std::string text;
        std::function<void()> run;
    };
    void RunActions();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::deque<std::string> unchecked_;
    std::vector<Action> actions_;
    bool running_ = false;
    bool stopping_ = false;
    LineBuffer buffer_{this};
    std::ostream stream_{&buffer_};
    std::thread thread_;
};

}  // namespace qx::test::e2e
