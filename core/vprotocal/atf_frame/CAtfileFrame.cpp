/*
 * Cuts a file's content into numbered packets for the host that asked, in one of two ways.
 * answerQuickFileRead frames a whole answer in memory and queues all packets at once.
 * CAtfilePacedAnswer takes the content piece by piece and holds each later piece back until the
 * host has taken most of the earlier output; the caller repeats sendPiece and ends with finish,
 * both of which return the state. Once that state leaves Sending it never returns, so a refused,
 * departed or stalled host gets no further pieces.
 */
#include "core/vprotocal/atf_frame/CAtfileFrame.h"

#include "core/interface/CDataManager.h"
#include "core/interface/SAnswerPace.h"
#include "core/libevent/CLibevent.h"
#include "core/output/COutputBaseFrame.h"
#include "runtime/app/CCenterManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace {
// Written byte by byte, so the wire order does not depend on the processor's byte order or on the
// alignment of the target.
void putLe16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* at, uint32_t value)
{
    putLe16(at, static_cast<uint16_t>(value));
    putLe16(at + 2, static_cast<uint16_t>(value >> 16));
}
}  // namespace

void CAtfileFrame::answerQuickFileRead(const uint8_t* data, uint32_t length, uint16_t value, tagSInterface requester)
{
    // Tested here as well, so that an empty answer does not need the data manager.
    if (length == 0) {
        return;
    }
    answerQuickFileRead(data, length, value, requester, *CCenterManager::getInstance()->getDataManager());
}

void CAtfileFrame::answerQuickFileRead(const uint8_t* data, uint32_t length, uint16_t value, tagSInterface requester,
                                       CDataManager& dataManager)
{
    if (length == 0) {
        return;
    }
    if (data == nullptr) {
        spdlog::error("CAtfileFrame::answerQuickFileRead: {} bytes announced without data", length);
        return;
    }
    // The header counts packets in 16 bits: a longer answer cannot be numbered
    // correctly, and a host must not receive packets it cannot reassemble.
    const std::size_t count = packetCount(length);
    if (count > kMaxPacketCount) {
        spdlog::error("CAtfileFrame::answerQuickFileRead: {} bytes need {} packets, more than {}", length, count,
                      kMaxPacketCount);
        return;
    }
    const SDataPacks packs = unpacking(data, length);
    for (const auto& frame : framingHeader(kSubCommandQuickFileRead, packs, value, requester)) {
        dataManager.setOutputFrame(frame);
    }
}

// Null data gives no packs and a total length of 0, whatever length was passed.
CAtfileFrame::SDataPacks CAtfileFrame::unpacking(const uint8_t* data, uint32_t length)
{
    SDataPacks packs;
    if (data == nullptr) {
        return packs;
    }
    packs.totalLength = length;
    for (uint32_t offset = 0; offset < length;) {
        // Every pack but the last is a full kChunkSize; the last one takes what is left.
        const auto size = static_cast<uint16_t>(std::min<std::size_t>(kChunkSize, length - offset));
        SPack pack;
        pack.length = size;
        pack.data = std::make_unique<uint8_t[]>(size);
        std::memcpy(pack.data.get(), data + offset, size);
        packs.packs.push_back(std::move(pack));
        offset += size;
    }
    return packs;
}

std::size_t CAtfileFrame::packetCount(uint64_t length)
{
    // Rounds up without adding to the length first, which could overflow near the top of the
    // range. A length of 0 gives 0 packets, and one byte more than kChunkSize gives 2.
    return static_cast<std::size_t>(length / kChunkSize + (length % kChunkSize != 0 ? 1 : 0));
}

std::shared_ptr<SFrameWrapper> CAtfileFrame::packet(uint8_t subCommand, uint64_t length, std::size_t count,
                                                    std::size_t index, const uint8_t* chunk, std::size_t size,
                                                    uint16_t value, const tagSInterface& requester,
                                                    const std::shared_ptr<SAnswerPace>& pace)
{
    std::vector<uint8_t> bytes(kHeaderLength + size, 0);
    putLe16(&bytes[0], kCommand);
    bytes[2] = subCommand;
    putLe16(&bytes[3], static_cast<uint16_t>(bytes.size()));
    // The total covers the content and the headers of all packets, and is the same in each of
    // them: an answer of three packets announces its length plus three headers. Bytes 3 and 4 hold
    // the size of this packet alone.
    putLe32(&bytes[8], static_cast<uint32_t>(length + kHeaderLength * count));
    putLe16(&bytes[12], static_cast<uint16_t>(count));
    // Numbering starts at 0, so the last packet carries count - 1.
    putLe16(&bytes[14], static_cast<uint16_t>(index));
    putLe16(&bytes[16], value);
    if (size != 0) {
        std::memcpy(&bytes[kHeaderLength], chunk, size);
    }
    // With a pace, the wrapper is made for the packet's full size, header included, so that the
    // answer can tell how many of its bytes are still held. Without one, nothing is counted.
    auto frame = pace ? makePacedFrame(pace, bytes.size()) : std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_HTA_LAN;
    frame->interface = requester;
    frame->debug = "framingHeader";
    frame->setData(bytes.data(), bytes.size());
    return frame;
}

CAtfileFrame::FrameList CAtfileFrame::framingHeader(uint8_t subCommand, const SDataPacks& packs, uint16_t value,
                                                    tagSInterface requester)
{
    const std::size_t count = packs.packs.size();
    FrameList frames;
    frames.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const SPack& pack = packs.packs[index];
        frames.push_back(
            packet(subCommand, packs.totalLength, count, index, pack.data.get(), pack.length, value, requester));
    }
    return frames;
}

// ---------------------------------------------------------------------------
// CAtfilePacedAnswer

namespace {
class CProgramRoad : public CAtfilePacedAnswer::IRoad {
public:
    void queue(const std::shared_ptr<COutputBaseFrame>& piece) override
    {
        CCenterManager::getInstance()->getDataManager()->setOutputFrame(piece);
    }
    std::optional<std::size_t> waitingOutput(const tagSInterface& requester) override
    {
        // Without a connection nothing can wait, so this reports 0. An empty optional would mean
        // that the host has left and would end the answer.
        if (requester.bev == nullptr) {
            return 0;
        }
        return CLibevent::getInstance()->waitingOutput(requester.bev, requester.generation);
    }
    void close(const tagSInterface& requester, const std::string& reason) override
    {
        if (requester.bev != nullptr) {
            CLibevent::getInstance()->closeTcpClient(requester.bev, requester.generation, reason);
        }
    }
    // waitLeft polls, so this short sleep keeps it from spinning on the processor.
    void pause() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};
}  // namespace

CAtfilePacedAnswer::IRoad& CAtfilePacedAnswer::IRoad::program()
{
    static CProgramRoad road;
    return road;
}

std::size_t CAtfilePacedAnswer::minBytesPerSecond()
{
    // Read once, at the first call; a later change of the environment has no effect on the running
    // program.
    static const std::size_t rate = [] {
        const char* text = std::getenv("VORA_QUICK_FILE_MIN_RATE");
        if (text == nullptr || *text == '\0') {
            return kDefaultMinBytesPerSecond;
        }
        const std::string_view view(text);
        std::size_t value = 0;
        const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
        // The whole text must be a number that fits: "500k", "-1" and an overflowing value all
        // fall back to the default. "0" is accepted.
        if (error != std::errc() || end != view.data() + view.size()) {
            spdlog::error("VORA_QUICK_FILE_MIN_RATE \"{}\" is not a number of bytes a second, {} is used", view,
                          kDefaultMinBytesPerSecond);
            return kDefaultMinBytesPerSecond;
        }
        return value;
    }();
    return rate;
}

CAtfilePacedAnswer::CAtfilePacedAnswer(uint32_t length, uint16_t value, tagSInterface requester, IRoad& road,
                                       std::size_t leastRate)
    : m_length(length),
      m_value(value),
      m_requester(requester),
      m_road(road),
      m_pace(std::make_shared<SAnswerPace>()),
      m_count(CAtfileFrame::packetCount(length)),
      m_leastRate(leastRate)
{
}

CAtfilePacedAnswer::~CAtfilePacedAnswer() = default;

// Queues the next piece and returns the state after it. The call may block for long, since any
// piece but the first waits for the output before it to drain.
CAtfilePacedAnswer::EState CAtfilePacedAnswer::sendPiece(const uint8_t* data, std::size_t size)
{
    if (m_state != EState::Sending) {
        return m_state;
    }
    if (m_offset != 0) {
        m_state = waitLeft();
        if (m_state != EState::Sending) {
            return m_state;
        }
    }
    // Bytes beyond the announced length are cut off. Every piece but the last must be a whole
    // number of chunks: after three full chunks the next index is 3, but an offset inside a chunk
    // would round down and use an index twice.
    size = static_cast<std::size_t>(std::min<uint64_t>(size, m_length - m_offset));
    // Pieces start on a packet: the numbering runs on over the whole answer.
    const std::size_t firstIndex = static_cast<std::size_t>(m_offset / CAtfileFrame::kChunkSize);
    FrameWrapperList wrappers;
    uint64_t wire = 0;
    for (std::size_t at = 0; at < size; at += CAtfileFrame::kChunkSize) {
        const std::size_t chunk = std::min(CAtfileFrame::kChunkSize, size - at);
        wrappers.push_back(CAtfileFrame::packet(CAtfileFrame::kSubCommandQuickFileRead, m_length, m_count,
                                                firstIndex + at / CAtfileFrame::kChunkSize, data + at, chunk, m_value,
                                                m_requester, m_pace));
        // Headers count too, because the held and waiting bytes that waitLeft subtracts from this
        // sum include them.
        wire += CAtfileFrame::kHeaderLength + chunk;
    }
    // One output frame: the output bound takes or drops the piece whole.
    m_road.queue(std::make_shared<COutputSerialFrame>(wrappers));
    wrappers.clear();
    // Only the first piece is tested for admission, so the queue call must have set the flag by
    // the time it returns. The offset stays 0 here, as no part of the answer was taken.
    if (m_offset == 0 && !m_pace->admitted) {
        spdlog::warn("CAtfilePacedAnswer: the output took nothing more for the host, an answer of {} bytes refused",
                     m_length);
        m_state = EState::Refused;
        return m_state;
    }
    m_offset += size;
    m_wireBytes += wire;
    return m_state;
}

// Waits for the last piece as sendPiece does for the earlier ones. A result of Sending means the
// output has drained to kLowWater, not that the host has received every byte. If nothing was
// queued, it returns at once.
CAtfilePacedAnswer::EState CAtfilePacedAnswer::finish()
{
    if (m_state == EState::Sending && m_offset != 0) {
        m_state = waitLeft();
    }
    return m_state;
}

CAtfilePacedAnswer::EState CAtfilePacedAnswer::waitLeft()
{
    // The answer's bytes are counted first by its frames, then by the connection: a frame gives
    // its bytes back only after the connection took them on, so nothing is missed in between. What
    // the host has taken is what was queued less what is still held; other output waiting on the
    // connection only makes the host look slower than it is.
    const uint64_t leastInWindow = std::max<uint64_t>(1, uint64_t(m_leastRate) * uint64_t(kRateWindow.count()));
    // The least amount is never below one byte, so even with a rate of 0 a host that takes nothing
    // for a whole window counts as stalled.
    for (;;) {
        // Held bytes must be read before the waiting ones. A frame that moves to the connection
        // between the two reads is then counted twice, which only lowers the progress seen; in the
        // other order it could be missed by both and count as taken.
        const std::size_t held = m_pace->heldBytes.load();
        const std::optional<std::size_t> waiting = m_road.waitingOutput(m_requester);
        if (!waiting) {
            spdlog::warn("CAtfilePacedAnswer: the host left, {} of {} bytes were queued", m_offset, m_length);
            return EState::Gone;
        }
        if (held == 0 && *waiting <= kLowWater) {
            return EState::Sending;
        }
        const auto now = m_road.now();
        const uint64_t outstanding = uint64_t(held) + uint64_t(*waiting);
        // Other output on the connection can push the outstanding bytes above what this answer
        // queued, and the unsigned difference would wrap. With 5000 queued, 1000 held and 1500
        // waiting, 2500 are taken; with 6000 outstanding it is 0.
        const uint64_t taken = m_wireBytes > outstanding ? m_wireBytes - outstanding : 0;
        // The window stays open across calls, so a host that drains slowly over many pieces is
        // measured over all of them and not afresh for each.
        if (!m_windowOpen) {
            m_windowOpen = true;
            m_windowStart = now;
            m_takenAtWindowStart = taken;
        } else if (now - m_windowStart >= kRateWindow) {
            // The taken count can fall when other output joins the connection, so a drop counts as
            // no progress.
            const uint64_t took = taken > m_takenAtWindowStart ? taken - m_takenAtWindowStart : 0;
            if (took < leastInWindow) {
                const std::string reason =
                    fmt::format("host took {} bytes of its quick-file answer in {} s, less than {} bytes a second",
                                took, kRateWindow.count(), m_leastRate);
                spdlog::warn("CAtfilePacedAnswer: {}, {} of {} bytes were queued", reason, m_offset, m_length);
                m_road.close(m_requester, reason);
                return EState::Stalled;
            }
            // Each window is judged by itself: a fast start does not make up for a later
            // standstill.
            m_windowStart = now;
            m_takenAtWindowStart = taken;
        }
        m_road.pause();
    }
}
