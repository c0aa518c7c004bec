#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

#include <cstddef>
#include <string>

// Commands that change one video source, an input port named by the six-byte port address that
// opens every payload (u16 slot, board type, board index, video type, port index). A missing card,
// port or source changes nothing; a setter that reports no change stops the command. Only the
// length-prefixed name answers, and only to refuse a name longer than 2048 bytes.

// Name from a 64-byte field; saved at once, pushed as 0x0001 and 0x0026.
class CHostToArmFrame040100 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 70;
    explicit CHostToArmFrame040100(std::string className = "CHostToArmFrame040100");
    ~CHostToArmFrame040100() override;
    FrameList localProcess() override;
};

// Enable flag of the main clip (clip 0); its screens' layers are sent, 0x0003 pushed, the card
// saved after a quiet second.
class CHostToArmFrame040200 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 7;
    explicit CHostToArmFrame040200(std::string className = "CHostToArmFrame040200");
    ~CHostToArmFrame040200() override;
    FrameList localProcess() override;
};

// Rectangle of the main clip (the input window), u16 x, y, width, height; as 0x0402.
class CHostToArmFrame040300 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 14;
    explicit CHostToArmFrame040300(std::string className = "CHostToArmFrame040300");
    ~CHostToArmFrame040300() override;
    FrameList localProcess() override;
};

// Grey-range extension; the card's frame, an immediate save, push 0x0002.
class CHostToArmFrame040600 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 7;
    explicit CHostToArmFrame040600(std::string className = "CHostToArmFrame040600");
    ~CHostToArmFrame040600() override;
    FrameList localProcess() override;
};

// Colour-depth mode and flag: the setter always reports a change, so the port's bit-width frame,
// push 0x0002 and a deferred save follow every request.
class CHostToArmFrame040800 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame040800(std::string className = "CHostToArmFrame040800");
    ~CHostToArmFrame040800() override;
    FrameList localProcess() override;
};

// Name with a u32 length (at most 2048 bytes) at byte 6 and the text from byte 10; as 0x0401.
class CHostToArmFrame040900 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 10;
    explicit CHostToArmFrame040900(std::string className = "CHostToArmFrame040900");
    ~CHostToArmFrame040900() override;
    FrameList localProcess() override;
};

// Balance bytes bst, de, cov; the card's frame, push 0x0008, a deferred save.
class CHostToArmFrame044a00 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 9;
    explicit CHostToArmFrame044a00(std::string className = "CHostToArmFrame044a00");
    ~CHostToArmFrame044a00() override;
    FrameList localProcess() override;
};

// Commands accepted without any effect, log or answer.
class CHostToArmFrame040500 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame040500(std::string className = "CHostToArmFrame040500");
    ~CHostToArmFrame040500() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044b01 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044b01(std::string className = "CHostToArmFrame044b01");
    ~CHostToArmFrame044b01() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044b02 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044b02(std::string className = "CHostToArmFrame044b02");
    ~CHostToArmFrame044b02() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044b03 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044b03(std::string className = "CHostToArmFrame044b03");
    ~CHostToArmFrame044b03() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044b04 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044b04(std::string className = "CHostToArmFrame044b04");
    ~CHostToArmFrame044b04() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044c01 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044c01(std::string className = "CHostToArmFrame044c01");
    ~CHostToArmFrame044c01() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044c02 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044c02(std::string className = "CHostToArmFrame044c02");
    ~CHostToArmFrame044c02() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044c03 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044c03(std::string className = "CHostToArmFrame044c03");
    ~CHostToArmFrame044c03() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044c04 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044c04(std::string className = "CHostToArmFrame044c04");
    ~CHostToArmFrame044c04() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044c05 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044c05(std::string className = "CHostToArmFrame044c05");
    ~CHostToArmFrame044c05() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044d01 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044d01(std::string className = "CHostToArmFrame044d01");
    ~CHostToArmFrame044d01() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044d02 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044d02(std::string className = "CHostToArmFrame044d02");
    ~CHostToArmFrame044d02() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044d03 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044d03(std::string className = "CHostToArmFrame044d03");
    ~CHostToArmFrame044d03() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044d04 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044d04(std::string className = "CHostToArmFrame044d04");
    ~CHostToArmFrame044d04() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044d05 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044d05(std::string className = "CHostToArmFrame044d05");
    ~CHostToArmFrame044d05() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044d06 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044d06(std::string className = "CHostToArmFrame044d06");
    ~CHostToArmFrame044d06() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044e00 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044e00(std::string className = "CHostToArmFrame044e00");
    ~CHostToArmFrame044e00() override;
    FrameList localProcess() override;
};
class CHostToArmFrame044f00 : public CHostToArmFrame04 {
public:
    explicit CHostToArmFrame044f00(std::string className = "CHostToArmFrame044f00");
    ~CHostToArmFrame044f00() override;
    FrameList localProcess() override;
};
