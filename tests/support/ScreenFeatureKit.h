#pragma once

// Screen features put into a state through their real setters or loaders, for the tests of the code
// that reads them (frame builders, answers, layers).
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace featurekit {

// 3D with the switch, source format and right-eye mode given, recomputed from the screen's layers
// and canvas (without layers, or with one, mode 0 puts the right eye right and 1 below).
inline void set3D(COutputGroup& screen, uint8_t enable, int32_t sourceFormat = 0, uint8_t rightEyeMode = 0)
{
    COutputGroup3D* threeD = screen.get3D();
    threeD->enable3D(enable);
    threeD->set3DSourceFormat(static_cast<EOG3DSourceFormat>(sourceFormat));
    tagSOG3DRightEyePos pos;
    pos.mode = rightEyeMode;
    threeD->set3DRightEyePos(pos);
    threeD->calculate3DParam();
}

// The virtual-pixel setting as its file gives it (the file is taken on any screen type).
inline void setVirtualPixel(COutputGroup& screen, uint8_t status, uint8_t flags)
{
    const auto bit = [flags](uint8_t mask) { return (flags & mask) != 0 ? 1 : 0; };
    const nlohmann::json file = {{"og_virtual_pixel",
                                  {{"og_virtual_pixel_status", status},
                                   {"og_virtual_pixel_traceMode", bit(tagSOGVirtualPixelInfo::kTraceMode)},
                                   {"og_virtual_pixel_colOffset", bit(tagSOGVirtualPixelInfo::kColumnOffset)},
                                   {"og_virtual_pixel_rowOffset", bit(tagSOGVirtualPixelInfo::kRowOffset)}}}};
    screen.getVirtualPixel()->loadParamFromJson(file);
}

// Every settable field of a packed real-time record through the setters (the pattern constants are
// fixed and stay).
inline void setRealTime(COutputGroup& screen, const tagSOGRealTimeParam::Packed& packed)
{
    const tagSOGRealTimeParam p = tagSOGRealTimeParam::fromBytes(packed);
    COutputGroupRealTimeParam* realTime = screen.getRealTimeParam();
    realTime->EnableScreen(p.enable);
    realTime->FreezeScreen(p.freeze);
    realTime->SetTestMode(p.testMode, p.measuringColorSpace);
    realTime->SetTestModeRGB(p.testRed, p.testGreen, p.testBlue);
    realTime->EnableTrimming(p.trimming);
    realTime->SetTrimmingCrosshair(p.trimming);
    realTime->SetCameraCorrect(p.camera);
}

// The screen split lines and the custom sets, replacing what the screen had.
inline void setSplitLines(COutputGroup& screen, const tagSOGSplitLineInfo& lines,
                          const std::vector<tagSCustomLayerSplitLineInfo>& sets)
{
    COutputGroupSplitLine* split = screen.getSplitLine();
    split->init();
    split->SetSplitLineInfo(lines);
    for (const tagSCustomLayerSplitLineInfo& set : sets) {
        split->NewCustomLayerSplitLineById(set.id);
        split->EnableCustomLayerSplitLine(set.id, set.show);
        split->SetCustomLayerSplitLinePos(set.id, COutputGroupSplitLine::kHorizontal, set.horizontal);
        split->SetCustomLayerSplitLinePos(set.id, COutputGroupSplitLine::kVertical, set.vertical);
    }
}

}  // namespace featurekit
