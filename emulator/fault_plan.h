// The faults in force and when each fires. Not locked: its owner serialises the calls.
#pragma once
#include <cstdint>
#include <vector>

#include "emulator/fault.h"

namespace qx::emu {

class FaultPlan {
  public:
    void Add(const Fault& fault);
    void Clear();
    // Called each time step is reached (dataWrite: which data write of the image, for data
    // steps). True when a fault fires now; a fault added once is spent when it fires.
    bool Fires(FaultStep step, uint32_t dataWrite = 0);
    // The fault that fired last (what a fault does may depend on its fields).
    const Fault& LastFired() const { return lastFired_; }

  private:
    struct Active {
        Fault fault;
        uint32_t reached = 0;
        bool spent = false;
    };
    bool Matches(Active* active, uint32_t dataWrite);

    std::vector<Active> active_;
    Fault lastFired_;
};

}  // namespace qx::emu
