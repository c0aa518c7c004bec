#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame20.h"

#include <cstddef>
#include <string>

// Fan settings: the work mode of all fans of one fan-control board or of the back board.
// Payload: u16 slot, u8 board type, 5 spare bytes, u8 fan index (only 0xFF, all fans), 3 spare
// bytes, u8 work mode. The first board that takes the mode is saved, the fan answers 0x00F5 and
// 0x00F6 are pushed at once and the temperature override counts as seen.
class CHostToArmFrame200100 : public CHostToArmFrame20 {
public:
    static constexpr std::size_t kPayloadLength = 13;

    explicit CHostToArmFrame200100(std::string className);
    FrameList localProcess() override;
};
