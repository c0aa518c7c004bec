/*
 * Moves one layer next to another in a screen's order. The payload has a header of its own layout
 * followed by two items: the reference layer, then the layer to move. Both are resolved to ids
 * before the order changes, and a refused move ends the command with nothing sent, pushed or
 * saved.
 */
#include "module/og/layer/CHostToArmFrame102704.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame102704> s_register("CHostToArmFrame102704");

constexpr uint8_t kMoveAfter = 1;
constexpr std::size_t kItemLength = 4;
}  // namespace

CHostToArmFrame102704::CHostToArmFrame102704(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102704::localProcess()
{
    using namespace LayerCommand;
    dumpPayload();
    // Read by hand because this header has a move operation at byte 8; the item length is at 12.
    const Bytes head = getDataCopiedVector(kListHeaderLength, 0);
    const SScreenGroupId id(head[0]);
    const uint8_t isLayerIdx = head[4];
    const uint8_t moveOp = head[8];
    const uint32_t subblockLen = u32(head, 12);
    spdlog::info("CHostToArmFrame102704 {}: SMoveOGLayerHeader groupIdx={}, isLayerIdx={}, moveOp={}, subblockLen={}",
                 getClassName(), id.getValue(), isLayerIdx, moveOp, subblockLen);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr) {
        return {};
    }
    COutputGroupLayer& layers = *screen->getLayer();

    // Reads at most four bytes of an item and pads a shorter one with zeros: a two-byte item 05 01
    // becomes 05 01 00 00, which is 261.
    const std::size_t itemLength = std::min<std::size_t>(subblockLen, kItemLength);
    const auto item = [&](std::size_t offset) {
        Bytes bytes = getDataCopiedVector(itemLength, offset);
        bytes.resize(kItemLength, 0);
        return layerIdOf(layers, isLayerIdx != 0, u32(bytes, 0));
    };
    const uint32_t referenceId = item(kListHeaderLength);
    // The second item starts after the full claimed length, not the clipped one: with a
    // subblockLen of 8 it lies 8 bytes after the first, though four bytes are read.
    const uint32_t movedId = item(kListHeaderLength + static_cast<std::size_t>(subblockLen));
    spdlog::info("SMoveOGLayerData srcId={}, dstId={}", movedId, referenceId);
    // The value 1 moves behind the reference; any other value moves before it.
    if (!layers.moveOGlayer(movedId, referenceId, moveOp == kMoveAfter)) {
        return {};
    }

    sendKinds(screen, {ogLayer});
    saveLayers(*screen);
    pushLayerIdsAndList(*this, id);
    saveLayers(*screen);
    return {};
}
