// When injected faults fire: data steps by the data write's number, other steps by how many
// times the step has been reached.
#include "emulator/fault_plan.h"

namespace qx::emu {

void FaultPlan::Add(const Fault& fault) {
    active_.push_back({fault});
}

void FaultPlan::Clear() {
    active_.clear();
}

bool FaultPlan::Matches(Active* active, uint32_t dataWrite) {
    const Fault& fault = active->fault;
    if (IsDataStep(fault.step)) {
        return fault.nth == 0 || dataWrite == fault.nth;
    }
    uint32_t reached = ++active->reached;
    uint32_t nth = fault.nth == 0 ? 1 : fault.nth;
    return fault.mode == FaultMode::kAlways ? reached >= nth : reached == nth;
}

bool FaultPlan::Fires(FaultStep step, uint32_t dataWrite) {
    bool fired = false;
    for (Active& active : active_) {
        if (active.spent || active.fault.step != step || !Matches(&active, dataWrite)) {
            continue;
        }
        active.spent = active.fault.mode == FaultMode::kOnce;
        lastFired_ = active.fault;
        fired = true;
    }
    return fired;
}

}  // namespace qx::emu
