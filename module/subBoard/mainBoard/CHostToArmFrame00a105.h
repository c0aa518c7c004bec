#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <string>

// Upgrade done: the host says a main-board upgrade is over; the main board flushes the file
// systems and then resets its ARM chip or restarts the device. No payload, no answer.
class CHostToArmFrame00a105 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame00a105(std::string className);
    FrameList localProcess() override;
};
