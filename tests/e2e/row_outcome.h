// What one fault-matrix row saw, kept as one JSON file per row in $QX_RELIABILITY_DIR (when
// set) for scripts/reliability-report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/fault_table.h"

namespace qx::test::e2e {

struct JobOutcome {
    bool ran = false;
    std::vector<std::string> failures;  // texts of FLASH_EVENT_FAILED
    std::vector<int32_t> percents;      // their percents
    size_t events = 0;
    bool flashing = false;  // "Flashing!" for the failing image
    uint32_t elapsedMs = 0;
};

struct PageOutcome {
    bool ran = false;
    std::string text;   // the page's status text (the detect page's text on the welcome rows)
    int stayedOn = -1;  // page index after Next
    bool nextEnabled = false;
    bool cancelEnabled = false;
    uint32_t elapsedMs = 0;
};

struct RowOutcome {
    JobOutcome job;
    PageOutcome page;
    // Welcome rows: the version query's result and the versions it left.
    int32_t queryResult = 0;
    std::string queryVersions;
    bool retried = false;
    int retryReached = -1;  // page index after the retry's Next
    bool retryProgrammed = false;
    bool oldImageKept = true;  // the failing image's old version was still in the receiver
};

// Writes row's outcome to $QX_RELIABILITY_DIR/<row name>.json; nothing when it is not set.
void WriteRowOutcome(const FaultRow& row, const RowOutcome& outcome, bool passed);

// "data-short@3", or the scenario's own word.
std::string FaultLabel(const FaultRow& row);

}  // namespace qx::test::e2e
