#pragma once

// The screen commands that change a screen's base parameters: name (0x1070/0x00), EDID record
// (0x1071/0x00), zero-delay status (0x10a5/0x00) and layout connection (0x10aa/0x01). None answers
// the host; each pushes the screen's new state to the subscribed hosts.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Payload: u8 screen id, 64-byte name up to its first zero byte, in the request's text encoding.
class CHostToArmFrame107000 : public CHostToArmFrame10 {
public:
    static constexpr std::size_t kPayloadLength = 65;
    explicit CHostToArmFrame107000(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, 2 unused, u16 freq, width, height, flag, 2 unused, 256 EDID bytes.
class CHostToArmFrame107100 : public CHostToArmFrame10 {
public:
    static constexpr std::size_t kPayloadLength = 269;
    explicit CHostToArmFrame107100(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 zero-delay status.
class CHostToArmFrame10a500 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10a500(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 whose bit 0 switches the layout connection.
class CHostToArmFrame10aa01 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10aa01(std::string className);
    FrameList localProcess() override;
};
