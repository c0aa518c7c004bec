#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <string>

// The device's output EDID: u16 frequency, width, height and flag from byte 3, the 256-byte EDID
// block from byte 13. A change goes to every screen's cards, is pushed as 0x006b and saved with the
// basic data after a quiet second.
class CHostToArmFrame006500 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 269;
    explicit CHostToArmFrame006500(std::string className = "CHostToArmFrame006500");
    ~CHostToArmFrame006500() override;
    FrameList localProcess() override;
};
