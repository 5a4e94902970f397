#pragma once
// A master that does nothing, for tests of what every master shares
// (statistics ticks, the test control's bookkeeping).

#include "runtime/orvo_master.h"

namespace orvo::test {

class NullMaster : public IOrvoMaster {
public:
    void GeneralInterrogation() override {}
    void ClockSync() override {}
    void SelectControl(int32_t, int32_t) override {}
    void ExecuteControl() override {}
    void CancelControl() override {}
    void EndControlWait(ControlWaitEnd) override {}
    void Setpoint(int32_t, float) override {}
};

}  // namespace orvo::test
