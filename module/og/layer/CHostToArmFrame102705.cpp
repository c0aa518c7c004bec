#include "module/og/layer/CHostToArmFrame102705.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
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
    if (card != nullptr && card->getPortSimulator<CInputPortSimulator*>(video.videoIdx) != nullptr) {
        return true;
    }
    return video.sourceType != 0;
}
}  // namespace

CHostToArmFrame102705::CHostToArmFrame102705(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102705::localProcess()
{
    using namespace LayerCommand;
    dumpPayload();
    const auto [header, screen] = beginList(*this, "SSetOGLayerHeader");
    if (screen == nullptr) {
        return {};
    }
    const auto start = std::chrono::system_clock::now();
    const bool changed =
        changeEachLayer(*screen->getLayer(), header.isLayerIdx != 0,
                        copiedItems(*this, header, kFullItemLength, "CHostToArmFrame102705"),
                        [](const Bytes& item, uint32_t id, SOGLayerInfoData& layer) {
                            applyFullItem(item, layer);
                            setFlagBit(layer, SOGLayerInfoData::kFlagValid, sourcePresent(layer.OGLayerVideo) ? 1 : 0);
                            if (layer.OGLayerVideo.sourceType == kIpCameraSource) {
                                resolveIpCamera(layer.OGLayerVideo);
                            }
                            layer.OGLayerVideo.id = id;
                            spdlog::info(
                                "SSetOGMultLayersData: layerId{} pSetLayer->layerId{} slot=0x{:x}, boardType=0x{:x}, "
                                "videType=0x{:x}, videoIdx={}, x={}, y={}, width={}, height={}, flag={}",
                                id, u32(item, 0), u16(item, 44), item[46], item[48], item[49], layer.x, layer.y,
                                layer.width, layer.height, item[60]);
                        });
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
