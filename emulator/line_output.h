// Where the emulator says what it does (plugged in, requests refused, faults, LCD progress):
// one whole line at a time, from any thread.
#pragma once
#include <mutex>
#include <ostream>
#include <string>

namespace qx::emu {

// Locking: its own mutex, taken for each line and nothing else, so it may be called with any
// other lock held. Threads: any.
class LineOutput {
  public:
    // out may be null: nothing is said.
    explicit LineOutput(std::ostream* out) : out_(out) {}

    void Say(const std::string& line) {
        std::lock_guard lock(mutex_);
        if (out_ != nullptr) {
            *out_ << line << std::endl;
        }
    }

  private:
    std::mutex mutex_;
    std::ostream* out_;
};

}  // namespace qx::emu
