// Checks of the events a flash job sent against what a fault-matrix row expects: the group's
// frame, the images before the failing one programmed, the failing image's progress, its
// "Flashing!" and its failure texts with their percents, and nothing after it.
#pragma once
#include <vector>

#include "package/package_item.h"
#include "tests/e2e/event_log.h"
#include "tests/e2e/fault_table.h"

namespace qx::test::e2e {

// Reports every difference through GoogleTest.
void CheckJobEvents(const std::vector<RecordedEvent>& events, const FaultRow& row,
                    const PackageItem& group);

// The index of the image the row's fault hits in its group.
int FailingImageIndex(const FaultRow& row);

// Data writes of an image of length bytes: 12 + 59,988 bytes first, then 60,000 at a time.
uint32_t DataWritesOf(int32_t length);

}  // namespace qx::test::e2e
