#pragma once

#include <cstdint>

// Board type of a card, as the FPGAs report it.
enum ESubBoardID : uint8_t {
    Board_Invalid = 0x00,
    Board_DVIx4In = 0x10,
    Board_HDMIx4In = 0x11,
    Board_3IN1In = 0x12,
    Board_12GSDIx4In = 0x13,
    Board_HDMI2p1 = 0x14,
    Board_DP1p4x4In = 0x15,
    Board_3GSDIx4In = 0x16,
    Board_DP1p4x2In = 0x17,
    Board_HDMIx2In = 0x1B,
    Board_12GSDIx2In = 0x1E,
    EBoard_DP1p2In = 0x1F,
    EBoard_VGAx4In = 0x20,
    EBoard_VGAx2_CVBSx2In = 0x21,
    EBoard_CVBSx4In = 0x22,
    EBoard_2IN1_AIn = 0x23,
    EBoard_IPx2In = 0x24,
    EBoard_HDMI2p0_AIn = 0x25,
    EBoard_DP1p2_AIn = 0x26,
    EBoard_12GSDIx2In = 0x27,
    Board_DP1p2HDMI2p0_IN = 0x32,
    Board_10GFiber = 0x80,
    Board_RJ45x8Netport = 0x82,
    Board_5GNetport = 0x83,
    Board_RJ45x20Netport = 0x84,
    Board_5GFiberx4 = 0x85,
    Board_10GFiberToNetx8Orx4 = 0x86,
    Board_10GFiberx4 = 0x8F,
    Board_DVIx4Out = 0xA0,
    Board_HDMIx4Out = 0xA1,
    Board_HDMI2p0Out = 0xB0,
    Board_PreViewOut = 0xC1,
    Board_Audio = 0xD0,
    Board_Main = 0xF0,
    Board_Back = 0xF1,
    Board_FrontPanel = 0xF8,
    Board_FanControl = 0xFB,
    Board_FrontLight = 0xFC,
    Board_broadcast = 0xFF,
};

// Key of one card: slot and board type, ordered by slot, then board type.
// (Added with the FPGA answer handlers, which collect IP-card reports per card.)
struct tagSBoardKey {
    uint16_t slot = 0;
    uint8_t boardType = 0;

    friend constexpr bool operator<(const tagSBoardKey& a, const tagSBoardKey& b)
    {
        return a.slot != b.slot ? a.slot < b.slot : a.boardType < b.boardType;
    }
    friend constexpr bool operator==(const tagSBoardKey& a, const tagSBoardKey& b)
    {
        return a.slot == b.slot && a.boardType == b.boardType;
    }
};
