/*
 * Collects board-information packets per channel until an answer is whole, then passes them to the
 * attached receivers. setFrameWrapper checks each packet, swaps a damaged one for its bare header
 * and appends it to the channel's list. isComplete then looks at the newest packet to decide
 * whether the sequence has ended and marks or discards it, and process delivers only the marked
 * channels. The calls must therefore come in that order, since process tests nothing but the mark.
 */
#include "core/vprotocal/fta_frame/CFpgaToArmFrame0a.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/fta_frame/CFpgaFrameHeader.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {
// The parsers build this name from the command byte, so a different spelling here would leave 0x0A
// answers without their handler.
CObjectFactory::Register1<CFpgaToArmFrame0a> s_register("CFpgaToArmFrame0a");

using H = CFpgaFrameHeader;

// In this command, byte 17, which CFpgaFrameHeader names the sub-command, holds the packet count.
constexpr std::size_t kOffsetCount = 17;
constexpr std::size_t kOffsetIndex = 18;
constexpr std::size_t kOffsetRecordsLength = 22;
// Record fields, from the record's start.
constexpr std::size_t kRecordSlot = 2;
// Two bytes of length, two of slot and four more come before it, hence 8.
constexpr std::size_t kRecordBoardType = 8;
constexpr std::size_t kRecordChipIdx = 9;

std::atomic<CFpgaToArmFrame0a::ReceiverHook> g_receiverHook{nullptr};
}  // namespace

CFpgaToArmFrame0a::ReceiverHook CFpgaToArmFrame0a::setReceiverHook(ReceiverHook hook)
{
    // The release half publishes what the caller wrote before setting the hook; the constructor's
    // acquire load pairs with it. Handlers that already exist keep the receiver they have.
    return g_receiverHook.exchange(hook, std::memory_order_acq_rel);
}

CFpgaToArmFrame0a::CFpgaToArmFrame0a(std::string className) : CFpgaToArmBaseFrame(std::move(className))
{
    ReceiverHook hook = g_receiverHook.load(std::memory_order_acquire);
    if (IFrame0AUpdate* receiver = hook != nullptr ? hook() : nullptr) {
        AttachReceiver(receiver, ExecutionPriority_High);
    }
}

CFpgaToArmFrame0a::~CFpgaToArmFrame0a() = default;

bool CFpgaToArmFrame0a::isFrameValid(const std::shared_ptr<SFrameWrapper>& packet) const
{
    const SFrameWrapper& p = *packet;
    // The records length occupies bytes 22 and 23, so 24 bytes are the least that can hold it.
    if (p.bufferSize <= 23) {
        spdlog::error("Fpga Frame len too short, len = {}", p.bufferSize);
        return false;
    }
    const std::size_t recordsLength = H::u16(p, kOffsetRecordsLength);
    if (recordsLength == 0 || recordsLength > kMaxRecordsLength) {
        spdlog::error("Fpga Frame len over, len = {}, slot=0x{:2x}, chipIdx={}", recordsLength, H::slot(p),
                      H::chipIdx(p));
        return false;
    }
    // The records must lie within what was received: the walk below and the
    // boards' own parsing read them.
    if (kHeaderSize + recordsLength > p.bufferSize) {
        spdlog::error("Fpga Frame len over received, len = {}, received = {}, slot=0x{:2x}, chipIdx={}", recordsLength,
                      p.bufferSize, H::slot(p), H::chipIdx(p));
        return false;
    }
    std::size_t offset = 0;
    std::size_t count = 0;
    // Walks from record to record by their own lengths, which must add up exactly to the records
    // length. With 100 bytes, records of 60 and 40 end at offset 100 and pass; 60 and 41 fail
    // because only 40 remain.
    while (offset < recordsLength) {
        const std::size_t at = kHeaderSize + offset;
        const std::size_t length = H::u16(p, at);
        if (length > kMaxRecordLength) {
            spdlog::error("Fpga Frame each board len over, len = {}\n", length);
            return false;
        }
        // A zero length must be refused here, or the offset would stand still and the loop would
        // never end.
        if (length == 0 || length > recordsLength - offset) {
            spdlog::error(
                "Fpga Frame each board len error, boardInfoCnt={}, commoninfo [len = {}, boardType=0x{:x}, "
                "slot=0x{:2x}, chipIdx={} ], sumDataLen={} analysed={}\n",
                count, length, H::u8(p, at + kRecordBoardType), H::u16(p, at + kRecordSlot),
                H::u8(p, at + kRecordChipIdx), recordsLength, offset);
            return false;
        }
        offset += length;
        ++count;
    }
    return true;
}

std::shared_ptr<SFrameWrapper> CFpgaToArmFrame0a::get0aFrameHeader(const std::shared_ptr<SFrameWrapper>& packet) const
{
    const SFrameWrapper& p = *packet;
    auto header = std::make_shared<SFrameWrapper>();
    header->interface = p.interface;
    header->channelType = p.channelType;
    header->ctlType = p.ctlType;
    header->priority = p.priority;
    header->time = p.time;
    header->timeStamp = p.timeStamp;
    header->interval = p.interval;
    header->sendEnable = p.sendEnable;
    header->slot = p.slot;
    header->boardType = p.boardType;
    uint8_t bytes[kHeaderSize] = {};
    if (p.data != nullptr) {
        // Copies no more than the packet holds; the zero-filled array covers the rest.
        std::memcpy(bytes, p.data.get(), std::min<std::size_t>(p.bufferSize, kHeaderSize));
    }
    // A length of 0 announces no records, while count and index at bytes 17 and 18 stay as
    // received for isComplete.
    bytes[kOffsetRecordsLength] = 0;
    bytes[kOffsetRecordsLength + 1] = 0;
    header->setData(bytes, kHeaderSize);
    return header;
}

void CFpgaToArmFrame0a::setFrameWrapper(std::shared_ptr<SFrameWrapper> packet)
{
    if (!packet) {
        return;
    }
    if (packet->bufferSize < kMinPacket) {
        spdlog::error("bufferSize error, fw->bufferSize = {}\n", packet->bufferSize);
        return;
    }
    if (!isFrameValid(packet)) {
        spdlog::error("0a Frame Error slot{} board{}", H::u16(*packet, kHeaderSize + kRecordSlot),
                      H::u8(*packet, kHeaderSize + kRecordBoardType));
        packet = get0aFrameHeader(packet);
    }
    CFpgaToArmBaseFrame::setFrameWrapper(packet);
    const int channel = static_cast<int>(packet->channelType);
    // A channel's entry outlives its answers. Starting anew resets the list, the mark and the
    // arrival time but leaves the delivered flag, so the info log is not repeated.
    auto it = m_frameMap.find(channel);
    if (it == m_frameMap.end() || it->second.frames.empty()) {
        SFrameWrapperDataInfo& info = m_frameMap[channel];
        info.frames = {packet};
        info.complete = false;
        info.firstArrival = now();
        return;
    }
    SFrameWrapperDataInfo& info = it->second;
    info.frames.push_back(packet);
    // Runs after the append, so a packet that arrives over 10 seconds after the first is discarded
    // together with the others.
    dropOverBound(channel, info);
}

void CFpgaToArmFrame0a::dropOverBound(int channel, SFrameWrapperDataInfo& info)
{
    // The 256th packet is the first to exceed the bound.
    const bool tooMany = info.frames.size() > kMaxPendingPackets;
    const bool tooOld = now() - info.firstArrival > kMaxPendingAge;
    if (!tooMany && !tooOld) {
        return;
    }
    spdlog::error("0a answer on channel {} dropped: {} packets{}", channel, info.frames.size(),
                  tooOld ? ", final packet overdue" : ", more than one answer holds");
    info.frames.clear();
    info.complete = false;
}

bool CFpgaToArmFrame0a::isComplete()
{
    bool anyComplete = false;
    for (auto& [channel, info] : m_frameMap) {
        if (info.frames.empty()) {
            info.complete = false;
            continue;
        }
        const SFrameWrapper& last = *info.frames.back();
        const unsigned count = H::u8(last, kOffsetCount);
        const unsigned index = H::u8(last, kOffsetIndex);
        // Indexes count from 0, so index 2 of count 3 is the final packet. The sum is wider than a
        // byte: index 255 gives 256, which matches no count. Anything else leaves the channel
        // waiting, with its mark unchanged.
        if (index + 1 != count) {
            anyComplete = anyComplete || info.complete;
            continue;
        }
        // The size catches losses and duplicates before the walk compares each index. Packets 0
        // and 2 of 3 make a list of two, which is not 3, so the sequence is dropped.
        bool inOrder = info.frames.size() == count;
        unsigned expected = 0;
        for (auto packet = info.frames.begin(); inOrder && packet != info.frames.end(); ++packet, ++expected) {
            inOrder = H::u8(**packet, kOffsetIndex) == expected;
        }
        if (inOrder) {
            info.complete = true;
            anyComplete = true;
        } else {
            info.frames.clear();
            info.complete = false;
        }
    }
    return anyComplete;
}

CBaseFrame::FrameList CFpgaToArmFrame0a::process()
{
    for (auto& [channel, info] : m_frameMap) {
        if (!info.complete) {
            continue;
        }
        PacketList packets;
        // Empties the channel before the receivers are called, so the next packet starts a new
        // answer; the local list keeps these packets alive until they return.
        packets.swap(info.frames);
        info.complete = false;
        // Once per channel at info level: a person sees that the cards report.
        if (!info.delivered) {
            info.delivered = true;
            spdlog::info("CFpgaToArmFrame0a first board information on channel {}: {} packets", channel,
                         packets.size());
        }
        spdlog::debug("CFpgaToArmFrame0a board information on channel {}: {} packets", channel, packets.size());
        notifyDataChanged(packets);
    }
    return {};
}

void CFpgaToArmFrame0a::notifyDataChanged(const PacketList& packets)
{
    notifyReceivers([&packets](IFrame0AUpdate* receiver) { receiver->Frame0AUpdateData(packets); });
}

std::size_t CFpgaToArmFrame0a::pendingPackets(int channel) const
{
    // Uses find because operator[] would add an entry for an unknown channel, which a const method
    // cannot do.
    const auto it = m_frameMap.find(channel);
    return it == m_frameMap.end() ? 0 : it->second.frames.size();
}
