#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "core/interface/SFrameWrapper.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <list>
#include <memory>

class COutputGroup;

// The frames that show a screen's picture display on its output cards: the parameter frame (where
// the picture lies, which part of it each card shows, its transparency, on or off) and the image
// packets (the prepared picture, row by row). Built only; the caller sends them.
class CArmToFpgaFrameOsdPic {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;

    static constexpr uint8_t kParamLink = 102;
    static constexpr uint8_t kCommandParam = 0x66;
    static constexpr uint8_t kCommandData = 0x65;
    static constexpr uint8_t kSubCommand = 0x02;
    static constexpr uint16_t kParamBody = 83;
    static constexpr uint32_t kCardParamIntervalUs = 500;
    static constexpr uint32_t kDataIntervalUs = 100;
    static constexpr uint32_t kPixelsPerPacket = 1026 / 3;

    // Per card among `boards`: one frame for each of its parameter chips, each followed by its
    // copies to the back board's chips. Nothing without a back board. `enable` 0 switches off.
    static FrameList setOsdPicParam_ex(const std::list<SBoard>& boards, uint8_t enable);
    // The picture of display `osd`, cropped and scaled as its settings say, for every card among
    // `boards` that shows a screen; each card receives the whole picture.
    static FrameList sendOsdImageData_ex(const std::list<SBoard>& boards, SOsdId osd);
    static FrameList sendOsdImageData_ex(const std::shared_ptr<COutputGroup>& screen, SOsdId osd);
};
