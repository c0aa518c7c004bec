#pragma once

#include "core/vprotocal/fta_frame/CFpgaToArmBaseFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct SFrameWrapper;

// Replies of the LED receiving cards, relayed by an output card (FPGA answer
// 0xee). Each goes to the host that last sent the receiving-card pass-through
// command, with the chip-local network-port index replaced by the port's
// device-wide index.
//
// Layout behind the FPGA header: port index on the chip at 21-22; byte 23 bit
// 0 marks that index valid, bits 1-2 equal to 01 mark a 64-byte reply; the
// reply starts at 16.
class CFpgaToArmFrameee : public CFpgaToArmBaseFrame {
public:
    static constexpr std::size_t kOffsetPortIdx = 21;
    static constexpr std::size_t kOffsetFlags = 23;
    static constexpr std::size_t kFixedReplyLength = 64;

    explicit CFpgaToArmFrameee(std::string className);
    ~CFpgaToArmFrameee() override;

    void setFrameWrapper(std::shared_ptr<SFrameWrapper> frame) override;
    FrameList process() override;
};
