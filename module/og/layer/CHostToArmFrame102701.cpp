/*
 * Adds the layers sent by a host to one screen. localProcess reads the list header, finds the
 * screen, and turns each item into a fresh layer record that it hands to the screen's layer store.
 * When at least one layer was stored, the change is published, pushed to the hosts, sent on and
 * saved; otherwise the command ends without a trace beyond the log.
 */
#include "module/og/layer/CHostToArmFrame102701.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame102701> s_register("CHostToArmFrame102701");

// Flag bits stripped from what the host sends, so a host cannot set the camera state of a new
// layer.
constexpr uint8_t kIpcStateBits = SOGLayerInfoData::kFlagIpcMatched | SOGLayerInfoData::kFlagIpcDecodes;
}  // namespace

CHostToArmFrame102701::CHostToArmFrame102701(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102701::localProcess()
{
    using namespace LayerCommand;
    spdlog::info("CHostToArmFrame102701");
    dumpPayload();
    const SListHeader header = readListHeader(*this);
    spdlog::info("{}: SAddOGLayerHeader groupIdx={}, isLayerIdx={}, subblockLen={},layerCnt={}", getClassName(),
                 header.groupIdx.getValue(), header.isLayerIdx, header.subblockLen, header.layerCnt);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(header.groupIdx);
    if (screen == nullptr) {
        return {};
    }
    COutputGroupLayer& layers = *screen->getLayer();

    bool added = false;
    bool ipCameraAdded = false;
    const uint32_t count = itemCount(*this, header, "CHostToArmFrame102701");
    for (uint32_t i = 0; i < count; ++i) {
        // A new record per item, so nothing carries over from the previous layer and whatever the
        // item does not cover keeps its default.
        SOGLayerInfoData layer;
        applyFullItem(copiedItem(*this, header, i, kFullItemLength), layer);
        // Kept for the log, because the flag in the record is rewritten next.
        const uint8_t hostFlag = layer.flag;
        // The camera state bits are the program's own; the validity bit is worked out again once
        // the layer is stored.
        layer.flag = static_cast<uint8_t>((layer.flag & ~kIpcStateBits) | SOGLayerInfoData::kFlagValid);
        const tagSOGLayerVideo& video = layer.OGLayerVideo;
        spdlog::info(
            "CHostToArmFrame102701 slot=0x{:x}, boardType=0x{:x}, videType=0x{:x}, videoIdx={}, x={}, y={}, "
            "width={}, height={}, flag={}, status={} ipcId={} sourceType={} layerId:{}",
            video.boardSlot, video.boardType, video.videoType, video.videoIdx, layer.x, layer.y, layer.width,
            layer.height, hostFlag, layer.status, video.ipcId, video.sourceType, video.id);
        if (video.sourceType == kIpCameraSource) {
            ipCameraAdded = true;
            // Has to run before AddLayer, so that the stored layer has the resolved camera source.
            resolveIpCamera(layer.OGLayerVideo);
        }
        // A refused layer does not stop the loop; the remaining items are still tried.
        if (layers.AddLayer(layer) != COutputGroupLayer::kInvalidId) {
            added = true;
        }
    }
    if (!added) {
        return {};
    }

    publishChange(header.groupIdx);
    // The same set goes to sendKinds and send3DStep; camera layers add the camera layout to it.
    Kinds kinds{ogLayer, ogColorGamut};
    if (ipCameraAdded) {
        kinds.insert(ipcLayerLayout);
    }
    pushLayerIdsAndList(*this, header.groupIdx);
    sendKinds(screen, kinds);
    saveLayers(*screen);
    send3DStep(*this, screen, kinds);
    return {};
}
