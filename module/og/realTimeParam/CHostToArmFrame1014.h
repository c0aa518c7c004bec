#pragma once

// The live correction commands of a screen: trimming (0x1014/0x00), crosshair (0x1015/0x00),
// camera correction (0x1016/0x00), none of them saved; and the batch (0x1017/0x00) that holds the
// screen's FPGA sends until it closes.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Payload: u8 screen id, u8 enable, u16 width, u16 height, back colour r g b, front colour r g b.
class CHostToArmFrame101400 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame101400(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 yValid, u16 y, u8 xValid, u16 x, u16 yStart, yEnd, xStart, xEnd.
class CHostToArmFrame101500 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame101500(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 first value, u16 position x, y, area x, y, width, height, 15 bytes.
class CHostToArmFrame101600 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame101600(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 batch start (not 0 opens, 0 closes and sends what was held).
class CHostToArmFrame101700 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame101700(std::string className);
    FrameList localProcess() override;
};
