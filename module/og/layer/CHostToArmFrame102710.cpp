#include "module/og/layer/CHostToArmFrame102710.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame102710> s_register("CHostToArmFrame102710");

constexpr std::size_t kItemLength = 52;
}  // namespace

CHostToArmFrame102710::CHostToArmFrame102710(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102710::localProcess()
{
    using namespace LayerCommand;
    dumpPayload();
    const auto [header, screen] = beginList(*this, "SSetOGLayerSiszeData");
    if (screen == nullptr) {
        return {};
    }
    const bool changed = changeEachLayer(*screen->getLayer(), header.isLayerIdx != 0,
                                         copiedItems(*this, header, kItemLength, "CHostToArmFrame102710"),
                                         [](const Bytes& item, uint32_t id, SOGLayerInfoData& layer) {
                                             layer.status = item[8];
                                             readRectangles(item, 12, 36, layer);
                                             spdlog::info("layerId={}, x={}, y={}, width={}, height={}", id, layer.x,
                                                          layer.y, layer.width, layer.height);
                                         });
    if (!changed) {
        return {};
    }
    sendKinds(screen, {ogLayer});
    pushLayerIdsAndList(*this, header.groupIdx);
    saveLayers(*screen);
    return {};
}
