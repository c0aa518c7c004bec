/*
 * Puts a list of new video sources onto layers of one screen. The payload passes three gates, a
 * complete list header, a live screen and an item list that fits its declared length, and a
 * failure at one of them ends the command before a layer is touched. Each item is then unpacked
 * into a source and handed to the screen's layer list, which reports whether it differed. Card
 * adjustment and the change messages depend on such a difference, while the layer list push and
 * the save run for every accepted command.
 */
#include "module/og/layer/CHostToArmFrame102715.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/LayerCommandSupport.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame102715> s_register("CHostToArmFrame102715");

constexpr uint8_t kJointSource = 2;
}  // namespace

CHostToArmFrame102715::CHostToArmFrame102715(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame102715::localProcess()
{
    using namespace LayerCommand;
    using H2A::OG::Layer::SSetHeader::SSetVideo;
    if (getPayloadLen() < kListHeaderLength) {
        spdlog::error("CHostToArmFrame102715 pheader == nullptr");
        return {};
    }
    const SListHeader header = readListHeader(*this);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(header.groupIdx);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame102715 pOutputGroup == nullptr");
        return {};
    }
    spdlog::info("CHostToArmFrame102715 pheader pOutputGroup{}", header.groupIdx.getValue());
    COutputGroupLayer& layers = *screen->getLayer();

    const std::vector<SSetVideo*> items =
        getRefArrDataBydataOffset<SSetVideo>(kListHeaderLength, exactItemPositions(*this, header, sizeof(SSetVideo)));
    if (!exactItemsMatch(header, sizeof(SSetVideo), items.size())) {
        spdlog::error(
            "CHostToArmFrame102715 subDataLen:{} != layers.size():{}  * "
            "sizeof(H2A::OG::Layer::SetMultInfoHeader::SSetVideo)",
            header.subblockLen, items.size());
        return {};
    }

    bool changed = false;
    for (const SSetVideo* item : items) {
        const auto& bytes = item->bytes;
        tagSOGLayerVideo source;
        source.id = u32(bytes, 0);
        source.sourceType = bytes[8];
        // The 32-bit wire fields are wider than the source's fields, so just the low bits survive:
        // a camera id of 0x00010005 becomes 5.
        source.ipcId = static_cast<uint16_t>(u32(bytes, 12));
        source.ipcConfigId = static_cast<uint16_t>(u32(bytes, 16));
        source.inputId = static_cast<uint8_t>(u32(bytes, 28));
        source.bindId = static_cast<uint8_t>(u32(bytes, 32));
        source.boardSlot = u16(bytes, 36);
        source.boardType = bytes[38];
        source.boardIdx = bytes[39];
        source.videoType = bytes[40];
        source.videoIdx = bytes[41];
        source.clipId = static_cast<uint8_t>(u32(bytes, 44));
        // Slot and type are taken as sent, before resolveIpCamera gets hold of the source, so the
        // picture adjustment below addresses the card named in the item.
        const uint16_t itemSlot = source.boardSlot;
        const uint8_t itemType = source.boardType;
        if (source.sourceType == kIpCameraSource) {
            resolveIpCamera(source);
        }
        if (source.sourceType == 0 || source.sourceType == kIpCameraSource || source.sourceType == kJointSource) {
            // The call stands left of the || so that it runs for every accepted item; the other
            // way round, the first change would skip the rest.
            changed = layers.SetOGLayerVideo(source.id, source, true) || changed;
        }
        if (changed) {
            CArmToFpgaFrame::setVideoPictureAdjust(itemSlot, static_cast<ESubBoardID>(itemType));
        }
    }

    if (changed) {
        publishChange(header.groupIdx);
        Kinds kinds{ipcLayerLayout, ogLayer};
        if (screen->get3D()->getOG3DEnable()) {
            kinds.insert(og3DEnable);
        }
        sendKinds(screen, kinds);
    }
    pushLayerList(*this, header.groupIdx);
    saveLayers(*screen);
    return {};
}
