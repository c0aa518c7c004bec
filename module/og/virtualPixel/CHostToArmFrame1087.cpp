#include "module/og/virtualPixel/CHostToArmFrame1087.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame108701> s_register108701("CHostToArmFrame108701");
CObjectFactory::Register1<CHostToArmFrame108702> s_register108702("CHostToArmFrame108702");

constexpr uint8_t kMaxStatus = 3;
constexpr uint8_t kMaxTraceMode = 1;

// A virtual-pixel change moves every area of the screen: layout, canvas, areas and the
// virtual-pixel frames go out again, in a set of the command's own.
void sendAndPush(const CHostToArmBaseFrame& command, const std::shared_ptr<COutputGroup>& screen)
{
    std::set<EFpgaParam> kinds{ogLayoutConnectionEnable, ogLayoutConnectionData, ogNetPortArea, ogCanvas,
                               ogFreqMultFrame,          ogVirtualPixel};
    screen->fitlerOutPosByScreenType(kinds);
    CHostToArmFrame10::SendParamToFpga(screen, kinds);
    ScreenCommand::pushForScreen<CUpload0057>(command, screen->getOutputGroupIdx());
}
}  // namespace

// ---- 0x1087/0x01 status and trace mode

CHostToArmFrame108701::CHostToArmFrame108701(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108701::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(9, 0);
    dumpFrame();
    const uint8_t status = payload[1];
    const uint8_t traceMode = payload[2];
    spdlog::info("{}:SSetOGVirtualPixelFuncStatus groupIdx={}, status={}, traceMode={}", getClassName(), payload[0],
                 status, traceMode);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr) {
        return {};
    }
    // Checked before anything is stored: a refused request must not leave the layout connection
    // switched by a status that never took effect.
    if (status > kMaxStatus || traceMode > kMaxTraceMode) {
        spdlog::error("{} groupIdx={}: status {} or trace mode {} out of range", getClassName(), payload[0], status,
                      traceMode);
        return {};
    }
    // Only a screen of the saved type has a virtual pixel; any other refuses the status.
    if (screen->GetOGScreenType() != OgScreenType_Saved) {
        spdlog::error("{} groupIdx={}: screen type {} has no virtual pixel", getClassName(), payload[0],
                      static_cast<unsigned>(screen->GetOGScreenType()));
        return {};
    }
    // The layout connection follows the status only when the virtual pixel takes it: a status that
    // changes nothing must not switch the flag unpushed and unsaved.
    if (!screen->getVirtualPixel()->SetVirtualPixelStatusAndMode(status, traceMode)) {
        return {};
    }
    screen->getBasePara()->EnableLayout(status);
    sendAndPush(*this, screen);
    SStoreParamItem({screen->getBasePara(), screen->getVirtualPixel()}, {}, false).activeSaveThread();
    spdlog::info("{}, ogVirtualPixel", "localProcess");
    return {};
}

// ---- 0x1087/0x02 offsets

CHostToArmFrame108702::CHostToArmFrame108702(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108702::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(9, 0);
    const uint8_t rowOffset = payload[1] & 0x01;
    const uint8_t colOffset = (payload[1] >> 1) & 0x01;
    dumpFrame();
    spdlog::info("{}:SSetOGVirtualPixelOffsetParam groupIdx={}, rowOffset={}, colOffset={}", getClassName(), payload[0],
                 rowOffset, colOffset);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr || !screen->getVirtualPixel()->SetVirtualPixelOffset(rowOffset, colOffset)) {
        return {};
    }
    sendAndPush(*this, screen);
    SStoreParamItem({screen->getVirtualPixel()}, {}, false).activeSaveThread();
    spdlog::info("{}, ogVirtualPixel", "localProcess");
    return {};
}
