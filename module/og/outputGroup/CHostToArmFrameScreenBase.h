#pragma once

// The screen commands of the canvas calculation (0x1073/0x01), the box distribution (0x1073/0x02)
// and the seam (0x1074/0x00), and the commands of group 0x10 that are accepted without effect.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Payload: u8 screen id, u8 calculation (bit 0: the canvas is calculated automatically).
class CHostToArmFrame107301 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame107301(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u16 rows, u16 columns, u32 box width, u32 box height.
class CHostToArmFrame107302 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame107302(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 seam enable, u16 horizontal and u16 vertical spacing.
class CHostToArmFrame107400 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame107400(std::string className);
    FrameList localProcess() override;
};

// A command that hosts still send but that this device ignores: no log, no change, no answer.
class CHostToArmFrame10NoEffect : public CHostToArmFrame10 {
public:
    using CHostToArmFrame10::CHostToArmFrame10;
    FrameList localProcess() override { return {}; }
};

#define VORA_SCREEN_COMMAND_WITHOUT_EFFECT(Name)                    \
    class Name : public CHostToArmFrame10NoEffect {                 \
    public:                                                         \
        using CHostToArmFrame10NoEffect::CHostToArmFrame10NoEffect; \
    }

VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame100100);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame101900);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104001);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104002);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104004);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104005);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104007);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104008);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104101);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104102);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104103);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame104104);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame107200);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame107501);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame107502);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame10a600);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame10a701);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame10a702);
VORA_SCREEN_COMMAND_WITHOUT_EFFECT(CHostToArmFrame10a802);

#undef VORA_SCREEN_COMMAND_WITHOUT_EFFECT
