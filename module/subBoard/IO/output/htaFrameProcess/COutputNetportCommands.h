#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame0b.h"

#include <cstddef>
#include <string>

// 0b3603: sets the fibre output mode of the addressed fibre cards, saves them, pushes their fibre-port
// and net-port answers and one fibre-mode answer, and sends the mode to the cards' FPGAs.
// Payload: u16 slot (0xFFFF every slot), u8 board type (0 with slot 0xFFFF: every fibre card;
// 0xFF: any type), u8 board index (logged), u8 mode.
class CHostToArmFrame0b3603 : public CHostToArmFrame0b {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame0b3603(std::string className = "CHostToArmFrame0b3603");
    FrameList localProcess() override;
};

// 0b3100: marks a net port, found by its device-wide number, as a backup port or clears the mark,
// sends the net ports' backup settings to the cards, pushes the port card's net-port answer and
// queues a save of that card. Payload: u16 device-wide number, u8 flags (bit 0 backup).
class CHostToArmFrame0b3100 : public CHostToArmFrame0b {
public:
    static constexpr std::size_t kPayloadLength = 3;
    explicit CHostToArmFrame0b3100(std::string className = "CHostToArmFrame0b3100");
    FrameList localProcess() override;
};
