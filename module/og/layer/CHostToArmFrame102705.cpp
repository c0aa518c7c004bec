/*
 * Overwrites several layers of a screen with full items from a host. Each item is laid over the
 * stored layer, its validity bit is set from whether the source is there now, camera sources are
 * resolved, and the result goes back to the layer store under the resolved id. If at least one
 * store succeeds, the change is sent, the layer list pushed and the layers saved; the time taken
 * is logged.
 */
#include "module/og/layer/CHostToArmFrame102705.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame102705> s_register("CHostToArmFrame102705");

// Whether the input card and port the layer names are there now. A source that is not an input
// port (a camera, a joint of cameras) is taken as usable: the validity pass after the store
// decides.
bool sourcePresent(const tagSOGLayerVideo& video)
{
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(
        video.boardSlot, static_cast<ESubBoardID>(video.boardType), 1);
    // Both the card and the port must exist; a card without the named port falls through to the
    // source type check.
    if (card != nullptr && card->getPortSimulator<CInputPortSimulator*>(video.videoIdx) != nullptr) {
        return true;
    }
    // Type 0 has no other way to be present, so a missing card or port makes it invalid here.
    return video.sourceType != 0;
}
}  // namespace

CHostToArmFrame102705::CHostToArmFrame102705(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102705::localProcess()
{
    using namespace LayerCommand;
    dumpPayload();
    const SListHeader header = readListHeader(*this);
    spdlog::info("{}: SSetOGLayerHeader groupIdx={}, isLayerIdx={}, subblockLen={},layerCnt={}", getClassName(),
                 header.groupIdx.getValue(), header.isLayerIdx, header.subblockLen, header.layerCnt);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(header.groupIdx);
    if (screen == nullptr) {
        return {};
    }
    const auto start = std::chrono::system_clock::now();
    COutputGroupLayer& layers = *screen->getLayer();

    bool changed = false;
    const uint32_t count = itemCount(*this, header, "CHostToArmFrame102705");
    for (uint32_t i = 0; i < count; ++i) {
        const Bytes item = copiedItem(*this, header, i, kFullItemLength);
        const uint32_t field = u32(item, 0);
        const uint32_t id = layerIdOf(layers, header.isLayerIdx != 0, field);
        // Starting from the stored record keeps the fields that a full item does not carry.
        SOGLayerInfoData layer = storedOrBlank(layers, id);
        applyFullItem(item, layer);
        // Done after applyFullItem, so this check and not the host's flag decides the validity
        // bit.
        if (sourcePresent(layer.OGLayerVideo)) {
            layer.flag = static_cast<uint8_t>(layer.flag | SOGLayerInfoData::kFlagValid);
        } else {
            layer.flag = static_cast<uint8_t>(layer.flag & ~SOGLayerInfoData::kFlagValid);
        }
        if (layer.OGLayerVideo.sourceType == kIpCameraSource) {
            resolveIpCamera(layer.OGLayerVideo);
        }
        // The item may have named the layer by position. If position 2 holds the layer with id 7,
        // the record must carry 7, not 2.
        layer.OGLayerVideo.id = id;
        // Source and flag are logged from the raw item, so they show what the host sent and not
        // the resolved source or adjusted flag.
        spdlog::info(
            "SSetOGMultLayersData: layerId{} pSetLayer->layerId{} slot=0x{:x}, boardType=0x{:x}, "
            "videType=0x{:x}, videoIdx={}, x={}, y={}, width={}, height={}, flag={}",
            id, field, u16(item, 44), item[46], item[48], item[49], layer.x, layer.y, layer.width, layer.height,
            item[60]);
        // SetOGLayer stands on the left so that it runs for each item; with changed first, the ||
        // would skip the stores after the first success.
        changed = layers.SetOGLayer(id, layer) || changed;
    }
    if (!changed) {
        return {};
    }
    sendKinds(screen, {ogLayer, ogColorGamut});
    pushLayerList(*this, header.groupIdx);
    saveLayers(*screen);
    spdlog::info(
        "CHostToArmFrame102705 cost {} ms",
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - start).count());
    return {};
}
