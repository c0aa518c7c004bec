#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame0b.h"

#include <cstddef>
#include <string>

// Commands on the ports of the output cards: the brightness of a video output port, the area of a
// net port in its screen, the receiving-card layouts behind net ports and the disabling of output
// ports. A net port is named by its device-wide index (u16).

// Brightness (u16 at byte 6) of one port of a video output card, addressed as an input source
// is; the card's brightness frame, push 0x0094 and a deferred save of the card follow a change.
class CHostToArmFrame0b0200 : public CHostToArmFrame0b {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame0b0200(std::string className = "CHostToArmFrame0b0200");
    ~CHostToArmFrame0b0200() override;
    FrameList localProcess() override;
};

// Area of one net port in its screen: i32 x, y, u32 width, height from byte 2. On a change of a
// port that serves a live screen, that screen's area frames, pushes 0x0031 and 0x0035, a save.
class CHostToArmFrame0b3000 : public CHostToArmFrame0b {
public:
    static constexpr std::size_t kPayloadLength = 18;
    explicit CHostToArmFrame0b3000(std::string className = "CHostToArmFrame0b3000");
    ~CHostToArmFrame0b3000() override;
    FrameList localProcess() override;
};

// Receiving-card layout of one net port: flags, layout byte, u16 count n at byte 5 and n 10-byte
// records from byte 10. Answers 0; 10 for an unknown port or a layout the port cannot hold (more
// than 128 cards), 258 without the device model.
class CHostToArmFrame0b3300 : public CHostToArmFrame0b {
public:
    static constexpr std::size_t kPayloadLength = 10;
    explicit CHostToArmFrame0b3300(std::string className = "CHostToArmFrame0b3300");
    ~CHostToArmFrame0b3300() override;
    FrameList localProcess() override;
};

// Layouts of several net ports in 16-byte slots: a 32-byte head (block count, record length), then
// per port a header slot and its record slots. Sent as one parallel frame, the cards saved once.
class CHostToArmFrame0b3301 : public CHostToArmFrame0b {
public:
    static constexpr std::size_t kPayloadLength = 32;
    explicit CHostToArmFrame0b3301(std::string className = "CHostToArmFrame0b3301");
    ~CHostToArmFrame0b3301() override;
    FrameList localProcess() override;
};

// Disable value of every output port; sent when the device's all-ports switch changed.
class CHostToArmFrame0b3401 : public CHostToArmFrame0b {
public:
    static constexpr std::size_t kPayloadLength = 1;
    explicit CHostToArmFrame0b3401(std::string className = "CHostToArmFrame0b3401");
    ~CHostToArmFrame0b3401() override;
    FrameList localProcess() override;
};

// Disable value of one net port; sent when it changed.
class CHostToArmFrame0b3402 : public CHostToArmFrame0b {
public:
    static constexpr std::size_t kPayloadLength = 3;
    explicit CHostToArmFrame0b3402(std::string className = "CHostToArmFrame0b3402");
    ~CHostToArmFrame0b3402() override;
    FrameList localProcess() override;
};

// Disable values of net ports 0 to N-1 from a bitmap sized by the product; missing ports are
// skipped, the state sent once when any port changed.
class CHostToArmFrame0b3403 : public CHostToArmFrame0b {
public:
    static constexpr std::size_t kPayloadLength = 2;
    explicit CHostToArmFrame0b3403(std::string className = "CHostToArmFrame0b3403");
    ~CHostToArmFrame0b3403() override;
    FrameList localProcess() override;
};

// Commands accepted without any effect, log or answer.
class CHostToArmFrame0b0100 : public CHostToArmFrame0b {
public:
    explicit CHostToArmFrame0b0100(std::string className = "CHostToArmFrame0b0100");
    ~CHostToArmFrame0b0100() override;
    FrameList localProcess() override;
};
class CHostToArmFrame0b3200 : public CHostToArmFrame0b {
public:
    explicit CHostToArmFrame0b3200(std::string className = "CHostToArmFrame0b3200");
    ~CHostToArmFrame0b3200() override;
    FrameList localProcess() override;
};
class CHostToArmFrame0b3601 : public CHostToArmFrame0b {
public:
    explicit CHostToArmFrame0b3601(std::string className = "CHostToArmFrame0b3601");
    ~CHostToArmFrame0b3601() override;
    FrameList localProcess() override;
};
class CHostToArmFrame0b3602 : public CHostToArmFrame0b {
public:
    explicit CHostToArmFrame0b3602(std::string className = "CHostToArmFrame0b3602");
    ~CHostToArmFrame0b3602() override;
    FrameList localProcess() override;
};
class CHostToArmFrame0b3701 : public CHostToArmFrame0b {
public:
    explicit CHostToArmFrame0b3701(std::string className = "CHostToArmFrame0b3701");
    ~CHostToArmFrame0b3701() override;
    FrameList localProcess() override;
};
class CHostToArmFrame0b3702 : public CHostToArmFrame0b {
public:
    explicit CHostToArmFrame0b3702(std::string className = "CHostToArmFrame0b3702");
    ~CHostToArmFrame0b3702() override;
    FrameList localProcess() override;
};
class CHostToArmFrame0bce00 : public CHostToArmFrame0b {
public:
    explicit CHostToArmFrame0bce00(std::string className = "CHostToArmFrame0bce00");
    ~CHostToArmFrame0bce00() override;
    FrameList localProcess() override;
};
class CHostToArmFrame0bed00 : public CHostToArmFrame0b {
public:
    explicit CHostToArmFrame0bed00(std::string className = "CHostToArmFrame0bed00");
    ~CHostToArmFrame0bed00() override;
    FrameList localProcess() override;
};
