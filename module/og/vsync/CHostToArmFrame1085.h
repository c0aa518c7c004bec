#pragma once

// The vsync commands of a screen: vsync kind (0x1085/0x01), source port (0x1085/0x02), frame
// interval (0x1085/0x03), phase (0x1085/0x04) and the Si5345 clock-chip configuration
// (0x1085/0x05). Video-port screens whose output cards hang on one clock chip share its clock, so
// the first two carry a change over to those screens.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Payload: u8 screen id, u8 vsync kind.
class CHostToArmFrame108501 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108501(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u16 slot, u8 board type, board index, video type, video index.
class CHostToArmFrame108502 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108502(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u32 frame rate in hundredths of a hertz.
class CHostToArmFrame108503 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108503(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u32 phase.
class CHostToArmFrame108504 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108504(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 mode (1: the register file named behind, else the stored tables again),
// 4 unused, u16 path length, the path. Answers the request with a status: 0 sent, 1 the file cannot
// be opened, 52 it is no complete register list, 0xFFFF no such screen or file.
class CHostToArmFrame108505 : public CHostToArmFrame10 {
public:
    static constexpr uint16_t kStatusUnreadable = 1;
    static constexpr uint16_t kStatusNotARegisterList = 52;
    static constexpr uint16_t kStatusMissing = 0xFFFF;

    explicit CHostToArmFrame108505(std::string className);
    FrameList localProcess() override;
};
