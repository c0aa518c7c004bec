#pragma once

#include "core/interface/SFrameWrapper.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDataManager;
class COutputBaseFrame;
struct SAnswerPace;

// Answers of a quick file read: the data is cut into chunks of 1400 bytes and
// each chunk goes to the requesting host as one numbered packet of command
// 0x00FB with a 26-byte header.
class CAtfileFrame {
public:
    static constexpr uint16_t kCommand = 0x00FB;
    static constexpr uint8_t kSubCommandQuickFileRead = 1;
    static constexpr std::size_t kHeaderLength = 26;
    static constexpr std::size_t kChunkSize = 1400;
    // The packet count and index are 16-bit fields.
    static constexpr std::size_t kMaxPacketCount = 0xFFFF;

    // One chunk; it owns its bytes.
    struct SPack {
        uint16_t length = 0;
        std::unique_ptr<uint8_t[]> data;
    };
    // The data cut into chunks, with the total data length.
    struct SDataPacks {
        uint32_t totalLength = 0;
        std::vector<SPack> packs;
    };
    using FrameList = std::vector<std::shared_ptr<SFrameWrapper>>;

    // Sends the packets of `data` in index order through the centre manager's
    // data manager; nothing when `length` is 0.
    static void answerQuickFileRead(const uint8_t* data, uint32_t length, uint16_t value, tagSInterface requester);
    // As above through `dataManager` (the program passes the centre manager's).
    static void answerQuickFileRead(const uint8_t* data, uint32_t length, uint16_t value, tagSInterface requester,
                                    CDataManager& dataManager);

    // Full chunks of kChunkSize, then the rest when it is not empty.
    static SDataPacks unpacking(const uint8_t* data, uint32_t length);
    // One packet per chunk, in order, for the requester on the host LAN channel.
    static FrameList framingHeader(uint8_t subCommand, const SDataPacks& packs, uint16_t value,
                                   tagSInterface requester);

    // Packets needed for `length` bytes of data.
    static std::size_t packetCount(uint64_t length);
    // Packet `index` of an answer of `length` data bytes in `count` packets, carrying `size` bytes of
    // `chunk`; with `pace`, a frame of that paced answer.
    static std::shared_ptr<SFrameWrapper> packet(uint8_t subCommand, uint64_t length, std::size_t count,
                                                 std::size_t index, const uint8_t* chunk, std::size_t size,
                                                 uint16_t value, const tagSInterface& requester,
                                                 const std::shared_ptr<SAnswerPace>& pace = nullptr);
};

// A quick-file answer too large to hold whole, sent in pieces paced by the requester's connection:
// each piece is whole packets of the answer, queued as one output frame once the previous piece has
// left, so that the answer holds about one piece however large it is and however slowly its host
// reads. Either every packet reaches the output, or the answer is refused before its first byte
// (its first piece did not pass the output: its connection is closing) or its connection has ended.
// Each piece is one output frame; the output thread sends it a batch of packets at a time, in turn
// with the other hosts' answers.
class CAtfilePacedAnswer {
public:
    static constexpr std::size_t kPieceChunks = 748;
    // Bytes of the answer in one piece (the last piece holds the rest).
    static constexpr std::size_t kPieceBytes = CAtfileFrame::kChunkSize * kPieceChunks;
    // The previous piece has left once no more than this waits on its connection (other answers
    // and pushes to the host included).
    static constexpr std::size_t kLowWater = 64 * 1024;
    // A host must take its answer at least at the least rate, measured over windows of this length;
    // one that takes less in a window is closed as stalled: its answer would hold its read for hours.
    // Whatever the rate, a host that takes nothing for a whole window is stalled.
    static constexpr std::chrono::seconds kRateWindow{30};
    // The least rate, bytes a second, when VORA_QUICK_FILE_MIN_RATE does not name another.
    static constexpr std::size_t kDefaultMinBytesPerSecond = 4096;
    // The least rate in force: VORA_QUICK_FILE_MIN_RATE (bytes a second) or the default.
    static std::size_t minBytesPerSecond();

    // Where the pieces go and how their leaving is seen; the program's own is the centre manager's
    // data manager and the event loop's host connections.
    class IRoad {
    public:
        virtual ~IRoad() = default;
        virtual void queue(const std::shared_ptr<COutputBaseFrame>& piece) = 0;
        // Bytes waiting on the requester's connection; none once it is gone; 0 for a requester
        // that has no connection (a datagram host: each packet leaves as it is sent).
        virtual std::optional<std::size_t> waitingOutput(const tagSInterface& requester) = 0;
        virtual void close(const tagSInterface& requester, const std::string& reason) = 0;
        // A short wait between two looks at what is waiting.
        virtual void pause() = 0;
        virtual std::chrono::steady_clock::time_point now() = 0;

        static IRoad& program();
    };

    enum class EState {
        Sending,  // every piece so far was queued
        Refused,  // the first piece did not pass the output (the connection is closing): nothing was sent
        Gone,     // the connection ended
        Stalled,  // the host took less than the least rate over a window: its connection is being closed
    };

    // An answer of `length` bytes (the read's 40-byte head included) in packets carrying `value`,
    // whose host must take at least `leastRate` bytes a second.
    CAtfilePacedAnswer(uint32_t length, uint16_t value, tagSInterface requester, IRoad& road = IRoad::program(),
                       std::size_t leastRate = minBytesPerSecond());
    ~CAtfilePacedAnswer();
    CAtfilePacedAnswer(const CAtfilePacedAnswer&) = delete;
    CAtfilePacedAnswer& operator=(const CAtfilePacedAnswer&) = delete;

    // Queues the next piece: kPieceBytes of the answer, the last piece the rest. Waits first until
    // the previous piece has left.
    EState sendPiece(const uint8_t* data, std::size_t size);
    // Waits until the last piece has left.
    EState finish();
    // Bytes of the answer queued so far.
    uint64_t queuedBytes() const { return m_offset; }

private:
    EState waitLeft();

    uint32_t m_length;
    uint16_t m_value;
    tagSInterface m_requester;
    IRoad& m_road;
    std::shared_ptr<SAnswerPace> m_pace;
    std::size_t m_count;
    std::size_t m_leastRate;
    uint64_t m_offset = 0;
    // Bytes of the packets queued so far, headers included: what the connection counts.
    uint64_t m_wireBytes = 0;
    // The current rate window: when it began and how many bytes the host had taken by then.
    bool m_windowOpen = false;
    std::chrono::steady_clock::time_point m_windowStart{};
    uint64_t m_takenAtWindowStart = 0;
    EState m_state = EState::Sending;
};
