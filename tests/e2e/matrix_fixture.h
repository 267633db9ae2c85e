// The fault matrix's one fixture: the wizard's bench with a receiver whose state holds older
// firmware (in-process, or the emulator program as a child), the row's fault armed at its
// place, the job and the page run against it, the receiver's images checked, and the retry
// from the same page once the fault is gone.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "emulator/emulator.h"
#include "package/package_item.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/fault_table.h"
#include "tests/e2e/line_watch.h"
#include "tests/e2e/row_outcome.h"
#include "tests/wizard/wizard_fixture.h"

namespace qx::test::e2e {

class FaultMatrixTest : public qx::test::wizard::WizardTest,
                        public ::testing::WithParamInterface<FaultRow> {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The row from start to end: its runs with the fault in force, then the retry.
    void RunRow();

  private:
    // The receiver, seeded with older firmware; the row's fault given at start or not.
    void StartReceiver(bool withFault);
    void StartChildEmulator(bool withFault);
    // Puts the row's fault in force for the next run, at once or when the main image starts.
    void ArmFault(bool fromJobEvents);
    // The fault is gone: cleared, the device plugged in again, nobody else holding it.
    void ClearFault();
    void StartHolder();
    std::map<uint32_t, qx::emu::ProgrammedImage> Programmed() const;

    void RunJob();
    void RunPage();
    void RunQuery();
    void RunWelcomePage();
    void Retry();
    // Every image the receiver holds is either its old one or the package's; the failing
    // image's old one is still there.
    void CheckReceiverImages();
    void CheckElapsed(uint32_t elapsedMs, const char* what) const;
    void PrintReceiverStory() const;

    PackageItem* Group() const;
    const PackageItem* FailingImage() const;
    int PageIndex() const;
    uint32_t BoundMs() const;
    // What the job must wait at least: its pauses around the images it tried, and the real
    // time-outs.
    uint32_t FloorMs() const;
    void OpenFlashPage();

    const FaultRow& row_ = GetParam();
    std::string stateDir_;
    std::map<uint32_t, std::string> oldMd5_;
    std::map<uint32_t, std::string> newMd5_;
    // The in-process emulator's log or the child emulator's output; before the child, which
    // feeds it until it is reaped.
    LineWatch watch_;
    ChildProcess emulatorProcess_;
    LineWatch holderWatch_;
    ChildProcess holder_;
    RowOutcome outcome_;
};

}  // namespace qx::test::e2e
