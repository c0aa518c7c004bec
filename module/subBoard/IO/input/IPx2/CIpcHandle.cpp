/*
 * Finds the IP cards and the screens that have to do with a camera, reading the live device state
 * on each call. The card look-up asks each card's joint list. The screen look-up walks the layers
 * bound for the FPGAs and, for a joint layer, goes back to the card the layer names and asks the
 * same kind of list.
 */
#include "module/subBoard/IO/input/IPx2/CIpcHandle.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"

namespace {
// Source types of a layer; a layer of another type shows no camera here.
constexpr uint8_t kSingleCamera = 1;
constexpr uint8_t kCameraJoint = 2;
}  // namespace

std::list<CInputBoardIPx2Simulator*> CIpcHandle::getInputBoardsByIpc(uint16_t ipcId) const
{
    std::list<CInputBoardIPx2Simulator*> cards;
    for (CInputBoardIPx2Simulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1)) {
        // A card in another decode mode is passed over even while its list still holds the camera.
        if (card->GetIpcDecodeMode() != CInputBoardIPx2Simulator::kDecodeJoints) {
            continue;
        }
        CIpcJointListData* joints = card->getIpcJointListData();
        // For kAnyIpc a configuration without cameras counts too.
        const bool serves = ipcId == kAnyIpc ? joints->GetVibIpcJointVectorCnt() != 0 : joints->FindIpcJoint(ipcId);
        if (serves) {
            cards.push_back(card);
        }
    }
    return cards;
}

std::vector<std::shared_ptr<COutputGroup>> CIpcHandle::getOutputGroupsByIpc(uint16_t ipcId) const
{
    std::vector<std::shared_ptr<COutputGroup>> found;
    // Without a hub of its own the handler uses the simulator's helper.
    CDeviceSimulatorHelper* hub =
        m_hub != nullptr ? m_hub : CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
    if (manager == nullptr) {
        return found;
    }
    for (const auto& screen : manager->getVectorOutputGroup()) {
        for (const SOGLayerInfoData& layer : screen->getLayer()->getLayersToFpga()) {
            const tagSOGLayerVideo& video = layer.OGLayerVideo;
            bool shows = false;
            if (video.sourceType == kSingleCamera) {
                // Id 0 matches no single-camera layer, though kAnyIpc counts such a layer.
                shows = ipcId == kAnyIpc || (video.ipcId != 0 && video.ipcId == ipcId);
            } else if (video.sourceType == kCameraJoint) {
                if (ipcId == kAnyIpc) {
                    shows = true;
                } else if (video.ipcConfigId != 0) {
                    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardIPx2Simulator*>(
                        video.boardSlot, static_cast<ESubBoardID>(video.boardType), 1);
                    // The configuration the layer names decides, whether or not the card has it in
                    // use.
                    shows = card != nullptr && card->GetIpcDecodeMode() == CInputBoardIPx2Simulator::kDecodeJoints &&
                            card->getIpcJointListData()->CheckVibIpcJointIpcIdValidity(video.ipcConfigId, ipcId);
                }
            }
            if (shows) {
                found.push_back(screen);
            }
        }
    }
    return found;
}
