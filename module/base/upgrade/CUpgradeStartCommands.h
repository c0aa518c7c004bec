#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <string>

// Host command 0x00A102: the chips to upgrade, in 6-byte records (slot, board type, -, chip type,
// same-type index). Starts the firmware upgrade of the device's package; nothing is answered, the
// hosts follow the upgrade through the 0x006D pushes.
class CHostToArmFrame00a102 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kRecordSize = 6;
    explicit CHostToArmFrame00a102(std::string className);
    FrameList localProcess() override;
};

// Host command 0x00A106: the same with 20-byte records, whose byte 6 is the chip entry's further
// type byte.
class CHostToArmFrame00a106 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kRecordSize = 20;
    explicit CHostToArmFrame00a106(std::string className);
    FrameList localProcess() override;
};
