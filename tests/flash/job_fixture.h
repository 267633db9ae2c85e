// Test support for flash jobs: recorded events, hand-made package items and a bounded wait
// for the jobs' end.
#pragma once
#include <gmock/gmock.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "flash/flash_job.h"
#include "package/package_item.h"
#include "tests/flash/emulator_fixture.h"

namespace qx::test::flash {

// Long enough for any job of these tests on a loaded machine.
inline constexpr uint32_t kJobWaitMs = 120000;

// One event; a null text reads "<null>".
struct Event {
    int32_t tag;
    int32_t code;
    int32_t percent;
    std::string text;
    bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "(" << e.tag << ", " << e.code << ", " << e.percent << ", \"" << e.text << "\")";
}

// Events arrive on the worker thread and are read by the test after the job has ended.
class EventLog {
  public:
    void Add(int32_t tag, int32_t code, int32_t percent, const char* text) {
        std::lock_guard lock(mutex_);
        events_.push_back({tag, code, percent, text != nullptr ? text : "<null>"});
    }
    std::vector<Event> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

inline EventLog gEvents;
inline EventLog gOtherEvents;
inline void RecordEvent(int32_t tag, int32_t code, int32_t percent, const char* text) {
    gEvents.Add(tag, code, percent, text);
}
inline void RecordOtherEvent(int32_t tag, int32_t code, int32_t percent, const char* text) {
    gOtherEvents.Add(tag, code, percent, text);
}

// Stands for "Flashed OK (s.mmm s)" with whatever time was measured.
inline constexpr const char* kFlashedOkAnyTime = "Flashed OK (*)";

// Expected and actual events match; kFlashedOkAnyTime matches a measured programming time of
// at least the emulator's programming delay.
inline bool Matches(const Event& expected, const Event& actual) {
    if (expected.text != kFlashedOkAnyTime) {
        return expected == actual;
    }
    if (expected.tag != actual.tag || expected.code != actual.code ||
        expected.percent != actual.percent) {
        return false;
    }
    // Read the time back and write it again: the text must be exactly that form.
    unsigned seconds = 0;
    unsigned ms = 0;
    if (std::sscanf(actual.text.c_str(), "Flashed OK (%u.%u s)", &seconds, &ms) != 2) {
        return false;
    }
    char again[80];
    std::snprintf(again, sizeof again, "Flashed OK (%u.%03u s)", seconds, ms);
    return actual.text == again && seconds * 1000 + ms >= kProgrammingMs;
}

inline ::testing::AssertionResult SameEvents(const std::vector<Event>& expected,
                                             const std::vector<Event>& actual) {
    bool same = expected.size() == actual.size();
    for (size_t i = 0; same && i < expected.size(); ++i) {
        same = Matches(expected[i], actual[i]);
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << "expected:\n";
    for (const Event& e : expected) {
        failure << "  " << e << "\n";
    }
    failure << "actual:\n";
    for (const Event& e : actual) {
        failure << "  " << e << "\n";
    }
    return failure;
}

// Package items made by hand; a group owns its items, as a loaded tree does.
inline std::unique_ptr<PackageItem> MakeImageItem(const char* name, const char* description,
                                                  const std::vector<uint8_t>& data, uint32_t type,
                                                  int32_t tag) {
    auto item = std::make_unique<PackageItem>();
    item->name = name;
    item->description = description;
    item->data = data.empty() ? nullptr : data.data();
    item->dataLength = static_cast<int32_t>(data.size());
    item->type = type;
    item->tag = tag;
    return item;
}

// A group owning the given items, in order.
template <typename... Items>
std::unique_ptr<PackageItem> MakeGroup(const char* name, int32_t tag, Items... items) {
    auto group = std::make_unique<PackageItem>();
    group->name = name;
    group->description = "";
    group->type = ITEM_TYPE_GROUP;
    group->tag = tag;
    PackageItem* raw[] = {items.release()...};
    group->child = raw[0];
    for (size_t i = 1; i < sizeof...(items); ++i) {
        raw[i - 1]->next = raw[i];
    }
    return group;
}

class JobTest : public EmulatorFixture {
  protected:
    void SetUp() override {
        EmulatorFixture::SetUp();
        gEvents.Clear();
        gOtherEvents.Clear();
    }
    void TearDown() override {
        // A job that did not end must not outlive the items and the emulator quietly.
        EXPECT_EQ(WaitForFlashJobs(kJobWaitMs), 1);
        CutOffFlashJobCallbacks();
        EmulatorFixture::TearDown();
    }

    // Runs one job to its end.
    std::vector<Event> RunJob(PackageItem* item) {
        StartFlashJob(item, RecordEvent);
        EXPECT_EQ(WaitForFlashJobs(kJobWaitMs), 1) << "the job did not end";
        return gEvents.Events();
    }
};

}  // namespace qx::test::flash
