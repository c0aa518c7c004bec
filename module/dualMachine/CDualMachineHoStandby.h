#pragma once

// Hot-standby role of this processor.
//
// Stand-in: the role commands and the hand-over are not built yet; a
// processor is not in a hot-standby pair (work mode 0).
class CDualMachineHoStandby {
public:
    int getWorkMode() const { return 0; }
};
