// The rows of the fault matrix: the exchange's failure table on both flash pages and both
// images of the receiver group, every data write of the main firmware image, the device's
// open failures, the version query's, and the receiver killed, stopped or held elsewhere.
#include "tests/e2e/fault_table.h"

#include <cstdio>

namespace qx::test::e2e {

const char kOpenFailedText[] =
    "Couldn't open Tidecrest USB device.\r\n\r\na. Tidecrest driver installed?\r\nb. USB cable "
    "plugged in?";
const char kPipesNotOpenText[] = "The receiver's transfer pipes are not open";

namespace {

using qx::emu::Fault;
using qx::emu::FaultMode;
using qx::emu::FaultStep;

constexpr uint32_t kShortTimeoutMs = 5000;
constexpr uint32_t kFlashCommandTimeoutMs = 30000;
constexpr uint32_t kFlashReplyTimeoutMs = 300000;
// After a time-out the pipe reset may wait this long for its answer.
constexpr uint32_t kResetAnswerMs = 2000;
// Data writes of the remote control's 65,536-byte image.
constexpr uint32_t kRemoteImageWrites = 2;

const char kDataFailed[] = "Error transferring data";

// One failure of the exchange with its text and its real time-out.
struct ExchangeFault {
    FaultStep step;
    Phase phase;
    const char* text;
    uint32_t timeoutsMs;
    const char* label;
};

constexpr ExchangeFault kExchangeFaults[] = {
    {.step = FaultStep::kPrepShort,
     .phase = Phase::kPrep,
     .text = "Couldn't write to device",
     .timeoutsMs = 0,
     .label = "PrepShort"},
    {.step = FaultStep::kPrepRefused,
     .phase = Phase::kPrep,
     .text = "Couldn't write to device",
     .timeoutsMs = 0,
     .label = "PrepRefused"},
    {.step = FaultStep::kPrepNoReply,
     .phase = Phase::kPrep,
     .text = "No response from Prep",
     .timeoutsMs = kShortTimeoutMs,
     .label = "PrepNoReply"},
    {.step = FaultStep::kPrepStatus,
     .phase = Phase::kPrep,
     .text = "Prep failed",
     .timeoutsMs = 0,
     .label = "PrepStatus"},
    {.step = FaultStep::kVerifyNoReply,
     .phase = Phase::kVerify,
     .text = "No response from MD5 check command",
     .timeoutsMs = kShortTimeoutMs,
     .label = "VerifyNoReply"},
    {.step = FaultStep::kVerifyWrongDigest,
     .phase = Phase::kVerify,
     .text = "MD5 signature mismatch",
     .timeoutsMs = 0,
     .label = "VerifyWrongDigest"},
    {.step = FaultStep::kFlashShort,
     .phase = Phase::kFlash,
     .text = "Couldn't send flash command",
     .timeoutsMs = 0,
     .label = "FlashShort"},
    {.step = FaultStep::kFlashRefused,
     .phase = Phase::kFlash,
     .text = "Couldn't send flash command",
     .timeoutsMs = 0,
     .label = "FlashRefused"},
    {.step = FaultStep::kFlashStatus,
     .phase = Phase::kFlash,
     .text = "Error programming data",
     .timeoutsMs = 0,
     .label = "FlashStatus"},
    // The fast form of the flash reply's 300 s time-out: the reply read fails at once.
    {.step = FaultStep::kUnplugDuringProgramming,
     .phase = Phase::kFlash,
     .text = "No response from flash command",
     .timeoutsMs = 0,
     .label = "UnplugProgramming"},
};

struct DataFault {
    FaultStep step;
    uint32_t timeoutsMs;
    const char* label;
};

constexpr DataFault kDataFaults[] = {
    {.step = FaultStep::kDataShort, .timeoutsMs = 0, .label = "DataShort"},
    {.step = FaultStep::kDataRefused, .timeoutsMs = 0, .label = "DataRefused"},
    {.step = FaultStep::kDataPending, .timeoutsMs = kShortTimeoutMs, .label = "DataPending"},
    {.step = FaultStep::kUnplugDuringData, .timeoutsMs = 0, .label = "UnplugData"},
};

Fault Once(FaultStep step, uint32_t nth = 0) {
    return Fault{step, nth, FaultMode::kOnce};
}

const char* PageLabel(Where where) {
    return where == Where::kRemotePage ? "Remote" : "Receiver";
}

// Every row's name is PLACE_FAULT or, in the rows over each data write, PLACE_FAULT_WriteNN: PLACE
// is Welcome, Remote or Receiver (the page), or ReceiverBooter / ReceiverMain (the receiver page's
// image); FAULT says in upper camel case what goes wrong; NN is the failing data write, two digits.
// The reports and the USB path's tests name rows so.
std::string RowName(const std::string& place, const char* fault, uint32_t write = 0) {
    std::string name = place + "_" + fault;
    if (write != 0) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "_Write%02u", write);
        name += suffix;
    }
    return name;
}

FaultRow Row(std::string name, Where where, Fault fault, Phase phase,
             std::vector<std::string> failures, uint32_t timeoutsMs = 0) {
    FaultRow row;
    row.name = std::move(name);
    row.where = where;
    row.fault = fault;
    row.phase = phase;
    row.failures = std::move(failures);
    row.timeoutsMs = timeoutsMs;
    return row;
}

void AddExchangeRows(std::vector<FaultRow>* rows) {
    struct Place {
        Where where;
        Target target;
        const char* label;
    };
    const Place places[] = {{Where::kRemotePage, Target::kFirstImage, "Remote"},
                            {Where::kReceiverPage, Target::kFirstImage, "ReceiverBooter"},
                            {Where::kReceiverPage, Target::kMainImage, "ReceiverMain"}};
    for (const Place& place : places) {
        for (const ExchangeFault& f : kExchangeFaults) {
            FaultRow row = Row(RowName(place.label, f.label), place.where, Once(f.step), f.phase,
                               {f.text}, f.timeoutsMs);
            row.target = place.target;
            rows->push_back(row);
        }
    }
}

void AddDataRows(std::vector<FaultRow>* rows, Where where, Target target, uint32_t writes,
                 const char* label) {
    for (const DataFault& f : kDataFaults) {
        for (uint32_t write = 1; write <= writes; ++write) {
            FaultRow row = Row(RowName(label, f.label, write), where, Once(f.step, write),
                               Phase::kData, {kDataFailed}, f.timeoutsMs);
            row.target = target;
            row.dataWrite = write;
            rows->push_back(row);
        }
    }
}

void AddDeviceRows(std::vector<FaultRow>* rows) {
    for (Where where : {Where::kRemotePage, Where::kReceiverPage}) {
        std::string page = PageLabel(where);
        rows->push_back(Row(RowName(page, "ProbeFails"), where, Once(FaultStep::kProbeFail),
                            Phase::kOpen, {kOpenFailedText}));
        rows->push_back(Row(RowName(page, "RequestPipeDoesNotOpen"), where,
                            Once(FaultStep::kOpenPipe01), Phase::kPipes, {kPipesNotOpenText}));
        rows->push_back(Row(RowName(page, "ReplyPipeDoesNotOpen"), where,
                            Once(FaultStep::kOpenPipe00), Phase::kPipes, {kPipesNotOpenText}));
        FaultRow held = Row(RowName(page, "SecondUtilityHoldsTheReceiver"), where, Fault{},
                            Phase::kOpen, {kOpenFailedText});
        held.scenario = Scenario::kSecondUtility;
        rows->push_back(held);
    }
}

void AddProcessRows(std::vector<FaultRow>* rows) {
    // The emulator holds the twelfth data write of the main image and is killed meanwhile.
    FaultRow killed = Row(RowName("ReceiverMain", "EmulatorKilledDuringData"), Where::kReceiverPage,
                          Once(FaultStep::kDataPending, 12), Phase::kData, {kDataFailed});
    killed.scenario = Scenario::kKilledEmulator;
    killed.target = Target::kMainImage;
    killed.dataWrite = 12;
    rows->push_back(killed);

    // The flash command's real 30 s time-out: the receiver stops as "Flashing!" goes out.
    FaultRow stopped =
        Row(RowName("ReceiverBooter", "EmulatorStopsBeforeTheFlashCommand"), Where::kReceiverPage,
            Fault{}, Phase::kFlash, {"Couldn't send flash command"},
            kFlashCommandTimeoutMs + kResetAnswerMs);
    stopped.scenario = Scenario::kStoppedEmulator;
    stopped.runs = kJobRun;
    stopped.mayProgram = true;
    stopped.slow = true;
    rows->push_back(stopped);

    // The flash reply's real 300 s time-out, met once through the page.
    FaultRow noReply = Row(RowName("ReceiverBooter", "FlashReplyNeverComes"), Where::kReceiverPage,
                           Once(FaultStep::kFlashNoReply), Phase::kFlash,
                           {"No response from flash command"}, kFlashReplyTimeoutMs);
    noReply.runs = kPageRun;
    noReply.slow = true;
    rows->push_back(noReply);

    // The receiver stops as the boot loader's sending text goes out and comes back, without
    // a restart, once the job has given up on its prep request: the prep reply it then makes
    // nobody waits for. The retry's open drains it, so the retry reads its own replies and
    // flashes the whole group.
    FaultRow late = Row(RowName("ReceiverBooter", "LateReplyAfterAPrepTimeOutIsDrainedByTheRetry"),
                        Where::kReceiverPage, Fault{}, Phase::kPrep, {"Couldn't write to device"},
                        kShortTimeoutMs + kResetAnswerMs);
    late.scenario = Scenario::kStoppedEmulator;
    late.runs = kJobRun;
    late.stopAtEvent = FLASH_EVENT_STARTED;
    late.powerCycle = false;
    rows->push_back(late);
}

void AddQueryRows(std::vector<FaultRow>* rows) {
    FaultRow timeout = Row(RowName("Welcome", "VersionReplyNeverComes"), Where::kWelcomePage,
                           Once(FaultStep::kVersionTimeout), Phase::kQuery, {}, kShortTimeoutMs);
    timeout.queryResult = -3;
    rows->push_back(timeout);
    FaultRow cut = Row(RowName("Welcome", "VersionReplyCutShort"), Where::kWelcomePage,
                       Once(FaultStep::kVersionShort), Phase::kQuery, {});
    cut.queryResult = 20;
    rows->push_back(cut);
}

std::vector<FaultRow> Select(bool slow) {
    std::vector<FaultRow> rows;
    for (FaultRow& row : FaultMatrix()) {
        if (row.slow == slow) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

std::vector<FaultRow> FaultMatrix() {
    std::vector<FaultRow> rows;
    AddExchangeRows(&rows);
    AddDataRows(&rows, Where::kRemotePage, Target::kFirstImage, kRemoteImageWrites, "Remote");
    AddDataRows(&rows, Where::kReceiverPage, Target::kFirstImage, 1, "ReceiverBooter");
    AddDataRows(&rows, Where::kReceiverPage, Target::kMainImage, kMainImageWrites, "ReceiverMain");
    AddDeviceRows(&rows);
    AddProcessRows(&rows);
    AddQueryRows(&rows);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].order = i;
    }
    return rows;
}

std::vector<FaultRow> FastRows() {
    return Select(false);
}

std::vector<FaultRow> SlowRows() {
    return Select(true);
}

}  // namespace qx::test::e2e
