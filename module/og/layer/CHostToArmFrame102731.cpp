/*
 * Repoints one layer, picked by its place in the screen's layer order, to a given port of the
 * input card in a given slot. The payload is decoded, then screen, position, card and port are
 * looked up in turn, and the first that fails ends the command with no layer changed. The layer's
 * present source serves as the template, so fields that the command doesn't carry start from their
 * old values. A real change reaches the card and the hosts; the list push and the save follow in
 * either case.
 */
#include "module/og/layer/CHostToArmFrame102731.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame102731> s_register("CHostToArmFrame102731");

constexpr std::size_t kPayloadLength = 8;
constexpr uint8_t kJointSource = 2;
}  // namespace

CHostToArmFrame102731::CHostToArmFrame102731(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102731::localProcess()
{
    using namespace LayerCommand;
    if (getPayloadLen() < kPayloadLength) {
        spdlog::error("CHostToArmFrame102731 pheader == nullptr");
        return {};
    }
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    const SScreenGroupId id(payload[0]);
    // The payload is packed without padding: group at byte 0, position at 1 to 4, slot at 5 and 6,
    // port index at 7.
    const uint32_t position = u32(payload, 1);
    const uint16_t slot = u16(payload, 5);
    const uint8_t videoIdx = payload[7];
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame102731 pOutputGroup == nullptr");
        return {};
    }
    spdlog::info("CHostToArmFrame102731 pheader pOutputGroup{}", id.getValue());
    COutputGroupLayer& layers = *screen->getLayer();

    // A snapshot copy. The position is zero-based and must be below its size, so with three layers
    // 2 is the last one accepted. The id read from the same copy names the layer later, even if
    // the order changes meanwhile.
    const COutputGroupLayer::LayersWithId order = layers.getLayers();
    if (position >= order.size()) {
        spdlog::error("CHostToArmFrame102731 layerIdx:{} out of range, layer size:{}", position, order.size());
        return {};
    }
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(slot, 1);
    if (card == nullptr) {
        spdlog::error("CHostToArmFrame102731:{} pOutputGroup:{}, slot:{}", 1519, id.getValue(), slot);
        return {};
    }
    auto* port = card->getPortSimulator<CInputPortSimulator*>(videoIdx);
    if (port == nullptr) {
        spdlog::error("CHostToArmFrame102731:{} pOutputGroup:{}, slot:{}, videoIdx:{}", 1525, id.getValue(), slot,
                      videoIdx);
        return {};
    }

    tagSOGLayerVideo source = order[position].data.OGLayerVideo;
    source.boardSlot = card->GetSlot();
    source.boardType = static_cast<uint8_t>(card->GetBoardType());
    source.videoType = static_cast<uint8_t>(port->GetPortType());
    source.videoIdx = videoIdx;
    const uint32_t layerId = order[position].id;
    bool changed = false;
    if (source.sourceType == kIpCameraSource) {
        resolveIpCamera(source);
    }
    // The type tested here is the layer's own, since the payload has none; for other types changed
    // stays false.
    if (source.sourceType == 0 || source.sourceType == kIpCameraSource || source.sourceType == kJointSource) {
        changed = layers.SetOGLayerVideo(layerId, source, true);
    }
    if (changed) {
        CArmToFpgaFrame::setVideoPictureAdjust(source.boardSlot, static_cast<ESubBoardID>(source.boardType));
        publishChange(id);
        sendKinds(screen, {ipcLayerLayout, ogLayer});
    }
    pushLayerList(*this, id);
    saveLayers(*screen);
    return {};
}
