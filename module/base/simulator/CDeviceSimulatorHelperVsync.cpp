// The hub's part in the screens' vsync: recomputing it after each board-information burst and
// after the commands that can change it, taking the back board's measurements, and telling the
// FPGAs and the hosts about changed screens. Also the questions of the output cards that need both
// the screens and the input side: a layer's clip and a port's signal.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/vsync/CDetect0055.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"

#include <spdlog/spdlog.h>

namespace {
// One 0x0055 push for one screen.
constexpr uint8_t kSourceCamera = 1;
// These values are compared with a layer's source type; any other value is treated as a port on an
// input card.
constexpr uint8_t kSourceIpCard = 2;
// The picture of a joint that the card has not listed (joint 0 before any joint was set up).
constexpr uint32_t kDefaultJointWidth = 3840;
constexpr uint32_t kDefaultJointHeight = 2160;
constexpr uint32_t k3DOneSourceBothEyes = 1;

void pushVsyncOf(const COutputGroup& screen)
{
    auto push = std::make_shared<CUpload0055>("CUpload0055");
    push->setOutputGroups({screen.getOutputGroupIdx()});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}
}  // namespace

// Works in three stages: recompute every screen, hand the changed ones to the FPGAs in one call,
// then push each of them to the hosts. Nothing goes out until the whole pass is done, and a pass
// without changes sends nothing.
void CDeviceSimulatorHelper::DealVsyncChange()
{
    if (m_ogManger == nullptr) {
        return;
    }
    std::vector<std::shared_ptr<COutputGroup>> changed;
    for (const auto& screen : m_ogManger->getVectorOutputGroup()) {
        // CalCurrentVsync is called for its recalculation as well as its result, so the call must
        // be made for each screen and not stop at the first change.
        if (screen != nullptr && screen->getVsync()->CalCurrentVsync()) {
            changed.push_back(screen);
        }
    }
    if (changed.empty()) {
        return;
    }
    // Until the OSD has had its power-on parameters its frames would be sent twice.
    if (m_bOsdPowerOnDone.load() && m_armToFpgaFrame != nullptr) {
        std::set<EFpgaParam> params{ogOsd};
        m_armToFpgaFrame->SetParamToFpga(params, changed, false);
    }
    // A missing upload thread costs only the host push: by this point the FPGA parameters have
    // already been handed over.
    CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
    if (threads == nullptr || threads->getActiveUploadDataThread() == nullptr) {
        return;
    }
    for (const auto& screen : changed) {
        pushVsyncOf(*screen);
    }
}

// Picks each screen's entry by the screen's id, not by its position in the list. All paths return
// true, so the result does not tell the caller that a screen was skipped or that there was no
// screen manager.
bool CDeviceSimulatorHelper::DealVsyncChange(const BP_EXTBoardOgSyncInfo& info)
{
    if (m_ogManger == nullptr) {
        return true;
    }
    for (const auto& screen : m_ogManger->getVectorOutputGroup()) {
        if (screen == nullptr) {
            continue;
        }
        const uint8_t id = screen->getOutputGroupIdx().getValue();
        // Guards the index below. With an info of 4 entries, ids 0 to 3 would be used and id 4
        // logged and skipped, while the remaining screens still get their measurements.
        if (id >= info.size()) {
            spdlog::error("og {} : groupIdx out of range!!!", screen->getBasePara()->GetOGName());
            continue;
        }
        if (screen->getVsync()->updateBP_realEXTVsyncInfo(info[id])) {
            pushVsyncOf(*screen);
        }
    }
    return true;
}

// False covers both a source that cannot be reached and one whose connect bit is clear. The log
// tells them apart: 01 for a missing card or port, 02 for a port without a video source.
bool CDeviceSimulatorHelper::GetVibVideoSourceConnect(uint16_t slot, ESubBoardID boardType, uint8_t port)
{
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(slot, boardType, 1);
    auto* input = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(port) : nullptr;
    if (input == nullptr) {
        spdlog::error("{}, 01", "GetVibVideoSourceConnect");
        return false;
    }
    if (input->getVideoSource() == nullptr) {
        spdlog::error("{}, 02", "GetVibVideoSourceConnect");
        return false;
    }
    // Only bit 0 counts: flags of 0x03 give true, 0x02 gives false.
    return (input->getVideoSource()->GetSignalInfo().flags & 0x01) != 0;
}

// The first matching kind of source decides, in the order 3D, IP card, camera, input port. A
// failure inside one kind returns false and does not fall through to the next, so callers may use
// the clip only after true.
bool CDeviceSimulatorHelper::GetLayerVibVideoClipInfoToFpga(uint8_t screenId, uint8_t layer,
                                                            const tagSOGLayerVideo& layerVideo,
                                                            SVibVideoMultiClip& clip)
{
    static const char* const kName = "GetLayerVibVideoClipInfoToFpga";
    const std::shared_ptr<COutputGroup> screen =
        m_ogManger != nullptr ? m_ogManger->getOutputGroup(SScreenGroupId(screenId)) : nullptr;
    if (screen == nullptr) {
        spdlog::info("{}, 00", kName);
        return false;
    }
    COutputGroup3D* threeD = screen->get3D();
    if (threeD->is3DEnable() && threeD->get3DParamToFpga().layerMode == k3DOneSourceBothEyes) {
        return threeD->getSignalLayer3DClip(layer, clip);
    }
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    const auto boardType = static_cast<ESubBoardID>(layerVideo.boardType);
    if (layerVideo.sourceType == kSourceIpCard) {
        auto* card = device->getSubBoardSimulator<CInputBoardSimulator*>(layerVideo.boardSlot, boardType, 1);
        auto* ipCard = dynamic_cast<CInputBoardIPx2Simulator*>(card);
        // A null card comes out of the cast as a null ipCard, so the first test must stay in front
        // of the call through card.
        if (ipCard == nullptr || !CSubBoardSimulator::isIpInputBoard(card->GetBoardType())) {
            return false;
        }
        tagSVibIpcJointInfo joint;
        if (ipCard->getIpcJointListData()->GetVibIpcJointInfoByID(layerVideo.ipcConfigId, joint)) {
            clip.x = 0;
            clip.y = 0;
            clip.width = joint.totalWidth;
            clip.height = joint.totalHeight;
            return true;
        }
        // Reached only when the card does not list the joint. Id 0 then still gets 3840 by 2160
        // from the origin, while any other id fails.
        if (layerVideo.ipcConfigId == 0) {
            clip.x = 0;
            clip.y = 0;
            clip.width = kDefaultJointWidth;
            clip.height = kDefaultJointHeight;
            return true;
        }
        return false;
    }
    if (layerVideo.sourceType == kSourceCamera) {
        SOGIPCLayerRect rect;
        // A camera's rectangle comes from the screen's own layer layout, so no input card is
        // looked up here.
        if (!screen->getLayer()->getIpc()->GetOGIPCLayerLayoutInfo(layerVideo.ipcId, rect)) {
            return false;
        }
        clip.x = static_cast<int32_t>(rect.x);
        clip.y = static_cast<int32_t>(rect.y);
        clip.width = rect.width;
        clip.height = rect.height;
        return true;
    }
    auto* card = device->getSubBoardSimulator<CInputBoardSimulator*>(layerVideo.boardSlot, boardType, 1);
    auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(layerVideo.videoIdx) : nullptr;
    if (port == nullptr) {
        spdlog::info("{}, 01", kName);
        return false;
    }
    if (port->getVideoSource() == nullptr) {
        spdlog::info("{}, 02", kName);
        return false;
    }
    // An invalid port ends here without a log line, unlike the missing port and missing source
    // above.
    if (!port->getPortValid()) {
        return false;
    }
    if (port->getVideoSource()->getClipObj()->GetVideoMultiClipAutoScaleByClipId(layerVideo.clipId, clip)) {
        return true;
    }
    spdlog::error(
        "tarvik GetLayerVibVideoClipInfoToFpga layerVideo.clipId{} layerVideo.slot{} "
        "layerVideo.boardType{} layerVideo.videoIdx{} w{} h{}",
        layerVideo.clipId, layerVideo.boardSlot, layerVideo.boardType, layerVideo.videoIdx, clip.width, clip.height);
    return false;
}
