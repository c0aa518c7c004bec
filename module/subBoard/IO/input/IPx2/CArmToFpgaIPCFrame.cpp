/*
 * Builds the messages that give the IP input cards their network settings, cameras and camera
 * windows, and that ask them for search, verify and status information. A call resolves its
 * target, lays out a head and entries, has listMessage cut them into frames and passes these to
 * emit. Several calls come in pairs: the plain one sends at once, the one ending in _ex returns
 * the frames for the caller to send. setIpcListInfo relies on the second kind to send a deletion
 * and the new list together.
 */
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {
using Bytes = CArmToFpgaIPCFrame::Bytes;

constexpr std::size_t kNetworkDataSize = 54;
constexpr std::size_t kPortBlock = 17;
constexpr std::size_t kListHead = 8;
constexpr uint16_t kVerifyEntrySize = 136;
constexpr std::size_t kAddEntrySize = 134;
constexpr std::size_t kWindowEntrySize = 12;
constexpr std::size_t kNetworkPorts = 2;

// Writes the low byte first, so 0x1234 is stored as 0x34, 0x12. A value that would run past the
// end is not written at all.
void put16(Bytes& bytes, std::size_t offset, uint16_t value)
{
    if (offset + 2 <= bytes.size()) {
        bytes[offset] = static_cast<uint8_t>(value & 0xFF);
        bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
}

// Copies at most kUrlField bytes and adds no terminator; the rest of the field keeps the zeros the
// entry was created with. There is no bounds check as in put16, so the entry must have room for
// the whole field after the offset.
void putUrl(Bytes& bytes, std::size_t offset, const std::string& url)
{
    const std::size_t n = std::min(url.size(), CArmToFpgaIPCFrame::kUrlField);
    std::memcpy(bytes.data() + offset, url.data(), n);
}

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

CIpcListData& cameraList()
{
    return device()->getDeviceSimulatorHelper()->getBasicData()->getIpcListData();
}
}  // namespace

// The data travels as the head of a list without entries. listMessage makes at least one frame
// even then, so front() has something to take.
Bytes CArmToFpgaIPCFrame::singleMessage(const STarget& to, uint8_t type, const Bytes& data)
{
    return listMessage(to, type, data, {}, 1).front();
}

std::vector<Bytes> CArmToFpgaIPCFrame::listMessage(const STarget& to, uint8_t type, const Bytes& head,
                                                   const std::vector<Bytes>& entries, std::size_t perPacket)
{
    // Rounds up: 25 entries at 10 per packet give (25 + 9) / 10 = 3 packets, the last with 5
    // entries. The lower bound of 1 lets a message without entries go out with its head alone.
    // perPacket must not be 0, as it is the divisor.
    const std::size_t packets = std::max<std::size_t>(1, (entries.size() + perPacket - 1) / perPacket);
    std::vector<Bytes> frames;
    for (std::size_t k = 0; k < packets; ++k) {
        const std::size_t first = k * perPacket;
        const std::size_t last = std::min(entries.size(), first + perPacket);
        // The header starts as zeros, so bytes not set below go out as 0. It is filled in after
        // the data because its length fields need the final size.
        Bytes frame(kDataOffset);
        // Only the first packet carries the head, so a count in it stands for the whole list and
        // not for one packet.
        if (k == 0) {
            frame.insert(frame.end(), head.begin(), head.end());
        }
        for (std::size_t i = first; i < last; ++i) {
            frame.insert(frame.end(), entries[i].begin(), entries[i].end());
        }
        const auto length = static_cast<uint16_t>(frame.size());
        frame[0] = 1;
        put16(frame, 1, to.slot);
        // emit multiplies this byte by 1000 to get the command's interval: 15000 for a frame that
        // adds cameras, 7000 for the others.
        frame[3] = type == kAddCameras ? 15 : 7;
        frame[6] = static_cast<uint8_t>(to.boardType);
        frame[7] = kChipIdx;
        // The three lengths in the header count from different points: a frame of 100 bytes stores
        // 84 here, 80 at byte 24 and 100 less kDataOffset at byte 47.
        put16(frame, 14, static_cast<uint16_t>(length - 16));
        frame[16] = kCommand;
        frame[17] = kSubCommand;
        put16(frame, 24, static_cast<uint16_t>(length - 20));
        frame[26] = 1;
        // The packet total is followed by an index that starts at 0, so three packets carry 3 with
        // 0, 1 and 2.
        put16(frame, 34, static_cast<uint16_t>(packets));
        put16(frame, 36, static_cast<uint16_t>(k));
        frame[38] = type;
        put16(frame, 47, static_cast<uint16_t>(length - kDataOffset));
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Turns finished frames into commands, reading slot, board type, chip and interval back from the
// header bytes, so a change of those offsets in listMessage must be made here too. The returned
// list is filled only in collect mode; with ESend::now it stays empty.
CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::emit(const std::vector<Bytes>& frames, const std::string& name,
                                                       ESend mode)
{
    FrameList out;
    for (const Bytes& frame : frames) {
        // This test has to stay ahead of the memcpy into cmd.frame. An oversized frame is dropped
        // alone, and the frames after it are still handled.
        if (frame.size() > tagSA2FCmdDeal::kMaxFrame) {
            spdlog::error("CArmToFpgaIPCFrame::{} frame of {} bytes dropped", name, frame.size());
            continue;
        }
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        std::memcpy(cmd.frame, frame.data(), frame.size());
        // Reverses the put16 of the slot: bytes 0x05 and 0x01 give 0x0105.
        cmd.slot = static_cast<uint16_t>(frame[1] | (frame[2] << 8));
        cmd.boardType = frame[6];
        cmd.chipIdx = frame[7];
        cmd.interval = static_cast<uint32_t>(frame[3]) * 1000u;
        cmd.frameLength = static_cast<uint16_t>(frame.size());
        if (mode == ESend::now) {
            // A null wrapper is left out, so the collected list holds only frames that can be
            // sent.
            CArmToFpgaFrame::sendSFrameWrapper(cmd, name);
        } else if (auto wrapper = CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, name)) {
            out.push_back(std::move(wrapper));
        }
    }
    return out;
}

// Finds the address of a message and returns false, with `to` untouched, when there is none. With
// kAll the given type is passed on as it is, and a single input card is enough for the message to
// go out. For one slot the address comes from the card itself, whose slot number towards the FPGA
// can differ from the slot asked for.
bool CArmToFpgaIPCFrame::messageTarget(uint16_t slot, ESubBoardID boardType, STarget& to)
{
    if (boardType == Board_Invalid) {
        return false;
    }
    if (slot == kAll) {
        if (device()->getSubBoardSimulators<CInputBoardSimulator*>(1).empty()) {
            return false;
        }
        to = STarget{kAll, boardType};
        return true;
    }
    CInputBoardSimulator* card = device()->getSubBoardSimulator<CInputBoardSimulator*>(slot, boardType, 1);
    if (card == nullptr) {
        return false;
    }
    to = STarget{card->GetSlotToFPGA(), card->GetBoardType()};
    return true;
}

// With kAll the type works as a filter, unless anyType is set or the type is Board_Invalid. For a
// single slot anyType has no effect, the lookup uses slot and type, and the result holds one card
// or none.
std::vector<CInputBoardIPx2Simulator*> CArmToFpgaIPCFrame::ipCards(uint16_t slot, ESubBoardID boardType, bool anyType)
{
    std::vector<CInputBoardIPx2Simulator*> cards;
    if (slot == kAll) {
        for (CInputBoardIPx2Simulator* card : device()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1)) {
            if (anyType || boardType == Board_Invalid || card->GetBoardType() == boardType) {
                cards.push_back(card);
            }
        }
    } else if (auto* card = device()->getSubBoardSimulator<CInputBoardIPx2Simulator*>(slot, boardType, 1)) {
        cards.push_back(card);
    }
    return cards;
}

CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::request(uint16_t slot, ESubBoardID boardType, uint8_t type,
                                                          const char* name, ESend mode)
{
    STarget to;
    if (!messageTarget(slot, boardType, to)) {
        return {};
    }
    // Only these three request types log their target here; starting a search leaves just the
    // entry made after the send.
    if (type == kRequestSearch || type == kRequestVerify || type == kRequestStatus) {
        spdlog::info("{}: slot={}, boardType={}", name, to.slot, static_cast<int>(boardType));
    }
    FrameList frames = emit({singleMessage(to, type, {})}, name, mode);
    CArmToFpgaFrame::log(name);
    return frames;
}

// ---- Network settings

Bytes CArmToFpgaIPCFrame::networkData(CInputBoardIPx2Simulator& card)
{
    // Byte 0 holds the work mode, and one block of 17 bytes per port follows from byte 4, so port
    // 0 starts at 4 and port 1 at 21. Bytes that no port fills stay 0.
    Bytes data(kNetworkDataSize, 0);
    // Limited to two ports: a third block would start at 38 and end at 55, beyond the 54 bytes of
    // the message.
    const std::size_t ports = std::min(card.getPortSimulators<CEthernetInputPortSimulator*>().size(), kNetworkPorts);
    for (std::size_t i = 0; i < ports; ++i) {
        auto* port = card.getPortSimulator<CEthernetInputPortSimulator*>(static_cast<uint8_t>(i));
        if (port == nullptr) {
            continue;
        }
        const tagSSVibPortNetwork net = port->GetVideoPortNetwork();
        const std::size_t at = 4 + kPortBlock * i;
        // Within a block the DHCP byte comes first, then the address at 1, the mask at 5 and the
        // gateway at 9, which leaves four bytes for each of the first two.
        data[at] = net.dhcp;
        std::copy(net.ip.begin(), net.ip.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 1));
        std::copy(net.mask.begin(), net.mask.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 5));
        std::copy(net.gateway.begin(), net.gateway.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 9));
        // The message has one work-mode byte for the whole card, so the modes of the ports are
        // ORed together: 0 and 1 give 1.
        data[0] = static_cast<uint8_t>(data[0] | net.workMode);
    }
    return data;
}

CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::network(uint16_t slot, ESubBoardID boardType, ESend mode)
{
    // A single slot needs a real board type. With kAll an invalid type is accepted, because
    // ipCards then takes the IP cards of every type.
    if (slot != kAll && boardType == Board_Invalid) {
        return {};
    }
    FrameList frames;
    for (CInputBoardIPx2Simulator* card : ipCards(slot, boardType, false)) {
        // Each card gets its own frame and address even for kAll, since the settings are read from
        // that card's ports.
        const STarget to{card->GetSlotToFPGA(), card->GetBoardType()};
        frames.splice(frames.end(), emit({singleMessage(to, kNetwork, networkData(*card))},
                                         "setIpBoardNetwork" + std::string(mode == ESend::now ? "" : "_ex"), mode));
    }
    return frames;
}

void CArmToFpgaIPCFrame::setIpBoardNetwork(uint16_t slot, ESubBoardID boardType, uint8_t /*value*/)
{
    network(slot, boardType, ESend::now);
}

CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::setIpBoardNetwork_ex(uint16_t slot, ESubBoardID boardType,
                                                                       uint8_t /*value*/)
{
    return network(slot, boardType, ESend::collect);
}

// ---- Cameras

CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::addCameras(uint16_t slot, ESubBoardID boardType, uint16_t count,
                                                             const std::vector<uint16_t>& ids, ESend mode)
{
    STarget to;
    // The count goes into the head, so it has to equal the number of ids. messageTarget stands
    // last and looks for a card only when the other arguments hold.
    if (boardType == Board_Invalid || ids.empty() || count != ids.size() || !messageTarget(slot, boardType, to)) {
        return {};
    }
    std::vector<Bytes> entries;
    entries.reserve(ids.size());
    CIpcListData& list = cameraList();
    for (uint16_t id : ids) {
        Bytes entry(kAddEntrySize, 0);
        tagSVibIpcInfo camera;
        // A camera that is not in the list is sent as zeros: the card ignores id 0.
        if (list.GetVibIpcListByIpcID(id, camera)) {
            put16(entry, 0, camera.id);
            entry[2] = camera.type;
            // The URL starts at byte 6 of a 134-byte entry here, but at byte 8 of a 136-byte entry
            // in setIpcAddScanIpc, so the two layouts cannot be exchanged.
            putUrl(entry, 6, camera.url);
        }
        // Appended whether or not the camera was found, which keeps the number of entries equal to
        // the count in the head.
        entries.push_back(std::move(entry));
    }
    Bytes head(kListHead, 0);
    put16(head, 0, count);
    return emit(listMessage(to, kAddCameras, head, entries, kCamerasPerPacket),
                mode == ESend::now ? "setIpcAddIpcManually" : "setIpcAddIpcManually_ex", mode);
}

void CArmToFpgaIPCFrame::setIpcAddIpcManually(uint16_t slot, ESubBoardID boardType, uint8_t /*value*/, uint16_t count,
                                              const std::vector<uint16_t>& ids)
{
    addCameras(slot, boardType, count, ids, ESend::now);
}

CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::setIpcAddIpcManually_ex(uint16_t slot, ESubBoardID boardType,
                                                                          uint8_t /*value*/, uint16_t count,
                                                                          const std::vector<uint16_t>& ids)
{
    return addCameras(slot, boardType, count, ids, ESend::collect);
}

CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::deleteCameras(uint16_t slot, ESubBoardID boardType, uint16_t count,
                                                                const std::vector<uint16_t>& ids, ESend mode,
                                                                const char* name)
{
    // A count of kAll asks for every camera to be deleted. The ids are then ignored, and the
    // message is one packet whose head carries kAll and no entries.
    const bool all = count == kAll;
    STarget to;
    if (boardType == Board_Invalid || (!all && (ids.empty() || count != ids.size())) ||
        !messageTarget(slot, boardType, to)) {
        return {};
    }
    std::vector<Bytes> entries;
    if (!all) {
        for (uint16_t id : ids) {
            Bytes entry(2, 0);
            put16(entry, 0, id);
            entries.push_back(std::move(entry));
        }
    }
    Bytes head(kListHead, 0);
    // Holds either the number of ids in the whole list or kAll, never the number in one packet.
    put16(head, 0, count);
    FrameList frames = emit(listMessage(to, kDeleteCameras, head, entries, kIdsPerPacket), name, mode);
    CArmToFpgaFrame::log(name);
    return frames;
}

void CArmToFpgaIPCFrame::setIpcDeleteIpc(uint16_t slot, ESubBoardID boardType, uint8_t /*value*/, uint16_t count,
                                         const std::vector<uint16_t>& ids)
{
    deleteCameras(slot, boardType, count, ids, ESend::now, "setIpcDeleteIpc");
}

CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::setIpcDeleteIpc_ex(uint16_t slot, ESubBoardID boardType,
                                                                     uint8_t /*value*/, uint16_t count,
                                                                     const std::vector<uint16_t>& ids)
{
    return deleteCameras(slot, boardType, count, ids, ESend::collect, "setIpcDeleteIpc_ex");
}

void CArmToFpgaIPCFrame::setIpcAddScanIpc(uint16_t slot, ESubBoardID boardType, uint8_t /*value*/)
{
    tagSVibIpcVerifyList list;
    STarget to;
    // The order matters: the call fills the list before its cameras are tested, and a target is
    // looked up only when there is something to send.
    if (boardType == Board_Invalid ||
        !device()->getDeviceSimulatorHelper()->getIpcBoardData().GetVibIpcVerifyListInfo(list) ||
        list.cameras.empty() || !messageTarget(slot, boardType, to)) {
        return;
    }
    std::vector<Bytes> entries;
    for (const tagSVibIpcInfo& camera : list.cameras) {
        Bytes entry(kVerifyEntrySize, 0);
        put16(entry, 0, camera.id);
        entry[2] = camera.type;
        putUrl(entry, 8, camera.url);
        entries.push_back(std::move(entry));
    }
    // This head has two bytes more than those of the other lists: bytes 8 and 9 tell the size of
    // one entry, 136.
    Bytes head(kListHead + 2, 0);
    put16(head, 0, static_cast<uint16_t>(list.cameras.size()));
    put16(head, 8, kVerifyEntrySize);
    emit(listMessage(to, kVerifyList, head, entries, kCamerasPerPacket), "setIpcAddScanIpc", ESend::now);
    CArmToFpgaFrame::log("setIpcAddScanIpc");
}

void CArmToFpgaIPCFrame::setIpcLauchOnvifScan(uint16_t slot, ESubBoardID boardType, uint8_t /*value*/)
{
    request(slot, boardType, kStartSearch, "setIpcLauchOnvifScan", ESend::now);
}

void CArmToFpgaIPCFrame::detectIpBoardSearchInfo(uint16_t slot, ESubBoardID boardType, uint8_t /*value*/)
{
    request(slot, boardType, kRequestSearch, "detectIpBoardSearchInfo", ESend::now);
}

void CArmToFpgaIPCFrame::detectIpBoardVerifyInfo(uint16_t slot, ESubBoardID boardType, uint8_t /*value*/)
{
    request(slot, boardType, kRequestVerify, "detectIpBoardVerifyInfo", ESend::now);
}

void CArmToFpgaIPCFrame::detectIpBoardIpcStatusInfo(uint16_t slot, ESubBoardID boardType, uint8_t /*value*/)
{
    request(slot, boardType, kRequestStatus, "detectIpBoardIpcStatusInfo", ESend::now);
}

// ---- Camera windows

std::vector<Bytes> CArmToFpgaIPCFrame::windowEntries(CInputBoardIPx2Simulator& card)
{
    const auto entry = [](uint16_t id, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        Bytes bytes(kWindowEntrySize, 0);
        put16(bytes, 0, id);
        // The card reads x, width, y, height.
        put16(bytes, 4, static_cast<uint16_t>(x));
        // A window at x 10, y 20 with width 300 and height 200 is stored as 10, 300, 20, 200 in
        // bytes 4 to 11.
        put16(bytes, 6, static_cast<uint16_t>(w));
        put16(bytes, 8, static_cast<uint16_t>(y));
        put16(bytes, 10, static_cast<uint16_t>(h));
        return bytes;
    };
    std::vector<Bytes> entries;
    // In joint mode the windows come from the joint in use alone, and the screens are not asked.
    // Without such a joint the result is empty, and windows still sends a head with a count of 0.
    if (card.GetIpcDecodeMode() == CInputBoardIPx2Simulator::kDecodeJoints) {
        tagSVibIpcJointInfo joint;
        if (card.getIpcJointListData()->GetVibCurrentIpcJointInfoInUse(joint)) {
            for (const tagSVibIpcJointEachIpcInfo& camera : joint.ipcs) {
                entries.push_back(entry(camera.ipcId, camera.x, camera.y, camera.width, camera.height));
            }
        }
        return entries;
    }
    COutputGroupManger* screens = device()->getDeviceSimulatorHelper()->getOgManger();
    if (screens == nullptr) {
        return entries;
    }
    // The screens' layers are searched by the card's own slot, while the frames are addressed with
    // GetSlotToFPGA; the two must not be mixed up.
    const tagSBoardKey key{card.GetSlot(), card.GetBoardType()};
    for (const std::shared_ptr<COutputGroup>& screen : screens->getVectorOutputGroup()) {
        COutputGroupIPC* store = screen->getLayer()->getIpc();
        // Declared inside the loop so that each screen starts with an empty list and cameras of
        // the previous one are not added twice.
        std::vector<tagSOGIPCLayerLayoutHeader> cameras;
        store->GetOGIPCLayerInfo(key, cameras);
        for (const tagSOGIPCLayerLayoutHeader& camera : cameras) {
            SOGIPCLayerRect rect;
            // A camera without a layout on this screen gets no entry. One that has a layout on two
            // screens gets two entries with the same id.
            if (store->GetOGIPCLayerLayoutInfo(camera.ipcId, rect)) {
                entries.push_back(entry(camera.ipcId, rect.x, rect.y, rect.width, rect.height));
            }
        }
    }
    return entries;
}

CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::windows(uint16_t slot, ESubBoardID boardType, ESend mode,
                                                          const char* name)
{
    FrameList frames;
    // The type does not filter the cards here when the slot is kAll: every IP card is sent the
    // windows that belong to it.
    for (CInputBoardIPx2Simulator* card : ipCards(slot, boardType, true)) {
        const std::vector<Bytes> entries = windowEntries(*card);
        Bytes head(kListHead, 0);
        // Taken from the finished entries, so cameras skipped for want of a layout are not
        // counted.
        put16(head, 0, static_cast<uint16_t>(entries.size()));
        const STarget to{card->GetSlotToFPGA(), card->GetBoardType()};
        frames.splice(frames.end(), emit(listMessage(to, kWindows, head, entries, kWindowsPerPacket), name, mode));
    }
    CArmToFpgaFrame::log(name);
    return frames;
}

void CArmToFpgaIPCFrame::setIpcLayerInfos(uint16_t slot, ESubBoardID boardType, uint8_t /*value*/)
{
    windows(slot, boardType, ESend::now, "setIpcLayerInfos");
}

CArmToFpgaIPCFrame::FrameList CArmToFpgaIPCFrame::setIpcLayerInfos_ex(uint16_t slot, ESubBoardID boardType,
                                                                      uint8_t /*value*/)
{
    return windows(slot, boardType, ESend::collect, "setIpcLayerInfos_ex");
}

// Replaces the camera list of a card: a deletion of all cameras, then the complete stored list.
// Both are collected into one list with the deletion in front, because sent the other way round it
// would remove the cameras just added.
void CArmToFpgaIPCFrame::setIpcListInfo(uint16_t slot, ESubBoardID boardType, uint8_t value)
{
    FrameList frames = setIpcDeleteIpc_ex(slot, boardType, value, kAll);
    std::vector<uint16_t> ids;
    cameraList().GetVibIpcListID(ids);
    // With no stored cameras the deletion goes out alone, which leaves the card with an empty
    // list.
    if (!ids.empty()) {
        frames.splice(frames.end(),
                      setIpcAddIpcManually_ex(slot, boardType, value, static_cast<uint16_t>(ids.size()), ids));
    }
    CArmToFpgaFrame::sendNormalComposistSerialFrames(frames);
    spdlog::info("ipcList size:{}, slot:{}", ids.size(), slot);
}
