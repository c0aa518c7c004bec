#pragma once

#include "platform/spi/ISpiDriver.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A scripted FPGA on the SPI link, for tests and simulated runs. Every node
// opens unless removed; the device keeps the mode, word size and speed it was
// given. A chip-select window whose first transfer is the 64-byte read request
// (byte 0 = 2) is a read: the FPGA clocks out the next queued answer across the
// window's transfers (zeros past its end, or when nothing is queued) and the
// answer is used up when the chip select drops. Any other window is a write and
// its transmitted bytes are kept as one frame.
class CFakeSpiDriver : public ISpiDriver {
public:
    enum class ERequest {
        WriteMode,
        ReadMode,
        WriteBitsPerWord,
        ReadBitsPerWord,
        WriteMaxSpeed,
        ReadMaxSpeed,
        ChipSelect,
        Transfer,
        ArmInterrupt,
    };

    struct SRecordedTransfer {
        std::vector<std::uint8_t> tx;
        std::uint32_t speedHz = 0;
        std::uint8_t bitsPerWord = 0;
        bool csChange = false;
        std::uint16_t delayUsecs = 0;
        bool chipSelected = false;  // the chip select was asserted during the transfer
    };

    // --- scripting ---
    // A removed node is not there (ENOENT); a denied one is there and does not open (EACCES).
    void removeNode(const std::string& devicePath);
    void denyNode(const std::string& devicePath);
    void failRequest(ERequest request, bool fail = true);
    // The next `count` transfers go through, every one after them fails.
    void failTransfersAfter(std::size_t count);
    void queueAnswer(std::vector<std::uint8_t> frame);
    // Raises the FPGA interrupt: SIGIO to this process, as the driver does once
    // the interrupt node is armed. False (and no signal) when it is not armed.
    bool raiseInterrupt();
    bool deliverAnswer(std::vector<std::uint8_t> frame);

    // --- observation ---
    std::vector<std::string> openedNodes() const;
    std::vector<std::string> closedNodes() const;
    bool interruptArmed() const;
    std::uint32_t mode() const;
    std::uint8_t bitsPerWord() const;
    std::uint32_t maxSpeed() const;
    std::vector<std::uint8_t> chipSelectLevels() const;  // every level set, in order
    std::uint8_t chipSelectLevel() const;
    std::vector<SRecordedTransfer> transfers() const;
    std::vector<std::vector<std::uint8_t>> writtenFrames() const;
    std::size_t readTransactions() const;
    std::size_t pendingAnswers() const;
    // Chip-select changes or transfers made by one thread while another held
    // the chip select, and assertions of an already asserted chip select.
    std::size_t interleavedCalls() const;

    // --- ISpiDriver ---
    int openNode(const std::string& devicePath) override;
    void closeNode(int fd) override;
    int writeMode(int fd, std::uint32_t mode) override;
    int readMode(int fd, std::uint32_t& mode) override;
    int writeBitsPerWord(int fd, std::uint8_t bits) override;
    int readBitsPerWord(int fd, std::uint8_t& bits) override;
    int writeMaxSpeed(int fd, std::uint32_t hz) override;
    int readMaxSpeed(int fd, std::uint32_t& hz) override;
    int setChipSelect(int fd, std::uint8_t level) override;
    int transfer(int fd, const SSpiTransfer& record) override;
    bool armInterruptSignal(int fd) override;

private:
    // True when `fd` is open and `request` is not scripted to fail.
    bool acceptsLocked(int fd, ERequest request) const;
    void closeWindowLocked();
    int setChipSelectLocked(int fd, std::uint8_t level);

    mutable std::mutex m_mutex;
    int m_nextFd = 1000;
    std::map<int, std::string> m_open;
    std::set<std::string> m_removed;
    std::set<std::string> m_denied;
    std::set<ERequest> m_failing;
    std::optional<std::size_t> m_transfersLeft;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_closed;
    std::set<int> m_armed;

    std::uint32_t m_mode = 0;
    std::uint8_t m_bits = 0;
    std::uint32_t m_speed = 0;

    std::uint8_t m_csLevel = 0;
    std::thread::id m_csHolder;
    std::vector<std::uint8_t> m_csLevels;
    std::size_t m_interleaved = 0;

    // The chip-select window in progress.
    bool m_windowStarted = false;
    bool m_windowIsRead = false;
    std::vector<std::uint8_t> m_windowTx;
    std::vector<std::uint8_t> m_windowAnswer;
    std::size_t m_windowOffset = 0;

    std::deque<std::vector<std::uint8_t>> m_answers;
    std::vector<SRecordedTransfer> m_transfers;
    std::vector<std::vector<std::uint8_t>> m_written;
    std::size_t m_reads = 0;
};
