// The fault matrix: every fault the receiver can show, where it is met (which page, which
// image), and what the utility must do about it.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/fault.h"
#include "flash/flash_events.h"

namespace qx::test::e2e {

// What goes wrong.
enum class Scenario {
    kEmulatorFault,    // a fault the emulator injects
    kSecondUtility,    // another process holds the control device
    kKilledEmulator,   // the emulator program dies by SIGKILL in the middle of the data
    kStoppedEmulator,  // the emulator program stops answering (SIGSTOP) at a job event
};

// Where the fault is met: a flash page with its group, or the welcome page's version query.
enum class Where { kRemotePage, kReceiverPage, kWelcomePage };

// Which image of the page's group the fault hits.
enum class Target { kFirstImage, kMainImage };

// Where the failing image's exchange stops.
enum class Phase {
    kOpen,    // the job's device does not open: one event and nothing else
    kPipes,   // the device opens without its pipes: the exchange cannot begin
    kPrep,    // prep request or reply
    kData,    // a data write
    kVerify,  // verify reply
    kFlash,   // flash command or reply, after "Flashing!"
    kQuery,   // the version query (welcome page)
};

// The runs a row makes before the retry from the page.
enum Runs : uint32_t { kJobRun = 1, kPageRun = 2 };

struct FaultRow {
    std::string name;
    // The row's place in the matrix.
    size_t order = 0;
    Scenario scenario = Scenario::kEmulatorFault;
    Where where = Where::kReceiverPage;
    qx::emu::Fault fault;
    Target target = Target::kFirstImage;
    Phase phase = Phase::kPrep;
    // The failure texts of the job's FLASH_EVENT_FAILED events, in order.
    std::vector<std::string> failures;
    // Data faults: the failing data write of the image (1-based).
    uint32_t dataWrite = 0;
    // The real time-outs the failure waits out, in ms.
    uint32_t timeoutsMs = 0;
    uint32_t runs = kJobRun | kPageRun;
    // The receiver may have taken the flash command before it failed to answer, and so may
    // hold the new (verified) image.
    bool mayProgram = false;
    bool slow = false;
    // Welcome rows: the version query's result.
    int32_t queryResult = 0;
    // kStoppedEmulator: the job event at which the receiver stops (FLASH_EVENT_FLASHING, or
    // FLASH_EVENT_STARTED with the image's sending text), and whether it is switched off and
    // on before the retry.
    int32_t stopAtEvent = FLASH_EVENT_FLASHING;
    bool powerCycle = true;
};

void PrintTo(const FaultRow& row, std::ostream* os);

// Data writes of the 1,419,082-byte main firmware image: 60,000 bytes (header included),
// 22 of 60,000, then 39,094.
inline constexpr uint32_t kMainImageWrites = 24;

// Every row; the fast ones run in the unit build, the slow ones (real 30 s and 300 s time-outs)
// under the slow label.
std::vector<FaultRow> FaultMatrix();
std::vector<FaultRow> FastRows();
std::vector<FaultRow> SlowRows();

// The system's texts the rows expect.
extern const char kOpenFailedText[];
extern const char kPipesNotOpenText[];

}  // namespace qx::test::e2e
