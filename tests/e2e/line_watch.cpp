// The watch over an emulator's lines and the actions they trigger.
#include "tests/e2e/line_watch.h"

#include <chrono>

namespace qx::test::e2e {

// No put area is ever set, so each character written to the stream arrives here. Text is held in
// line_ until its newline; a last piece without one is never fed.
int LineWatch::LineBuffer::overflow(int c) {
    if (c == traits_type::eof()) {
        return traits_type::not_eof(c);
    }
    if (c == '\n') {
        watch_->Feed(line_);
        line_.clear();
    } else {
        line_.push_back(static_cast<char>(c));
    }
    return c;
}

// thread_ is declared last in the class, so the mutex, the queues and the flags exist before
// RunActions touches them.
LineWatch::LineWatch() : thread_([this] { RunActions(); }) {}

LineWatch::~LineWatch() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the thread cannot check the flag, miss the notification and then
        // sleep for ever.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void LineWatch::Feed(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        unchecked_.push_back(line);
    }
    changed_.notify_all();
}

void LineWatch::OnLine(const std::string& text, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    actions_.push_back({text, std::move(action)});
}

void LineWatch::ClearActions() {
    std::unique_lock lock(mutex_);
    // An action must not call this itself: running_ stays true until that action returns.
    changed_.wait(lock, [this] { return !running_; });
    actions_.clear();
}

bool LineWatch::WaitForLine(const std::vector<std::string>& texts, uint32_t timeoutMs,
                            size_t from) {
    std::unique_lock lock(mutex_);
    // lines_ is never trimmed, so an index from LineCount stays valid. Take it before the step
    // that causes the line; a line that came before this call then still counts.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (size_t i = from; i < lines_.size(); ++i) {
            for (const std::string& text : texts) {
                if (lines_[i].find(text) != std::string::npos) {
                    return true;
                }
            }
        }
        return false;
    });
}

size_t LineWatch::LineCount() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<std::string> LineWatch::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Each new line is matched against the waiting actions; the matched ones run unlocked.
void LineWatch::RunActions() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !unchecked_.empty(); });
        if (stopping_) {
            return;
        }
        std::string line = std::move(unchecked_.front());
        unchecked_.pop_front();
        std::vector<std::function<void()>> due;
        std::erase_if(actions_, [&](Action& action) {
            if (line.find(action.text) == std::string::npos) {
                return false;
            }
            due.push_back(std::move(action.run));
            return true;
        });
        // Set before the lock is released, so ClearActions cannot return while a matched action is
        // about to run.
        running_ = !due.empty();
        // An action may wait for the emulator's lock while the emulator, holding it, waits in Feed
        // for mutex_. Keeping mutex_ here would deadlock both.
        lock.unlock();
        for (std::function<void()>& run : due) {
            run();
        }
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace qx::test::e2e
