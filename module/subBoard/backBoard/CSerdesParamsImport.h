#pragma once

#include "core/interface/IDataToHost.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame20.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct SFrameWrapper;

namespace A2F {
// The serdes parameter image the back board keeps in its flash, little-endian: a 256-byte header,
// N opaque 512-byte parameter blocks and a 256-byte CRC block whose last 4 bytes are the CRC-32 of
// everything before them. Only the header fields below are read or set here; every other byte is
// the board firmware's and passes unchanged.
struct SBackBoardSerdesParamsHeader {
    static constexpr std::size_t kSize = 256;
    static constexpr std::size_t kOffsetDeviceId = 9;
    static constexpr std::size_t kOffsetPcbId = 12;
    static constexpr std::size_t kOffsetBlockCount = 16;  // paramBlockCnt
    static constexpr std::size_t kOffsetBlockSize = 17;

    struct SBlockData {
        static constexpr std::size_t kSize = 512;
    };
    struct SCrc {
        static constexpr std::size_t kSize = 256;
    };

    // 512 x N + 512 bytes.
    static constexpr std::size_t imageLength(std::size_t blocks)
    {
        return SBlockData::kSize * blocks + kSize + SCrc::kSize;
    }
    // The CRC-32 of all but the last 4 bytes of `image` (0 when it is shorter than 4 bytes).
    static uint32_t crcOf(const std::vector<uint8_t>& image);
    // The CRC the image carries in its last 4 bytes.
    static uint32_t storedCrc(const std::vector<uint8_t>& image);
};
}  // namespace A2F

// The flash check that ends an import: the board compares the CRC-32 of the written image with the
// one sent and reports the outcome the way a card reports its firmware check, in the upgrade flags
// of its board information (check done, check succeeded), which the device model keeps per chip.
// The answer to the import waits for that report: the pass answer when the check succeeded, the
// mismatch answer when it is done without success, and the missing-verdict answer when no report
// comes in time, when a newer import replaces the check, or when the check could not be sent. The
// board information arrives on the event loop that also runs the import, so the wait runs on a
// thread of its own and reads the report through a probe.
class CSerdesFlashCheck {
public:
    using Answer = std::shared_ptr<SFrameWrapper>;
    using Sender = std::function<void(const Answer&)>;
    enum class EVerdict { None, Passed, Failed };
    using Probe = std::function<EVerdict()>;
    struct SAnswers {
        Answer passed;
        Answer mismatch;
        Answer missing;
    };

    static CSerdesFlashCheck& instance();
    ~CSerdesFlashCheck();
    CSerdesFlashCheck(const CSerdesFlashCheck&) = delete;
    CSerdesFlashCheck& operator=(const CSerdesFlashCheck&) = delete;

    struct STiming {
        // Before the first question: board information asked for before the check may still be on
        // its way and carry the flags of an earlier check.
        std::chrono::milliseconds settle;
        std::chrono::milliseconds poll;
        // From the start of the wait to the missing-verdict answer.
        std::chrono::milliseconds timeout;
    };
    // Starts waiting for the verdict of the check just sent, asking `probe` every `poll` after
    // `settle` until `timeout`. Any answer may be null (the host asked for none); the outcome is
    // logged all the same.
    void await(SAnswers answers, Probe probe, STiming timing);
    bool waiting() const;
    // Answers the waiting check as without verdict at once (the check could not be sent).
    void fail(const char* why);

    // Where answers go; null restores the data manager's output.
    static void setSenderForTesting(Sender sender);
    // Timing used by every later wait in place of the one asked for; none restores it.
    static void setTimingForTesting(std::optional<STiming> timing);

private:
    CSerdesFlashCheck() = default;
    // Takes the pending answer for `verdict` under the lock; null when none is pending.
    Answer takeLocked(EVerdict verdict);
    static void send(const Answer& answer);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_pending = false;
    uint64_t m_generation = 0;
    SAnswers m_answers;
    std::thread m_waiter;
};

// Import of a serdes parameter image into the back board's flash: the image is checked against
// this processor and its back board, then erased, written in 256-byte pieces and checked by the
// board against its CRC. A refused image is answered with its reason; an accepted one with the
// board's check verdict: 0 passed, 2 the board's CRC did not match, 258 no verdict reported in time.
class CHostToArmFrame200300 : public CHostToArmFrame20 {
public:
    static constexpr uint8_t kAcceptedBlocks = 4;
    static constexpr std::size_t kWriteChunk = 256;
    static constexpr uint32_t kEraseLength = 4096;
    static constexpr uint32_t kCheckLength = 2560;
    // The board reports with its board information, asked for once a second. As a card's firmware
    // check, the first look comes 2 s after the check was sent; then a few rounds.
    static constexpr CSerdesFlashCheck::STiming kCheckTiming{
        std::chrono::milliseconds(2000), std::chrono::milliseconds(100), std::chrono::milliseconds(10000)};

    explicit CHostToArmFrame200300(std::string className);
    FrameList localProcess() override;
};

// Read-back of the back board's flash: the image arrives later in FPGA answers 0x9E.
class CHostToArmFrame200301 : public CHostToArmFrame20 {
public:
    explicit CHostToArmFrame200301(std::string className);
    FrameList localProcess() override;
};

// Answer 0x01D1: the image the back board holds from its last completed read-back, behind the
// 8-byte answer header; the header alone before any read or when it does not fit the buffer.
class CDetect01d1 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x01D1;
    static constexpr std::size_t kHeaderLength = 8;
    explicit CDetect01d1(std::string className = "CDetect01d1");
    uint32_t doDetect() override;
};
