/*
 * Simulates I2C nodes in memory: opening a path hands out a descriptor, and transfers on that
 * descriptor are recorded and their reads filled from a queue of scripted answers. Scripting,
 * observation and driver calls share this state under one mutex, so they may come from different
 * threads, and the observers return copies. Answers must be queued before the transfer that is to
 * read them.
 */
#include "platform/i2c/CFakeI2cDriver.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint8_t kIdleBus = 0xFF;
}  // namespace

void CFakeI2cDriver::removeNode(const std::string& devicePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Affects later opens only; a descriptor already open on this path keeps working.
    m_removed.insert(devicePath);
}

void CFakeI2cDriver::failTransfers(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failing = fail;
}

void CFakeI2cDriver::queueReadAnswer(std::vector<std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(std::move(bytes));
}

std::vector<std::string> CFakeI2cDriver::openedNodes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}

std::vector<std::string> CFakeI2cDriver::closedNodes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

std::vector<CFakeI2cDriver::SRecordedTransfer> CFakeI2cDriver::transfers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transfers;
}

int CFakeI2cDriver::openNode(const std::string& devicePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_removed.count(devicePath) != 0) {
        return -1;
    }
    // Numbers only count up, so a closed descriptor is not handed out again.
    const int fd = m_nextFd++;
    m_open[fd] = devicePath;
    m_opened.push_back(devicePath);
    return fd;
}

void CFakeI2cDriver::closeNode(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_open.find(fd);
    // An unknown or already closed descriptor is ignored, so one open gives at most one closed
    // entry.
    if (it != m_open.end()) {
        m_closed.push_back(it->second);
        m_open.erase(it);
    }
}

int CFakeI2cDriver::transfer(int fd, std::span<SI2cMessage> messages)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto node = m_open.find(fd);
    if (node == m_open.end()) {
        return -1;
    }
    SRecordedTransfer recorded;
    recorded.devicePath = node->second;
    for (const SI2cMessage& message : messages) {
        SRecordedMessage copy;
        copy.address = message.address;
        copy.flags = message.flags;
        copy.length = message.length;
        if ((message.flags & SI2cMessage::kRead) == 0 && message.buffer != nullptr) {
            copy.written.assign(message.buffer, message.buffer + message.length);
        }
        recorded.messages.push_back(std::move(copy));
    }
    // Recorded before the failure check, so a scripted failure still shows up in transfers() but
    // uses up no answer.
    m_transfers.push_back(std::move(recorded));
    if (m_failing) {
        return -1;
    }
    for (SI2cMessage& message : messages) {
        if ((message.flags & SI2cMessage::kRead) == 0 || message.buffer == nullptr) {
            continue;
        }
        // Filling first provides the padding: a 2-byte answer to a 4-byte read leaves FF FF at the
        // end, and a 6-byte answer loses its last two bytes.
        std::memset(message.buffer, kIdleBus, message.length);
        if (!m_answers.empty()) {
            const std::vector<std::uint8_t>& answer = m_answers.front();
            std::memcpy(message.buffer, answer.data(), std::min<std::size_t>(answer.size(), message.length));
            // Each read message takes one answer in queue order, whatever its node or address, and
            // the unused tail is dropped with it.
            m_answers.pop_front();
        }
    }
    return static_cast<int>(messages.size());
}
