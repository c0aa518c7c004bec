#pragma once

// The fade-in/fade-out commands of a screen (0x10b1/0x01 enable, 0x10b1/0x02 time) and the status
// notice 0x10b0/0x01, which is only logged.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Payload: u8 screen id, 19 unused, u8 status, 3 unused.
class CHostToArmFrame10b001 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10b001(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 enable.
class CHostToArmFrame10b101 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10b101(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u16 time.
class CHostToArmFrame10b102 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame10b102(std::string className);
    FrameList localProcess() override;
};
