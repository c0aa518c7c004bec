/*
 * Turns the layer lists of host commands into changes of a screen's stored layers and carries out
 * what follows a change. A command's data runs from the list header and its screen, through items
 * cut from the payload to one fixed size, to a callback that edits each stored layer record before
 * it is written back. Separate helpers then send to the FPGA, push to the host, queue the save and
 * publish the change; a command picks the ones it needs. The functions keep no state of their own
 * between calls.
 */
#include "module/og/layer/LayerCommandSupport.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/3D/CDetect0053.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/layer/SOgLayerChangeInfo.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/CHostToArmFrame10.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace LayerCommand {

namespace {
// How many items of the list to read (see copiedItems).
uint32_t itemCount(const CHostToArmBaseFrame& command, const SListHeader& header, const char* who)
{
    // A zero length has to leave here, because it is the divisor below.
    if (header.subblockLen == 0) {
        if (header.layerCnt != 0) {
            spdlog::warn("{} item length 0: the {} items claimed are not read", who, header.layerCnt);
        }
        return 0;
    }
    const std::size_t payload = command.getPayloadLen();
    // The comparison keeps the unsigned subtraction from wrapping on a payload no longer than the
    // header. The division drops a partial last item: 300 payload bytes with items of 132 give
    // (300 - 24) / 132 = 2.
    const std::size_t whole = payload > kListHeaderLength ? (payload - kListHeaderLength) / header.subblockLen : 0;
    const auto count = static_cast<uint32_t>(std::min<std::size_t>({header.layerCnt, whole, kMaxLayers}));
    if (count < header.layerCnt) {
        spdlog::warn("{} {} items claimed, {} read (the payload holds {} whole, a screen at most {} layers)", who,
                     header.layerCnt, count, whole, kMaxLayers);
    }
    return count;
}
}  // namespace

// Expects the copy to hold all 24 bytes, since the last field read covers bytes 20 to 23.
SListHeader readListHeader(const CHostToArmBaseFrame& command)
{
    const Bytes bytes = command.getDataCopiedVector(kListHeaderLength, 0);
    SListHeader header;
    header.groupIdx = SScreenGroupId(bytes[0]);
    header.isLayerIdx = bytes[4];
    header.subblockLen = u32(bytes, 8);
    header.layerCnt = u32(bytes, 20);
    return header;
}

// The header is logged before the screen is looked up, so the log line appears whatever the lookup
// returns.
SListCommand beginList(const CHostToArmBaseFrame& command, const char* headerName)
{
    SListCommand list;
    list.header = readListHeader(command);
    spdlog::info("{}: {} groupIdx={}, isLayerIdx={}, subblockLen={},layerCnt={}", command.getClassName(), headerName,
                 list.header.groupIdx.getValue(), list.header.isLayerIdx, list.header.subblockLen,
                 list.header.layerCnt);
    list.screen = ScreenCommand::liveScreen(list.header.groupIdx);
    return list;
}

// The sender's subblockLen sets the step between items, while `size` sets how much of each is
// kept. With size 132 and subblockLen 140, item 1 starts at 24 + 140 = 164 and its last 8 bytes
// are skipped; with subblockLen 100, each item ends in 32 zeros.
std::vector<Bytes> copiedItems(const CHostToArmBaseFrame& command, const SListHeader& header, std::size_t size,
                               const char* who)
{
    std::vector<Bytes> items;
    const uint32_t count = itemCount(command, header, who);
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t offset = kListHeaderLength + static_cast<std::size_t>(i) * header.subblockLen;
        Bytes item = command.getDataCopiedVector(std::min<std::size_t>(header.subblockLen, size), offset);
        // Gives each item the full `size`, so readers can use fixed offsets without checking the
        // length again.
        item.resize(size, 0);
        items.push_back(std::move(item));
    }
    return items;
}

// `itemLength` must not be 0. For items of 132 and a payload of 288, two are whole: a claim of 5
// gives 3 positions, a claim of 2 gives 2. Unlike itemCount, this does not apply kMaxLayers.
uint32_t exactItemPositions(const CHostToArmBaseFrame& command, const SListHeader& header, std::size_t itemLength)
{
    const std::size_t payload = command.getPayloadLen();
    const std::size_t whole = payload > kListHeaderLength ? (payload - kListHeaderLength) / itemLength : 0;
    return static_cast<uint32_t>(std::min<std::size_t>(header.layerCnt, whole + 1));
}

bool exactItemsMatch(const SListHeader& header, std::size_t itemLength, std::size_t itemsRead)
{
    // Both products are reduced to 32 bits, so a large declared total wraps the same way on each
    // side of the comparison.
    return static_cast<uint32_t>(itemLength * itemsRead) == static_cast<uint32_t>(header.subblockLen * header.layerCnt);
}

uint16_t u16(const Bytes& bytes, std::size_t at)
{
    return ScreenCommand::u16(bytes, at);
}

uint32_t u32(const Bytes& bytes, std::size_t at)
{
    return ScreenCommand::u32(bytes, at);
}

uint32_t layerIdOf(const COutputGroupLayer& layers, bool isPosition, uint32_t field)
{
    return isPosition ? layers.tranLayerIdxToId(field) : field;
}

SOGLayerInfoData storedOrBlank(const COutputGroupLayer& layers, uint32_t id)
{
    SOGLayerInfoData layer;
    if (!layers.GetOGLayerInfo(id, layer)) {
        // Makes the result blank regardless of what the failed lookup left in `layer`.
        layer = SOGLayerInfoData{};
    }
    return layer;
}

// Items are handled one after another, each starting with its id or position at offset 0. A later
// item for the same layer therefore starts from what the earlier one stored. `change` also runs
// for an id that no layer has, on a blank record.
bool changeEachLayer(COutputGroupLayer& layers, bool isPosition, const std::vector<Bytes>& items,
                     const LayerChange& change)
{
    bool changed = false;
    for (const Bytes& item : items) {
        const uint32_t id = layerIdOf(layers, isPosition, u32(item, 0));
        SOGLayerInfoData layer = storedOrBlank(layers, id);
        change(item, id, layer);
        // SetOGLayer stands left of the || so that it runs for every item; the other way round,
        // the first change would short-circuit the remaining writes.
        changed = layers.SetOGLayer(id, layer) || changed;
    }
    return changed;
}

// `bit` is a mask, not a bit number, and only the lowest bit of `request` counts. With flag 0x05
// and bit 0x04, request 0 leaves 0x01, and so does request 2.
void setFlagBit(SOGLayerInfoData& layer, uint8_t bit, uint8_t request)
{
    layer.flag = static_cast<uint8_t>((request & 0x01) != 0 ? layer.flag | bit : layer.flag & ~bit);
}

// Each rectangle takes 16 bytes in the order x, y, width, height. The positions are signed, so
// 0xFFFFFFF6 becomes -10, while the sizes stay unsigned.
void readRectangles(const Bytes& item, std::size_t windowAt, std::size_t restoreAt, SOGLayerInfoData& layer)
{
    layer.x = static_cast<int32_t>(u32(item, windowAt));
    layer.y = static_cast<int32_t>(u32(item, windowAt + 4));
    layer.width = u32(item, windowAt + 8);
    layer.height = u32(item, windowAt + 12);
    layer.restoreX = static_cast<int32_t>(u32(item, restoreAt));
    layer.restoreY = static_cast<int32_t>(u32(item, restoreAt + 4));
    layer.restoreWidth = u32(item, restoreAt + 8);
    layer.restoreHeight = u32(item, restoreAt + 12);
}

void readCard(const Bytes& item, std::size_t at, tagSOGLayerVideo& video)
{
    video.boardSlot = u16(item, at);
    video.boardType = item[at + 2];
    video.boardIdx = item[at + 3];
    video.videoType = item[at + 4];
    video.videoIdx = item[at + 5];
}

// Reads up to byte 127, so `item` must be at least that long; one cut to kFullItemLength is.
void applyFullItem(const Bytes& item, SOGLayerInfoData& layer)
{
    tagSOGLayerVideo& video = layer.OGLayerVideo;
    video.sourceType = item[16];
    // The item carries the camera ids as 32-bit fields but the record keeps 16 bits, so 0x00010005
    // is stored as 5.
    video.ipcId = static_cast<uint16_t>(u32(item, 20));
    video.ipcConfigId = static_cast<uint16_t>(u32(item, 24));
    readCard(item, 44, video);
    video.clipId = static_cast<uint8_t>(u32(item, 52));
    layer.flag = item[60];
    layer.status = item[68];
    readRectangles(item, 72, 96, layer);
    layer.aspectRatioWidth = u32(item, 120);
    layer.aspectRatioHeight = u32(item, 124);
}

// Does not look at the source type, so the caller decides whether the layer shows an IP camera.
// Only slot and board type are replaced; the remaining video fields stay as the item set them.
void resolveIpCamera(tagSOGLayerVideo& video)
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    if (hub == nullptr) {
        return;
    }
    for (CInputBoardIPx2Simulator* card : device->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1)) {
        const tagSBoardKey key{card->GetSlot(), static_cast<uint8_t>(card->GetBoardType())};
        tagSIpBoardEachIPCInfo camera;
        // `camera` is looked at only after a successful lookup. A card that knows the camera but
        // has a decodeFlag other than 1 is passed over, and the search goes on.
        if (hub->getIpcBoardData().GetIpBoardIPCInfoById(key, video.ipcId, camera) && camera.decodeFlag == 1) {
            video.boardSlot = key.slot;
            video.boardType = key.boardType;
            return;
        }
    }
}

void sendKinds(const std::shared_ptr<COutputGroup>& screen, Kinds kinds)
{
    CHostToArmFrame10::SendParamToFpga(screen, kinds);
}

// `screen` is dereferenced at once and must not be null. `kinds` is a copy, so adding the 3D
// switch leaves the caller's set unchanged.
void send3DStep(const CHostToArmBaseFrame& command, const std::shared_ptr<COutputGroup>& screen, Kinds kinds)
{
    if (!screen->get3D()->getOG3DEnable()) {
        return;
    }
    kinds.insert(og3DEnable);
    sendKinds(screen, std::move(kinds));
    ScreenCommand::pushForScreen<CUpload0053>(command, screen->getOutputGroupIdx());
}

void pushLayerIdsAndList(const CHostToArmBaseFrame& command, SScreenGroupId screen)
{
    // The upload object is told which kind of ids to report, here layers, before it is pushed.
    auto ids = command.getSharedPtrUploadObj<CUpload0033>();
    ids->setParamID(EOGParamCntType::layer, screen);
    auto layers = command.getSharedPtrUploadObj<CUpload0036>();
    layers->setOutputGroups({screen});
    IDataToHost::pushSharedPtrToHost({ids, layers}, UploadMethod_Active);
}

void pushLayerIds(const CHostToArmBaseFrame& command, SScreenGroupId screen)
{
    auto ids = command.getSharedPtrUploadObj<CUpload0033>();
    ids->setParamID(EOGParamCntType::layer, screen);
    IDataToHost::pushSharedPtrToHost({ids}, UploadMethod_Active);
}

void pushLayerList(const CHostToArmBaseFrame& command, SScreenGroupId screen)
{
    ScreenCommand::pushForScreen<CUpload0036>(command, screen);
}

void saveLayers(const COutputGroup& screen)
{
    SStoreParamItem({screen.getLayer()}, {}, false).activeSaveThread();
}

void publishChange(SScreenGroupId screen)
{
    // The message carries only the screen's value, so a subscriber has to read the layers itself
    // to learn what changed.
    SelfMessager::publish<Msg::OG::Layer::SChangeInfo>(kChangeTopic, Msg::OG::Layer::SChangeInfo{screen.getValue()});
}

}  // namespace LayerCommand
