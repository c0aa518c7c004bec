#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <string>

// Device-wide settings of the basic data: serial-line parameters, input bindings and two switches
// of the miscellaneous flags. None answers directly.

// Serial-line parameters into the in-memory table: line at byte 0, u16 at 4, bytes 7, 6, 8.
class CHostToArmFrame006200 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 9;
    explicit CHostToArmFrame006200(std::string className = "CHostToArmFrame006200");
    ~CHostToArmFrame006200() override;
    FrameList localProcess() override;
};

// Deletes the input binding of byte 0; push 0x0082 and a save.
class CHostToArmFrame006602 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 1;
    explicit CHostToArmFrame006602(std::string className = "CHostToArmFrame006602");
    ~CHostToArmFrame006602() override;
    FrameList localProcess() override;
};

// Geometry and inputs of the input binding of byte 0: input count at byte 1, sizes, rows and
// columns from byte 7, 24-byte inputs from byte 27; push 0x007a and a save for a known binding.
class CHostToArmFrame006603 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 27;
    explicit CHostToArmFrame006603(std::string className = "CHostToArmFrame006603");
    ~CHostToArmFrame006603() override;
    FrameList localProcess() override;
};

// Constant brightness under colour-temperature changes (flag bit 4) from byte 0.
class CHostToArmFrame006b01 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame006b01(std::string className = "CHostToArmFrame006b01");
    ~CHostToArmFrame006b01() override;
    FrameList localProcess() override;
};

// Simple EDID (flag bit 5) from byte 0.
class CHostToArmFrame006b02 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame006b02(std::string className = "CHostToArmFrame006b02");
    ~CHostToArmFrame006b02() override;
    FrameList localProcess() override;
};

// Commands accepted without any effect, log or answer.
class CHostToArmFrame006000 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006000(std::string className = "CHostToArmFrame006000");
    ~CHostToArmFrame006000() override;
    FrameList localProcess() override;
};
class CHostToArmFrame006100 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006100(std::string className = "CHostToArmFrame006100");
    ~CHostToArmFrame006100() override;
    FrameList localProcess() override;
};
class CHostToArmFrame006601 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006601(std::string className = "CHostToArmFrame006601");
    ~CHostToArmFrame006601() override;
    FrameList localProcess() override;
};
class CHostToArmFrame006604 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006604(std::string className = "CHostToArmFrame006604");
    ~CHostToArmFrame006604() override;
    FrameList localProcess() override;
};
class CHostToArmFrame006605 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006605(std::string className = "CHostToArmFrame006605");
    ~CHostToArmFrame006605() override;
    FrameList localProcess() override;
};
class CHostToArmFrame006606 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame006606(std::string className = "CHostToArmFrame006606");
    ~CHostToArmFrame006606() override;
    FrameList localProcess() override;
};
