#include "module/og/layer/CHostToArmFrame102712.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"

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
    const auto [header, screen] = beginList(*this, "SSetOGLayerHeader");
    if (screen == nullptr) {
        return {};
    }
    const bool changed = changeEachLayer(*screen->getLayer(), header.isLayerIdx != 0,
                                         copiedItems(*this, header, kItemLength, "CHostToArmFrame102712"),
                                         [](const Bytes& item, uint32_t id, SOGLayerInfoData& layer) {
                                             const uint8_t bLock = item[8];
                                             setFlagBit(layer, SOGLayerInfoData::kFlagLocked, bLock);
                                             spdlog::info("layerId={}, bLock={}", id, bLock);
                                         });
    if (!changed) {
        return {};
    }
    pushLayerIdsAndList(*this, header.groupIdx);
    saveLayers(*screen);
    return {};
}
