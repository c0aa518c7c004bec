#pragma once

#include "platform/i2c/II2cDriver.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Scripted devices on I2C buses, for tests and simulated runs. Every node opens
// unless removed. A read message is answered with the next queued answer (cut
// or padded with 0xFF, what an idle bus reads); every transfer is recorded with
// the bytes its write messages carried.
class CFakeI2cDriver : public II2cDriver {
public:
    struct SRecordedMessage {
        std::uint16_t address = 0;
        std::uint16_t flags = 0;
        std::uint16_t length = 0;
        std::vector<std::uint8_t> written;  // the bytes of a write message; empty for a read
    };
    struct SRecordedTransfer {
        std::string devicePath;
        std::vector<SRecordedMessage> messages;
    };

    // --- scripting ---
    void removeNode(const std::string& devicePath);
    // Every transfer fails (the request returns -1) while set.
    void failTransfers(bool fail = true);
    void queueReadAnswer(std::vector<std::uint8_t> bytes);

    // --- observation ---
    std::vector<std::string> openedNodes() const;
    std::vector<std::string> closedNodes() const;
    std::vector<SRecordedTransfer> transfers() const;

    // --- II2cDriver ---
    int openNode(const std::string& devicePath) override;
    void closeNode(int fd) override;
    int transfer(int fd, std::span<SI2cMessage> messages) override;

private:
    mutable std::mutex m_mutex;
    int m_nextFd = 2000;
    std::map<int, std::string> m_open;
    std::set<std::string> m_removed;
    bool m_failing = false;
    std::deque<std::vector<std::uint8_t>> m_answers;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_closed;
    std::vector<SRecordedTransfer> m_transfers;
};
