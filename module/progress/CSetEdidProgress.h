#pragma once

#include "module/progress/CProcessBase.h"

// The long operation that follows a host's new input EDID: the card takes several seconds, so the
// hosts see a fixed twelve-second progress under work status 12, then the input EDID sizes and
// the device output EDID, and the parameters of the card that holds the port are saved. It sends
// nothing to the hardware itself. A second one while one runs is refused.
class CSetEdidProgress : public CProcessBase {
public:
    static constexpr unsigned kSeconds = 12;
    static constexpr uint16_t kStep = 800;

    using CProcessBase::CProcessBase;

    void updateProcessInfo() override;
};
