/*
 * Reads the reports of the IP cards once their packets are complete: camera search results,
 * verification results and the decode status of cameras. joinReport turns the packets into
 * fixed-size items, and the update methods store them in the hub's IP-card data under the card's
 * key. The search and verification reports then raise a counter of received answers. The decode
 * status goes further: it updates the camera list and the screens that show the cameras, and if
 * the stored report changed, updateIpcLayerInfo ties the layers to the card or releases them and
 * sends the result to the host and the FPGA.
 */
#include "module/subBoard/IO/input/IPx2/CIpBoardInfoProcessor.h"

#include "core/interface/IDataToHost.h"
#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/fta_frame/CFpgaFrameHeader.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/fade/CFadeProcess.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/IPx2/CIpcCommandSupport.h"
#include "module/subBoard/IO/input/IPx2/CIpcHandle.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace {

using H = CFpgaFrameHeader;
constexpr uint8_t kSourceIpc = 1;

// Low byte first: 0x34 0x12 gives 0x1234. Reading byte by byte also works at odd addresses, which
// matters because items can start anywhere in the joined buffer.
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// Slot and board type come from the frame header, since the item does not carry them. Bytes up to
// offset 11 are read, so an item must be at least 12 bytes long.
tagSIpBoardEachIPCInfo ipcItem(const uint8_t* item, const tagSBoardKey& card)
{
    tagSIpBoardEachIPCInfo info;
    info.slot = card.slot;
    info.boardType = card.boardType;
    info.ipcId = le16(item);
    info.result = item[2];
    info.decodeFlag = item[5];
    info.width = le16(item + 6);
    info.height = le16(item + 10);
    return info;
}

// Without a manager the list is empty, so callers can loop over it without a check of their own.
std::vector<std::shared_ptr<COutputGroup>> allScreens()
{
    COutputGroupManger* manager = hub()->getOgManger();
    return manager != nullptr ? manager->getVectorOutputGroup() : std::vector<std::shared_ptr<COutputGroup>>{};
}

}  // namespace

// Joins the payloads in list order and calls onItem for each whole item, up to the count in the
// report's head. Returns false if there is no packet or the first is too short for the head. A
// count of 0 gives true with no items, so the callers then store an empty list. The pointer passed
// to onItem is valid only during the call, because the buffer is changed afterwards.
bool CIpBoardInfoProcessor::joinReport(const PacketList& packets, std::size_t itemSize, tagSBoardKey& card,
                                       const std::function<void(const uint8_t*)>& onItem)
{
    std::vector<uint8_t> buffer;
    uint32_t remaining = 0;
    bool first = true;
    for (const auto& packet : packets) {
        if (!packet) {
            continue;
        }
        card = tagSBoardKey{H::slot(*packet), H::boardType(*packet)};
        // The stated length never reaches past the frame.
        const std::size_t held = packet->bufferSize > kOffsetPayload ? packet->bufferSize - kOffsetPayload : 0;
        std::size_t length = std::min<std::size_t>(H::u16(*packet, kOffsetPayloadLength), held);
        const uint8_t* data = packet->data.get() + kOffsetPayload;
        if (first) {
            if (length < kReportHead) {
                return false;
            }
            // Only the first packet carries the head; its first two bytes are the item count for
            // the whole report, not for this packet.
            remaining = le16(data);
            data += kReportHead;
            length -= kReportHead;
            first = false;
        }
        buffer.insert(buffer.end(), data, data + length);
        std::size_t at = 0;
        // An item may be split between packets. With four-byte items, a count of 3 and payloads of
        // 10 and 2 bytes, the first packet yields two items and leaves 2 bytes, and the second
        // completes the third.
        while (buffer.size() - at >= itemSize && remaining > 0) {
            onItem(buffer.data() + at);
            at += itemSize;
            --remaining;
        }
        // Bytes behind the last counted item are padding as far as this reader goes and are
        // dropped; otherwise the unfinished tail is kept for the next packet.
        if (remaining == 0) {
            buffer.clear();
        } else {
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    return !first;
}

// The result is not needed: a report that cannot be read changes neither the store nor the
// counter.
void CIpBoardInfoProcessor::processIpBoardSearchOnvifInfo(PacketList packets)
{
    const PacketList copy = std::move(packets);
    updateIpBoardSearchOnvifInfo(copy);
}

void CIpBoardInfoProcessor::processIpBoardOnvifVerifyInfo(PacketList packets)
{
    const PacketList copy = std::move(packets);
    updateIpBoardOnvifVerifyInfo(copy);
}

// The camera list goes to the host after every readable report, whether or not the report differs
// from the one before.
bool CIpBoardInfoProcessor::processIpBoardIpcInfo(PacketList packets)
{
    const PacketList copy = std::move(packets);
    if (!updateIpBoardIpcInfo(copy)) {
        return false;
    }
    uploadBoardInfo();
    return true;
}

bool CIpBoardInfoProcessor::updateIpBoardSearchOnvifInfo(const PacketList& packets)
{
    tagSBoardKey card;
    tagSIpBoardOnvifInfos values;
    if (!joinReport(packets, kSearchItemSize, card, [&](const uint8_t* item) {
            // Each item is a 32-bit value sent as two 16-bit halves, low half first: 78 56 34 12
            // becomes 0x12345678.
            values.push_back(static_cast<uint32_t>(le16(item)) | (static_cast<uint32_t>(le16(item + 2)) << 16));
        })) {
        return false;
    }
    CIpcBoardData& store = hub()->getIpcBoardData();
    store.SetIpBoardSearchOnvifInfo(card, values);
    store.FilterIpBoardSearchOnvifInfo();
    spdlog::info("{}: slot=0x{:2x}, IPC cnt={}", "updateIpBoardSearchOnvifInfo", card.slot, values.size());
    // The high byte of the counter holds the answers received so far: 0x0302 means 3, and 4 is
    // written back. This is done after storing, so whoever sees the new count finds the results in
    // place.
    const uint8_t received = static_cast<uint8_t>(store.GetDetectIpBoardSearchInfoCnt() >> 8);
    store.SetDetectIpBoardSearchInfoCnt(DetectIdx_Received, static_cast<uint8_t>(received + 1));
    return true;
}

bool CIpBoardInfoProcessor::updateIpBoardOnvifVerifyInfo(const PacketList& packets)
{
    tagSBoardKey card;
    std::vector<std::vector<uint8_t>> items;
    // The bytes are copied because the item pointer does not outlive the callback.
    if (!joinReport(packets, kIpcItemSize, card,
                    [&](const uint8_t* item) { items.emplace_back(item, item + kIpcItemSize); })) {
        return false;
    }
    // The card key is the last frame's, known once the report is joined.
    tagSIpBoardIPCInfos records;
    for (const auto& item : items) {
        records.push_back(ipcItem(item.data(), card));
    }
    CIpcBoardData& store = hub()->getIpcBoardData();
    store.SetIpBoardOnvifVerifyInfo(card, records);
    store.FilterIpBoardOnvifVerifyInfo();
    spdlog::info("{}: slot=0x{:2x}, IPC cnt={}", "updateIpBoardOnvifVerifyInfo", card.slot, records.size());
    const uint8_t received = static_cast<uint8_t>(store.GetDetectIpBoardVerifyInfoCnt() >> 8);
    store.SetDetectIpBoardVerifyInfoCnt(DetectIdx_Received, static_cast<uint8_t>(received + 1));
    return true;
}

// Applies a decode status report to the camera list and the screens while it is being joined, then
// stores it as a whole. Returns false if the report could not be read.
bool CIpBoardInfoProcessor::updateIpBoardIpcInfo(const PacketList& packets)
{
    CDeviceSimulatorHelper* helper = hub();
    // Which screens show each camera, once per layer.
    std::map<uint16_t, std::vector<std::shared_ptr<COutputGroup>>> screensOfIpc;
    // The map is built once up front, so that the layers of every screen need not be searched
    // again for each item.
    for (const auto& screen : allScreens()) {
        for (const SOGLayerInfoData& layer : screen->getLayer()->getLayersToFpga()) {
            if (layer.OGLayerVideo.sourceType == kSourceIpc) {
                screensOfIpc[layer.OGLayerVideo.ipcId].push_back(screen);
            }
        }
    }

    CIpcListData& cameras = helper->getBasicData()->getIpcListData();
    // Items are applied as they complete, but their card is the one of the frame that completes
    // them; every frame of a report comes from one card, so the first frame's key serves.
    tagSBoardKey card;
    if (!packets.empty() && packets.front()) {
        card = tagSBoardKey{H::slot(*packets.front()), H::boardType(*packets.front())};
    }
    tagSIpBoardIPCInfos report;
    tagSBoardKey lastCard;
    const bool taken = joinReport(packets, kIpcItemSize, lastCard, [&](const uint8_t* item) {
        const tagSIpBoardEachIPCInfo info = ipcItem(item, card);
        // A decode flag of 1 ties the camera to this card's slot in the camera list.
        if (info.decodeFlag == 1) {
            cameras.SetVibIpcSlot(info.ipcId, card.slot);
        }
        // Kept before the screen lookup, so that the stored report also holds cameras no screen
        // shows.
        report.push_back(info);
        const auto shown = screensOfIpc.find(info.ipcId);
        if (shown == screensOfIpc.end()) {
            return;
        }
        for (const auto& screen : shown->second) {
            // A result of 0 means success. The host gets the uploads only if the call returns true
            // for this screen.
            if (!screen->getLayer()->getIpc()->SetOGIPCLayerDecodeSuccess(info.ipcId, info.result == 0)) {
                continue;
            }
            spdlog::info("{}: set ipcBoard 0x{:x}, ipc{} decode success flag", "updateIpBoardIpcInfo", card.slot,
                         info.ipcId);
            const SScreenGroupId id = screen->getOutputGroupIdx();
            auto layers = std::make_shared<CUpload0036>();
            layers->setOutputGroups({id});
            IDataToHost::pushSharedPtrToHost({layers}, UploadMethod_Active);
            auto ids = std::make_shared<CUpload0033>();
            ids->setParamID(EOGParamCntType::layer, id);
            IDataToHost::pushSharedPtrToHost({ids}, UploadMethod_Active);
        }
    });
    if (!taken) {
        return false;
    }
    CIpcBoardData& store = helper->getIpcBoardData();
    const bool changed = store.SetIpBoardIPCInfo(lastCard, report);
    store.FilterIpBoardIPCInfo();
    spdlog::info("{}: slot=0x{:2x}, IPC cnt={}, bIpBoardIPCInfoChange={}", "updateIpBoardIpcInfo", lastCard.slot,
                 report.size(), changed);
    // An unchanged report leaves the layers alone, which saves rewriting and resending them on
    // each repeat.
    if (changed) {
        updateIpcLayerInfo(lastCard);
    }
    return true;
}

void CIpBoardInfoProcessor::uploadBoardInfo()
{
    auto upload = std::make_shared<CUpload38b1>("CUpload38b1");
    upload->SetVibIpcs(hub()->getBasicData()->getIpcListData().GetVibIpcVector());
    IDataToHost::pushSharedPtrToHost({upload}, UploadMethod_Immediately);
    spdlog::info("ipc info change");
}

// Brings the layers in line with the card's stored report. A camera decoded without error ties its
// layers to this card and marks them valid; otherwise layers tied to this card are released.
void CIpBoardInfoProcessor::updateIpcLayerInfo(tagSBoardKey card)
{
    CDeviceSimulatorHelper* helper = hub();
    tagSIpBoardIPCInfos report;
    if (!helper->getIpcBoardData().GetIpBoardIPCInfoByBoardKey(card, report)) {
        return;
    }
    std::vector<std::shared_ptr<COutputGroup>> changed;
    for (const tagSIpBoardEachIPCInfo& record : report) {
        for (const auto& screen : helper->getIpcHandle()->getOutputGroupsByIpc(record.ipcId)) {
            COutputGroupLayer* layers = screen->getLayer();
            bool stored = false;
            for (const auto& entry : layers->getLayers()) {
                // This is a copy, so the changes below take effect only through SetOGLayer.
                SOGLayerInfoData layer = entry.data;
                tagSOGLayerVideo& video = layer.OGLayerVideo;
                if (video.ipcId != record.ipcId || video.sourceType != kSourceIpc) {
                    continue;
                }
                if (record.decodeFlag == 1 && record.result == 0) {
                    video.boardSlot = card.slot;
                    video.boardType = card.boardType;
                    layer.flag |= SOGLayerInfoData::kFlagValid;
                } else if (video.boardSlot == card.slot) {
                    video.boardSlot = 0;
                    video.boardType = 0;
                    layer.flag &= static_cast<uint8_t>(~SOGLayerInfoData::kFlagValid);
                } else {
                    continue;
                }
                layers->SetOGLayer(entry.id, layer);
                stored = true;
            }
            // A screen can show several of the reported cameras; the search keeps it in the list
            // once.
            if (stored && std::find(changed.begin(), changed.end(), screen) == changed.end()) {
                changed.push_back(screen);
            }
        }
    }

    std::vector<std::shared_ptr<COutputGroup>> toSend;
    auto ids = std::make_shared<CUpload0033>();
    auto layers = std::make_shared<CUpload0036>();
    for (const auto& screen : changed) {
        const SScreenGroupId id = screen->getOutputGroupIdx();
        ids->setParamID(EOGParamCntType::layer, id);
        layers->setOutputGroups({id});
        IDataToHost::pushSharedPtrToHost({ids, layers}, UploadMethod_Immediately);
        // A screen with a fade in progress is reported to the host but left out of the parameters
        // sent below.
        if (!CFadeProcess::isWorking(id)) {
            toSend.push_back(screen);
        }
    }
    // Sent once after the loop, so the screens share one call instead of one each.
    IpcCommand::sendParams({ogLayer, ogColorGamut, ipcLayerLayout}, toSend);
}
