/*
 * Moves and resizes several layers of a screen. Each item is read over a copy of the stored layer,
 * replacing window, restore rectangle and status, and is then written back through the layer
 * store. One successful store is enough to send the layers, push ids and list, and save.
 */
#include "module/og/layer/CHostToArmFrame102710.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame102710> s_register("CHostToArmFrame102710");

// The last field read, the restore height, starts at 48 and takes four bytes, hence 52.
constexpr std::size_t kItemLength = 52;
}  // namespace

CHostToArmFrame102710::CHostToArmFrame102710(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102710::localProcess()
{
    using namespace LayerCommand;
    dumpPayload();
    const SListHeader header = readListHeader(*this);
    spdlog::info("{}: SSetOGLayerSiszeData groupIdx={}, isLayerIdx={}, subblockLen={},layerCnt={}", getClassName(),
                 header.groupIdx.getValue(), header.isLayerIdx, header.subblockLen, header.layerCnt);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(header.groupIdx);
    if (screen == nullptr) {
        return {};
    }
    COutputGroupLayer& layers = *screen->getLayer();

    bool changed = false;
    const uint32_t count = itemCount(*this, header, "CHostToArmFrame102710");
    for (uint32_t i = 0; i < count; ++i) {
        const Bytes item = copiedItem(*this, header, i, kItemLength);
        const uint32_t id = layerIdOf(layers, header.isLayerIdx != 0, u32(item, 0));
        // Source, flag and aspect ratio are not part of this item, so they have to come from the
        // stored record.
        SOGLayerInfoData layer = storedOrBlank(layers, id);
        layer.status = item[8];
        // Positions are signed and may lie left of or above the origin: FFFFFFF6 hex reads as -10.
        // Sizes stay unsigned.
        layer.x = static_cast<int32_t>(u32(item, 12));
        layer.y = static_cast<int32_t>(u32(item, 16));
        layer.width = u32(item, 20);
        layer.height = u32(item, 24);
        // The restore rectangle starts at 36; bytes 28 to 35 are not read.
        layer.restoreX = static_cast<int32_t>(u32(item, 36));
        layer.restoreY = static_cast<int32_t>(u32(item, 40));
        layer.restoreWidth = u32(item, 44);
        layer.restoreHeight = u32(item, 48);
        spdlog::info("layerId={}, x={}, y={}, width={}, height={}", id, layer.x, layer.y, layer.width, layer.height);
        // The store call comes first so that an earlier success cannot short-circuit it away.
        changed = layers.SetOGLayer(id, layer) || changed;
    }
    if (!changed) {
        return {};
    }
    sendKinds(screen, {ogLayer});
    pushLayerIdsAndList(*this, header.groupIdx);
    saveLayers(*screen);
    return {};
}
