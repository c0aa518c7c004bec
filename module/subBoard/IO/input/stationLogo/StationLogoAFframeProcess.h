#pragma once

#include "core/interface/ESubBoardID.h"
#include "core/interface/SFrameWrapper.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"

#include <cstdint>
#include <list>
#include <memory>

class CInputBoardSimulator;
class CInputPortSimulator;
class CVideoSource;

// The two frames that drive the logo keyer of an input card: the parameter frame (switch,
// rectangle, colours and transparencies of the logo of one port) and the data frame (the logo's
// pixels in packets of 1024 bytes). Every FPGA chip of the card gets the same frames; the caller
// brackets them with the batch frames and sends them.
class StationLogoAFframeProcess {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;

    static constexpr uint8_t kCommandParam = 0x66;
    static constexpr uint8_t kCommandData = 0x65;
    static constexpr uint8_t kSubCommand = 0x04;
    static constexpr uint16_t kParamBodyLength = 83;
    static constexpr uint16_t kDataBodyLength = 1062;
    static constexpr uint32_t kPacketPayload = 1024;
    static constexpr uint32_t kIntervalUs = 500;

    // One parameter frame per chip of the card; with `hideLogo` the switch byte is 0. Empty when
    // the card, the port or its source is missing.
    static FrameList setStationLogoParam(uint16_t slot, ESubBoardID boardType, uint8_t portIdx, EStationLogoType type,
                                         bool hideLogo);
    // The packets of `data` for every chip of the card, counted from 0 per chip; none for an empty buffer.
    static FrameList setStationLogoData(uint16_t slot, ESubBoardID boardType, uint8_t portIdx, const uint8_t* data,
                                        uint32_t length, EStationLogoType type);

    // ((V & 0xFFF) << 3) | 3 with V = (100 - opacity) x 1023 / 100, truncated.
    static uint16_t transparencyWord(uint8_t opacity);

    // The input card of the slot (as the hosts or as the FPGAs count it) and board type, and its
    // port with that index and the port's source; false when one of them is missing.
    static bool findSource(uint16_t slot, ESubBoardID boardType, uint8_t portIdx, CInputBoardSimulator*& card,
                           CInputPortSimulator*& port, CVideoSource*& source);
};
