// Packets of split host commands from many senders, over time, handed to the
// reassembler. The input is a sequence of records: the sender (one byte), a
// clock step in units of 64 ms (one byte), a repeat count (one byte: the
// packet is fed that many times more, its packet index counting up, so that
// long runs of packets cost little input), a little-endian u16 length, then
// that many packet bytes (cut at the end of the input).
// Checked after every packet: the bounds on senders and bytes hold, and a
// joined command is well formed.
#include "core/interface/CBaseFrame.h"
#include "core/interface/SFrameWrapper.h"
#include "core/parser/CHtaBuilder.h"
#include "core/vprotocal/hta_frame/CHostFrameHeader.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {
using H = CHostFrameHeader;

CBaseFrame::SteadyClock::time_point& fuzzNow()
{
    static CBaseFrame::SteadyClock::time_point now{};
    return now;
}

CBaseFrame::SteadyClock::time_point readFuzzClock()
{
    return fuzzNow();
}

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

void feed(std::vector<uint8_t> packet, uint8_t sender)
{
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_HTA_LAN;
    // Senders from 0x80 on are host connections, the others UDP senders of
    // four hosts (the two low bits), each from ports of its own.
    if (sender & 0x80) {
        frame->interface.bev = reinterpret_cast<bufferevent*>(uintptr_t{sender} << 4);
        frame->interface.generation = sender;
    } else {
        frame->interface.handle = 3;
        frame->interface.peerAddress[2] = sender;  // the port
        frame->interface.peerAddress[4] = 10;
        frame->interface.peerAddress[7] = sender & 0x03;
    }
    frame->setData(packet.data(), packet.size());
    const bool joined = CHtaBuilder::getInstance()->setCompleteFrame(frame);

    const std::size_t senders = CHtaBuilder::pendingSenders();
    check(CHtaBuilder::pendingSenders(true) <= CHtaBuilder::kMaxPendingUdpSenders);
    check(CHtaBuilder::pendingBytes() <= senders * CHtaBuilder::kMaxPendingBytes);
    check(CHtaBuilder::heldMemory() <= CHtaBuilder::kMaxHeldMemory);
    if (joined) {
        check(frame->data != nullptr);
        check(frame->bufferSize <= CHtaBuilder::kMaxJoinedLength);
        check(frame->bufferSize >= H::headerLength(*frame));
        check(H::u16(*frame, H::kOffsetLength) == frame->bufferSize);
        check((H::flags(*frame) & H::kFlagMultiPacket) == 0);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        spdlog::set_level(spdlog::level::off);
        CBaseFrame::setClockForTesting(&readFuzzClock);
        return true;
    }();
    (void)ready;

    CHtaBuilder::releaseInstance();
    std::size_t at = 0;
    while (at + 5 <= size) {
        const uint8_t sender = data[at];
        fuzzNow() += std::chrono::milliseconds(64 * data[at + 1]);
        const unsigned repeat = data[at + 2];
        const std::size_t length = std::min<std::size_t>(data[at + 3] | (data[at + 4] << 8), size - at - 5);
        std::vector<uint8_t> packet(data + at + 5, data + at + 5 + length);
        at += 5 + length;
        // Only split commands reach the reassembler.
        if (packet.size() > H::kOffsetFlags) {
            packet[H::kOffsetFlags] |= H::kFlagMultiPacket;
        }
        const std::size_t indexAt =
            (packet.size() > H::kOffsetFlags && (packet[H::kOffsetFlags] & H::kFlagUnitBitmap) ? 48 : 16) + 10;
        for (unsigned n = 0; n <= repeat; ++n) {
            if (n > 0 && packet.size() >= indexAt + 2) {
                const uint16_t index = static_cast<uint16_t>(packet[indexAt] | (packet[indexAt + 1] << 8)) + 1;
                H::putU16(packet.data() + indexAt, index);
            }
            feed(packet, sender);
        }
    }
    return 0;
}
