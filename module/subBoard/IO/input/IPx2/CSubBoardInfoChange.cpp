/*
 * Turns changes in the IP cards' camera decoding into layout updates for the screens. A call to
 * dealIpcStatusChange first builds a fresh picture from the camera list and the IP cards: one bit
 * mask per camera and one signal state per card slot, the latter taken from
 * getInputPortSignalConnectStatus on the card's port 0. When asked to send, it compares that
 * picture with the stored one and collects the FPGA parameters to send. The fresh picture then
 * replaces the stored one in either mode, so a comparison reaches back exactly to the previous
 * call.
 */
#include "module/subBoard/IO/input/IPx2/CSubBoardInfoChange.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/IPx2/CIpcCommandSupport.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <set>
#include <vector>

namespace {

constexpr uint8_t kSourceIpc = 1;

// A camera the store cannot find for this card counts as not decoding; info is read only after a
// successful lookup.
bool decodesOn(CIpcBoardData& store, const tagSBoardKey& card, uint16_t ipcId)
{
    tagSIpBoardEachIPCInfo info;
    return store.GetIpBoardIPCInfoById(card, ipcId, info) && info.decodeFlag != 0;
}

tagSBoardKey keyOf(CSubBoardSimulator& card)
{
    return tagSBoardKey{card.GetSlot(), static_cast<uint8_t>(card.GetBoardType())};
}

// The modulo keeps the shift inside 32 bits, since a larger shift is undefined. Index 33 therefore
// gives bit 1, the same as index 1.
uint32_t bitOf(CInputBoardSimulator& card)
{
    return 1U << (card.getBoardSetIdx() % 32);
}

}  // namespace

// A port without a board, or on a board that is not an IP input, answers from its video source. An
// IP card answers from its cameras instead: those of the joint in use in joint mode, otherwise
// those the screens' layers place on this card. One decoding camera is enough.
bool CSubBoardInfoChange::getInputPortSignalConnectStatus(CInputPortSimulator* port)
{
    if (port == nullptr) {
        return false;
    }
    CSubBoardSimulator* board = port->getBoard();
    if (board == nullptr || !CSubBoardSimulator::isIpInputBoard(board->GetBoardType())) {
        CVideoSource* source = port->getVideoSource();
        return source != nullptr && source->GetSignalInfo().hasSignal();
    }
    auto* card = dynamic_cast<CInputBoardIPx2Simulator*>(board);
    if (card == nullptr) {
        return false;
    }
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CIpcBoardData& store = hub->getIpcBoardData();
    const tagSBoardKey key = keyOf(*card);
    if (card->GetIpcDecodeMode() == CInputBoardIPx2Simulator::kDecodeJoints) {
        tagSVibIpcJointInfo joint;
        if (!card->getIpcJointListData()->GetVibCurrentIpcJointInfoInUse(joint)) {
            return false;
        }
        for (const tagSVibIpcJointEachIpcInfo& camera : joint.ipcs) {
            if (decodesOn(store, key, camera.ipcId)) {
                return true;
            }
        }
        return false;
    }
    COutputGroupManger* manager = hub->getOgManger();
    if (manager == nullptr) {
        return false;
    }
    // The loops visit all screens without an early exit, but once one camera is found the || skips
    // further store lookups.
    bool decoding = false;
    for (const auto& screen : manager->getVectorOutputGroup()) {
        std::vector<tagSOGIPCLayerLayoutHeader> cameras;
        screen->getLayer()->getIpc()->GetOGIPCLayerInfo(key, cameras);
        for (const tagSOGIPCLayerLayoutHeader& camera : cameras) {
            decoding = decoding || decodesOn(store, key, camera.ipcId);
        }
    }
    return decoding;
}

void CSubBoardInfoChange::dealIpcStatusChange(bool send)
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    CIpcBoardData& store = hub->getIpcBoardData();

    std::vector<uint16_t> ids;
    hub->getBasicData()->getIpcListData().GetVibIpcListID(ids);
    std::map<uint16_t, uint32_t> masks;
    // A camera listed for the first time gets 0 as its previous mask, so a card decoding it counts
    // as gained. The 0 in masks also matters: it keeps a listed camera that nobody decodes apart
    // from one that is not listed, which the comparison skips.
    for (uint16_t id : ids) {
        m_lastIpcStatusSlots.try_emplace(id, 0);
        masks[id] = 0;
    }
    std::map<uint16_t, uint8_t> signals;
    for (CInputBoardIPx2Simulator* card : device->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1)) {
        const tagSBoardKey key = keyOf(*card);
        for (uint16_t id : ids) {
            if (decodesOn(store, key, id)) {
                masks[id] |= bitOf(*card);
            }
        }
        m_lastSlotsIpcDecodeStatus.try_emplace(key.slot, 0);
        signals[key.slot] =
            getInputPortSignalConnectStatus(card->getPortSimulator<CInputPortSimulator*>(uint8_t{0})) ? 1 : 0;
    }

    // Being a set, it merges the needs of many windows, so one send at the end covers all screens.
    std::set<EFpgaParam> params;
    std::vector<std::shared_ptr<COutputGroup>> screens;
    if (COutputGroupManger* manager = hub->getOgManger()) {
        screens = manager->getVectorOutputGroup();
    }
    if (send) {
        for (const auto& [slot, state] : signals) {
            if (m_lastSlotsIpcDecodeStatus[slot] != state) {
                params.insert(previewLayout);
            }
        }
        // Set when a window's camera has lost its last decoding card. It stays set for the layers
        // and screens that follow, and from then on an unchanged mask no longer skips a layer.
        bool lossSeen = false;
        for (const auto& screen : screens) {
            for (const SOGLayerInfoData& layer : screen->getLayer()->GetOGLayersInfo()) {
                if (layer.OGLayerVideo.sourceType != kSourceIpc) {
                    continue;
                }
                const uint16_t id = layer.OGLayerVideo.ipcId;
                const auto current = masks.find(id);
                if (current == masks.end()) {
                    continue;
                }
                const uint32_t cur = current->second;
                const uint32_t last = m_lastIpcStatusSlots.try_emplace(id, 0).first->second;
                if (!lossSeen && cur == last) {
                    continue;
                }
                tagSVideoPortIdx port;
                if (screen->getLayer()->getIpc()->GetOGIPCLayerVideoPortInfo(id, port)) {
                    auto* card = device->getSubBoardSimulator<CInputBoardSimulator*>(
                        port.slot, static_cast<ESubBoardID>(port.boardType), 1);
                    if (card == nullptr) {
                        continue;
                    }
                    const uint32_t bit = bitOf(*card);
                    // The window sits on the card behind this bit. With last 01 and cur 10, a
                    // window on index 0 lost its card while another decodes the camera, so both
                    // layouts go out. With cur 11 the card still decodes and nothing moves; with
                    // cur 00 there is no card to move to, so the loss is only noted.
                    if ((last & bit) != 0) {
                        if ((cur & bit) != 0) {
                            continue;
                        }
                        if (cur == 0) {
                            lossSeen = true;
                            continue;
                        }
                    } else if (cur == 0) {
                        continue;
                    }
                    params.insert({ipcLayerLayout, previewLayout});
                } else if ((lossSeen && cur != 0) || (cur & ~last) != 0) {
                    params.insert({ipcLayerLayout, previewLayout});
                }
            }
        }
    }
    // Must follow the comparison, which still reads the old maps. Replacing them whole also drops
    // cameras and slots that are gone.
    m_lastIpcStatusSlots = std::move(masks);
    m_lastSlotsIpcDecodeStatus = std::move(signals);
    if (send && !params.empty()) {
        IpcCommand::sendParams(params, screens);
    }
}
