#include "module/og/layer/CHostToArmFrame102713.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"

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
    const auto [header, screen] = beginList(*this, "SSetOGLayerAspectRatioData");
    if (screen == nullptr) {
        return {};
    }

    std::vector<SSetAspectRatioData> items = getArrDataBydataOffset<SSetAspectRatioData>(
        kListHeaderLength, exactItemPositions(*this, header, sizeof(SSetAspectRatioData)));
    if (!exactItemsMatch(header, sizeof(SSetAspectRatioData), items.size())) {
        spdlog::error(
            "SSetOGLayerAspectRatioData: subDataLen != layers.size() * "
            "sizeof(H2A::OG::Layer::SSetAspectRatioData)");
        return {};
    }
    if (items.size() > kMaxLayers) {
        spdlog::warn("CHostToArmFrame102713 {} items claimed, the first {} read", items.size(), kMaxLayers);
        items.resize(kMaxLayers);
    }

    std::vector<Bytes> copies;
    for (const SSetAspectRatioData& item : items) {
        copies.emplace_back(item.bytes.begin(), item.bytes.end());
    }
    const bool changed =
        changeEachLayer(*screen->getLayer(), header.isLayerIdx != 0, copies,
                        [](const Bytes& item, uint32_t id, SOGLayerInfoData& layer) {
                            const uint8_t ratio = item[8];
                            setFlagBit(layer, SOGLayerInfoData::kFlagKeepAspectRatio, ratio);
                            layer.aspectRatioWidth = u32(item, 12);
                            layer.aspectRatioHeight = u32(item, 16);
                            spdlog::info("SSetOGLayerAspectRatioData: layerId={}, ratio={}, w={}, h={}", id, ratio,
                                         layer.aspectRatioWidth, layer.aspectRatioHeight);
                        });
    if (!changed) {
        return {};
    }
    pushLayerIdsAndList(*this, header.groupIdx);
    saveLayers(*screen);
    return {};
}
