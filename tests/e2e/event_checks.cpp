// The structural checks of a job's events.
#include "tests/e2e/event_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "flash/flash_events.h"

namespace qx::test::e2e {
namespace {

// The first write takes at most this much of the image, 12 bytes less than the full 60000 that
// each later write can take.
constexpr int32_t kFirstWriteImageBytes = 59988;
constexpr int32_t kWriteBytes = 60000;

std::string Describe(const RecordedEvent& e) {
    return "(" + std::to_string(e.tag) + ", " + std::to_string(e.code) + ", " +
           std::to_string(e.percent) + ", " + (e.text ? "\"" + *e.text + "\"" : "null") + ")";
}

bool IsEvent(const RecordedEvent& e, int32_t code, const char* text) {
    // A null text asks for an event without text, which is not the same as an empty one.
    bool sameText = text == nullptr ? !e.text.has_value() : e.text == std::string(text);
    return e.tag == 0 && e.code == code && e.percent == 0 && sameText;
}

std::string SendingText(const PackageItem& image) {
    char text[80];
    std::snprintf(text, sizeof text, "Sending %s, %s (%ld bytes)...", image.name, image.description,
                  static_cast<long>(image.dataLength));
    return text;
}

// The events of each image, each list beginning with the image's sending-text event.
std::vector<std::vector<RecordedEvent>> SplitByImage(const std::vector<RecordedEvent>& events) {
    std::vector<std::vector<RecordedEvent>> images;
    // The first and last events belong to the group, not to an image. Writing the bound as i + 1
    // keeps an empty list from wrapping the unsigned size.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        const RecordedEvent& e = events[i];
        // A start event with text opens a new image; one without text stays inside the current
        // image.
        if (e.code == FLASH_EVENT_STARTED && e.text) {
            images.emplace_back();
        }
        if (images.empty()) {
            // Recorded as a failure and skipped, since there is no list yet to add the event to.
            ADD_FAILURE() << "event before the first image's sending text: " << Describe(e);
            continue;
        }
        images.back().push_back(e);
    }
    return images;
}

size_t CountCode(const std::vector<RecordedEvent>& events, int32_t code) {
    size_t count = 0;
    for (const RecordedEvent& e : events) {
        count += e.code == code ? 1 : 0;
    }
    return count;
}

size_t ExpectedProgressEvents(const FaultRow& row, const PackageItem& image) {
    switch (row.phase) {
        case Phase::kData:
            // A write that fails sends no progress, so a fault at write 3 leaves 2 progress
            // events.
            return row.dataWrite - 1;
        case Phase::kVerify:
        case Phase::kFlash:
            // The last write sends no progress event of its own: an image of 120000 bytes takes 3
            // writes and gives 2.
            return DataWritesOf(image.dataLength) - 1;
        default:
            return 0;
    }
}

// The failing image: its progress, "Flashing!", and failures carrying the last percent sent.
void CheckFailingImage(const std::vector<RecordedEvent>& events, const FaultRow& row,
                       const PackageItem& image) {
    // The list cannot be empty, because SplitByImage begins each one with its sending-text event.
    EXPECT_EQ(events.front().text, SendingText(image));
    size_t starts = 0;
    int32_t lastPercent = 0;
    std::vector<std::string> failures;
    for (const RecordedEvent& e : events) {
        starts += IsEvent(e, FLASH_EVENT_STARTED, nullptr) ? 1 : 0;
        if (e.code == FLASH_EVENT_PROGRESS) {
            lastPercent = e.percent;
        }
        if (e.code == FLASH_EVENT_FAILED) {
            failures.push_back(e.text.value_or("(null)"));
            // Compared within the loop, so each failure is held against the latest progress before
            // it, or 0 when there was none.
            EXPECT_EQ(e.percent, lastPercent) << "failure " << Describe(e);
        }
    }
    // A fault in the pipes phase comes before the image's textless start event, so none is
    // expected.
    EXPECT_EQ(starts, row.phase == Phase::kPipes ? 0u : 1u);
    EXPECT_EQ(CountCode(events, FLASH_EVENT_PROGRESS), ExpectedProgressEvents(row, image));
    EXPECT_EQ(CountCode(events, FLASH_EVENT_FLASHING), row.phase == Phase::kFlash ? 1u : 0u);
    EXPECT_EQ(failures, row.failures);
}

}  // namespace

uint32_t DataWritesOf(int32_t length) {
    if (length <= kFirstWriteImageBytes) {
        return 1;
    }
    // Rounds the remainder up to whole writes: 59988 bytes take 1 write, 59989 take 2, 119988
    // still 2, and 119989 take 3.
    return 1 +
           static_cast<uint32_t>((length - kFirstWriteImageBytes + kWriteBytes - 1) / kWriteBytes);
}

int FailingImageIndex(const FaultRow& row) {
    // The main image is the second child of the group; every other target fails in the first.
    return row.target == Target::kMainImage ? 1 : 0;
}

void CheckJobEvents(const std::vector<RecordedEvent>& events, const FaultRow& row,
                    const PackageItem& group) {
    if (row.phase == Phase::kOpen) {
        // When the device does not open, the failure is the only event, without a group start or
        // end.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(IsEvent(events[0], FLASH_EVENT_FAILED, kOpenFailedText)) << Describe(events[0]);
        return;
    }
    // Start, end and at least one image event; this also guards front and back below.
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(IsEvent(events.front(), FLASH_EVENT_STARTED, nullptr)) << "group start";
    EXPECT_TRUE(IsEvent(events.back(), FLASH_EVENT_GROUP_END, nullptr)) << "group end";
    EXPECT_EQ(CountCode(events, FLASH_EVENT_FLASHED), 0u);
    for (const RecordedEvent& e : events) {
        EXPECT_EQ(e.tag, 0) << Describe(e);
    }
    std::vector<std::vector<RecordedEvent>> images = SplitByImage(events);
    const size_t failing = static_cast<size_t>(FailingImageIndex(row));
    // Nothing is attempted after the failing image.
    ASSERT_EQ(images.size(), failing + 1);
    // The package list is walked in step with the split events, so the failing image ends up
    // beside its own item.
    const PackageItem* image = group.child;
    for (size_t i = 0; i < failing; ++i, image = image->next) {
        // Images before the failing one must have reached flashing once, without a failure.
        EXPECT_EQ(CountCode(images[i], FLASH_EVENT_FLASHING), 1u) << "image " << i;
        EXPECT_EQ(CountCode(images[i], FLASH_EVENT_FAILED), 0u) << "image " << i;
    }
    CheckFailingImage(images[failing], row, *image);
}

}  // namespace qx::test::e2e
