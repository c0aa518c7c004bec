#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

// Command 0x0082/0x00: a TCP host declares what kind of peer it is and
// whether it wants pushed state. Payload byte 0 is the interface source,
// byte 4 bit 0 subscribes to pushes, bit 1 also asks for the pushes that
// connections of the same source (itself included) cause. No answer.
class CHostToArmFrame008200 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 5;
    static constexpr uint8_t kPreviewSource = 14;
    static constexpr uint8_t kPreviewModuleSource = 7;

    explicit CHostToArmFrame008200(std::string className);

    FrameList localProcess() override;
};
