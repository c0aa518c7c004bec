/*
 * Sets or clears the lock bit of several layers and leaves the rest of their records alone. Items
 * pass through the same read, change and store steps as the other list commands. A lock goes to
 * the hosts and into the saved layers, but no sendKinds call is made for it.
 */
#include "module/og/layer/CHostToArmFrame102712.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame102712> s_register("CHostToArmFrame102712");

constexpr std::size_t kItemLength = 12;
}  // namespace

CHostToArmFrame102712::CHostToArmFrame102712(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102712::localProcess()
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
    COutputGroupLayer& layers = *screen->getLayer();

    bool changed = false;
    const uint32_t count = itemCount(*this, header, "CHostToArmFrame102712");
    for (uint32_t i = 0; i < count; ++i) {
        const Bytes item = copiedItem(*this, header, i, kItemLength);
        const uint32_t id = layerIdOf(layers, header.isLayerIdx != 0, u32(item, 0));
        const uint8_t bLock = item[8];
        SOGLayerInfoData layer = storedOrBlank(layers, id);
        // The bit is cleared first and set again from bit 0 of the lock byte, so the other flags
        // survive. A lock byte of 3 locks, while 2 unlocks.
        layer.flag = static_cast<uint8_t>((layer.flag & ~SOGLayerInfoData::kFlagLocked) |
                                          ((bLock & 0x01) != 0 ? SOGLayerInfoData::kFlagLocked : 0));
        spdlog::info("layerId={}, bLock={}", id, bLock);
        // Stores first, then combines, so later items are still stored after one has succeeded.
        changed = layers.SetOGLayer(id, layer) || changed;
    }
    // With no layer stored there is nothing new to push or save.
    if (!changed) {
        return {};
    }
    pushLayerIdsAndList(*this, header.groupIdx);
    saveLayers(*screen);
    return {};
}
