#pragma once

// The host commands of a screen's presets (save, overwrite, rename, move, delete, flag, load) and
// of its scene groups (create, delete, cyclic playback on and off, edit). They answer through
// pushes only; only a refused name length is answered, with status 10.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <cstdint>
#include <string>

#define VORA_PRESET_COMMAND(Name)                                                                 \
    class Name : public CHostToArmFrame10 {                                                       \
    public:                                                                                       \
        explicit Name(std::string className = #Name) : CHostToArmFrame10(std::move(className)) {} \
        ~Name() override = default;                                                               \
        FrameList localProcess() override;                                                        \
    }

// Presets.
VORA_PRESET_COMMAND(CHostToArmFrame100200);  // load by id
VORA_PRESET_COMMAND(CHostToArmFrame100300);  // rename, 64-byte name field
VORA_PRESET_COMMAND(CHostToArmFrame100400);  // delete one, or all (0xFFFF)
VORA_PRESET_COMMAND(CHostToArmFrame100500);  // set the load-colour-and-brightness flag
VORA_PRESET_COMMAND(CHostToArmFrame100601);  // logged only
VORA_PRESET_COMMAND(CHostToArmFrame100602);  // logged only
VORA_PRESET_COMMAND(CHostToArmFrame100603);  // logged only
VORA_PRESET_COMMAND(CHostToArmFrame100604);  // logged only
VORA_PRESET_COMMAND(CHostToArmFrame100701);  // save the current state, 64-byte name field
VORA_PRESET_COMMAND(CHostToArmFrame100702);  // move before or after another
VORA_PRESET_COMMAND(CHostToArmFrame100703);  // load by position
VORA_PRESET_COMMAND(CHostToArmFrame100704);  // delete several
VORA_PRESET_COMMAND(CHostToArmFrame100705);  // overwrite with the current state
VORA_PRESET_COMMAND(CHostToArmFrame100709);  // save the current state, counted name
VORA_PRESET_COMMAND(CHostToArmFrame100710);  // rename, counted name

// Replaces every preset by N copies of the current state. Payload: u8 screen, 7 reserved, u8 flag,
// 3 reserved, u32 count.
class CHostToArmFrame10070a : public CHostToArmFrame10 {
public:
    struct SSavePresetSceneMultiData {
        uint8_t screen = 0;
        uint8_t reserved1[7] = {};
        uint8_t loadColorAndBright = 0;
        uint8_t reserved2[3] = {};
        uint32_t count = 0;
    };
    static_assert(sizeof(SSavePresetSceneMultiData) == 16);

    explicit CHostToArmFrame10070a(std::string className = "CHostToArmFrame10070a")
        : CHostToArmFrame10(std::move(className))
    {
    }
    ~CHostToArmFrame10070a() override = default;
    FrameList localProcess() override;
};

// Scene groups.
VORA_PRESET_COMMAND(CHostToArmFrame100801);  // new group, 32-byte name field
VORA_PRESET_COMMAND(CHostToArmFrame100802);  // delete one, or all (0xFFFF)
VORA_PRESET_COMMAND(CHostToArmFrame100803);  // cyclic playback on or off
VORA_PRESET_COMMAND(CHostToArmFrame100804);  // set scenes by position
VORA_PRESET_COMMAND(CHostToArmFrame100805);  // rename, 32-byte name field
VORA_PRESET_COMMAND(CHostToArmFrame100806);  // replace the scene list
VORA_PRESET_COMMAND(CHostToArmFrame100807);  // rename, counted name
VORA_PRESET_COMMAND(CHostToArmFrame100808);  // new group, counted name

#undef VORA_PRESET_COMMAND
