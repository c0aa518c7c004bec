/*
 * Sets the aspect ratio and its keep flag on several layers. Unlike the commands that copy item by
 * item, it fetches the items as an array of fixed structs and checks the header against them
 * before touching a layer. Accepted items are laid over the stored layers, and one successful
 * store triggers the push and the save. No sendKinds call is made.
 */
#include "module/og/layer/CHostToArmFrame102713.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame102713> s_register("CHostToArmFrame102713");
}  // namespace

CHostToArmFrame102713::CHostToArmFrame102713(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102713::localProcess()
{
    using namespace LayerCommand;
    using H2A::OG::Layer::SSetAspectRatioData;
    dumpPayload();
    const SListHeader header = readListHeader(*this);
    spdlog::info("{}: SSetOGLayerAspectRatioData groupIdx={}, isLayerIdx={}, subblockLen={},layerCnt={}",
                 getClassName(), header.groupIdx.getValue(), header.isLayerIdx, header.subblockLen, header.layerCnt);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(header.groupIdx);
    if (screen == nullptr) {
        return {};
    }
    COutputGroupLayer& layers = *screen->getLayer();

    std::vector<SSetAspectRatioData> items = getArrDataBydataOffset<SSetAspectRatioData>(
        kListHeaderLength, exactItemPositions(*this, header, sizeof(SSetAspectRatioData)));
    // Comes before the loop, so a list with a wrong item length or missing items is dropped whole
    // instead of being applied in part.
    if (!exactItemsMatch(header, sizeof(SSetAspectRatioData), items.size())) {
        spdlog::error(
            "SSetOGLayerAspectRatioData: subDataLen != layers.size() * "
            "sizeof(H2A::OG::Layer::SSetAspectRatioData)");
        return {};
    }
    // Cut after the match check, which needs the full number of items. Beyond kMaxLayers the rest
    // is dropped with a warning and the command goes on.
    if (items.size() > kMaxLayers) {
        spdlog::warn("CHostToArmFrame102713 {} items claimed, the first {} read", items.size(), kMaxLayers);
        items.resize(kMaxLayers);
    }

    bool changed = false;
    for (const SSetAspectRatioData& item : items) {
        const uint32_t id = layerIdOf(layers, header.isLayerIdx != 0, u32(item.bytes, 0));
        const uint8_t ratio = item.bytes[8];
        SOGLayerInfoData layer = storedOrBlank(layers, id);
        // Just bit 0 of the ratio byte counts, and the layer's other flag bits are kept.
        layer.flag = static_cast<uint8_t>((layer.flag & ~SOGLayerInfoData::kFlagKeepAspectRatio) |
                                          ((ratio & 0x01) != 0 ? SOGLayerInfoData::kFlagKeepAspectRatio : 0));
        // Width and height are stored even when bit 0 is clear, so switching the flag off still
        // replaces the saved ratio.
        layer.aspectRatioWidth = u32(item.bytes, 12);
        layer.aspectRatioHeight = u32(item.bytes, 16);
        spdlog::info("SSetOGLayerAspectRatioData: layerId={}, ratio={}, w={}, h={}", id, ratio, layer.aspectRatioWidth,
                     layer.aspectRatioHeight);
        // The order of operands matters: SetOGLayer must run for each item, whatever changed
        // already holds.
        changed = layers.SetOGLayer(id, layer) || changed;
    }
    if (!changed) {
        return {};
    }
    pushLayerIdsAndList(*this, header.groupIdx);
    saveLayers(*screen);
    return {};
}
