/*
 * Deletes the listed layers of one screen. localProcess works in two passes: it first turns the
 * items into layer ids, then deletes by id while noting the input cards the layers used and
 * whether a camera was among them. Sends, pushes and the save follow even if no id matched a
 * stored layer, as there is no early return after the screen check.
 */
#include "module/og/layer/CHostToArmFrame102702.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <list>
#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame102702> s_register("CHostToArmFrame102702");

constexpr std::size_t kItemLength = 4;
}  // namespace

CHostToArmFrame102702::CHostToArmFrame102702(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102702::localProcess()
{
    using namespace LayerCommand;
    dumpPayload();
    const SListHeader header = readListHeader(*this);
    spdlog::info("{}: SDeleteOGLayerHeader groupIdx={}, isLayerIdx={}, subblockLen={},layerCnt={}", getClassName(),
                 header.groupIdx.getValue(), header.isLayerIdx, header.subblockLen, header.layerCnt);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(header.groupIdx);
    if (screen == nullptr) {
        return {};
    }
    COutputGroupLayer& layers = *screen->getLayer();

    // Every position names a layer of the order as it was before this command.
    std::vector<uint32_t> ids;
    const uint32_t count = itemCount(*this, header, "CHostToArmFrame102702");
    for (uint32_t i = 0; i < count; ++i) {
        // With the order A, B, C, positions 0 and 1 must delete A and B. Resolved one by one
        // between deletions, position 1 would already mean C.
        ids.push_back(layerIdOf(layers, header.isLayerIdx != 0, u32(copiedItem(*this, header, i, kItemLength), 0)));
    }

    std::list<SBoard> cards;
    bool ipCameraDeleted = false;
    for (const uint32_t id : ids) {
        SOGLayerInfoData layer;
        // The record has to be read before the deletion below, since it is the source for both the
        // card and the camera check.
        if (layers.GetOGLayerInfo(id, layer)) {
            const SBoard card{layer.OGLayerVideo.boardSlot, static_cast<ESubBoardID>(layer.OGLayerVideo.boardType)};
            // Several layers can show inputs of one card, so a card is listed once.
            if (std::find(cards.begin(), cards.end(), card) == cards.end()) {
                cards.push_back(card);
            }
            ipCameraDeleted = ipCameraDeleted || layer.OGLayerVideo.sourceType == kIpCameraSource;
        }
        layers.DeleteOGLayer(id);
        spdlog::info("SDeleteOGLayerData layeId={}", id);
    }

    Kinds kinds{ogLayer};
    // Losing a camera layer also affects the preview and camera layouts, so they join the kinds to
    // send.
    if (ipCameraDeleted) {
        kinds.insert({previewLayout, ipcLayerLayout});
    }
    sendKinds(screen, kinds);
    CArmToFpgaFrame::deleteInputVideo(cards);
    pushLayerIdsAndList(*this, header.groupIdx);
    saveLayers(*screen);
    send3DStep(*this, screen, kinds);
    return {};
}
