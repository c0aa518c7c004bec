#pragma once

#include "core/interface/ESubBoardID.h"

#include <cstdint>
#include <list>
#include <memory>

struct SFrameWrapper;

// The FPGA frames (command 0xAD) that set up the audio hardware: interface delay (1) and volume
// (3), a connection's mix (4), an audio-card input pair (5), an output pair (6), a gather-module
// channel (7) and an output card's gather module (8) on the back board, and an input's audio on
// or off (11). Each builder returns the frames, prepared and not sent.
class AudioAFframeProcess {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    static constexpr uint8_t kCommand = 0xAD;

    static FrameList setAudioDataCmd1(uint16_t slot, uint8_t port, ESubBoardID boardType);
    static FrameList setAudioDataCmd3(uint16_t slot, uint8_t port, ESubBoardID boardType);
    static FrameList setAudioDataCmd4(uint16_t connId, bool on);
    static FrameList setAudioDataCmd5(uint16_t slot, uint8_t port, uint8_t srcType);
    static FrameList setAudioDataCmd6(uint16_t slot, uint8_t port, ESubBoardID boardType);
    // No frame for a module or channel above 3.
    static FrameList setAudioDataCmd7(uint16_t module, uint8_t channel, uint16_t inSlot, uint8_t srcIdx);
    // No frame for a module above 3 (255 included).
    static FrameList setAudioDataCmd8(uint16_t outSlot, uint16_t module);
    static FrameList setAudioDataCmd11(uint16_t slot, ESubBoardID boardType, uint8_t srcIdx, bool on);

    // The byte that names port `port` of a card of `boardType` in sub-commands 1, 3 and 4.
    static uint8_t interfaceCode(ESubBoardID boardType, uint8_t port);
    // The level of each input of a mix of `inputs` inputs.
    static uint8_t mixGain(std::size_t inputs);
    // The delay in units of 8 ns.
    static uint32_t delayUnits(uint32_t delayMs);
};
