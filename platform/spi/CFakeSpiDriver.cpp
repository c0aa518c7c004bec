/*
 * Simulates the FPGA end of the SPI link in memory and records what callers do with it. Scripting
 * methods set which nodes and requests fail and queue the answers; the driver methods run against
 * that state, and the observers report it. Transfers are grouped into windows: the first one
 * decides between read and write, later ones continue it, and dropping the chip select files the
 * result. One mutex guards the state, so a test can script and observe while other threads drive.
 */
#include "platform/spi/CFakeSpiDriver.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr std::size_t kReadRequestSize = 64;
constexpr std::uint8_t kReadRequestMarker = 2;
}  // namespace

void CFakeSpiDriver::removeNode(const std::string& devicePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed.insert(devicePath);
}

void CFakeSpiDriver::denyNode(const std::string& devicePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_denied.insert(devicePath);
}

void CFakeSpiDriver::failRequest(ERequest request, bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fail) {
        m_failing.insert(request);
    } else {
        m_failing.erase(request);
    }
}

void CFakeSpiDriver::failTransfersAfter(std::size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Until this is set there is no limit. With a count of 2 the counter goes 2, 1, 0 over two
    // good transfers and the third fails; a count of 0 fails the very next one.
    m_transfersLeft = count;
}

void CFakeSpiDriver::queueAnswer(std::vector<std::uint8_t> frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(std::move(frame));
}

bool CFakeSpiDriver::raiseInterrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_armed.empty()) {
            return false;
        }
    }
    // Sent after the lock is released: the signal may be handled on this thread before kill
    // returns, and a handler that calls this driver would then block on a mutex its own thread
    // holds.
    return ::kill(::getpid(), SIGIO) == 0;
}

bool CFakeSpiDriver::deliverAnswer(std::vector<std::uint8_t> frame)
{
    // Queued first, so that whoever the signal wakes finds the answer. The frame stays queued even
    // when no interrupt is armed and the result is false.
    queueAnswer(std::move(frame));
    return raiseInterrupt();
}

std::vector<std::string> CFakeSpiDriver::openedNodes() const
{
    // This and the other observers return copies made under the lock, so a result stays unchanged
    // while other threads go on driving.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}

std::vector<std::string> CFakeSpiDriver::closedNodes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

bool CFakeSpiDriver::interruptArmed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_armed.empty();
}

std::uint32_t CFakeSpiDriver::mode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

std::uint8_t CFakeSpiDriver::bitsPerWord() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bits;
}

std::uint32_t CFakeSpiDriver::maxSpeed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speed;
}

std::vector<std::uint8_t> CFakeSpiDriver::chipSelectLevels() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_csLevels;
}

std::uint8_t CFakeSpiDriver::chipSelectLevel() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_csLevel;
}

std::vector<CFakeSpiDriver::SRecordedTransfer> CFakeSpiDriver::transfers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transfers;
}

std::vector<std::vector<std::uint8_t>> CFakeSpiDriver::writtenFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

std::size_t CFakeSpiDriver::readTransactions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

std::size_t CFakeSpiDriver::pendingAnswers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers.size();
}

std::size_t CFakeSpiDriver::interleavedCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_interleaved;
}

int CFakeSpiDriver::openNode(const std::string& devicePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_removed.count(devicePath) != 0) {
        errno = ENOENT;
        return -1;
    }
    if (m_denied.count(devicePath) != 0) {
        errno = EACCES;
        return -1;
    }
    // Only a key into m_open, not a kernel descriptor. Numbers are not reused, so a call with a
    // closed one is refused rather than reaching a node opened later.
    const int fd = m_nextFd++;
    m_open[fd] = devicePath;
    m_opened.push_back(devicePath);
    return fd;
}

void CFakeSpiDriver::closeNode(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_open.find(fd);
    if (it == m_open.end()) {
        return;
    }
    m_closed.push_back(it->second);
    m_armed.erase(fd);
    m_open.erase(it);
}

bool CFakeSpiDriver::acceptsLocked(int fd, ERequest request) const
{
    // The caller holds m_mutex. A refusal leaves errno alone, unlike one from openNode.
    return m_open.count(fd) != 0 && m_failing.count(request) == 0;
}

int CFakeSpiDriver::writeMode(int fd, std::uint32_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!acceptsLocked(fd, ERequest::WriteMode)) {
        return -1;
    }
    // Mode, word size and speed are single values shared by all open nodes: what is written
    // through one descriptor is read back through another.
    m_mode = mode;
    return 0;
}

int CFakeSpiDriver::readMode(int fd, std::uint32_t& mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!acceptsLocked(fd, ERequest::ReadMode)) {
        return -1;
    }
    mode = m_mode;
    return 0;
}

int CFakeSpiDriver::writeBitsPerWord(int fd, std::uint8_t bits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!acceptsLocked(fd, ERequest::WriteBitsPerWord)) {
        return -1;
    }
    m_bits = bits;
    return 0;
}

int CFakeSpiDriver::readBitsPerWord(int fd, std::uint8_t& bits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!acceptsLocked(fd, ERequest::ReadBitsPerWord)) {
        return -1;
    }
    bits = m_bits;
    return 0;
}

int CFakeSpiDriver::writeMaxSpeed(int fd, std::uint32_t hz)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!acceptsLocked(fd, ERequest::WriteMaxSpeed)) {
        return -1;
    }
    m_speed = hz;
    return 0;
}

int CFakeSpiDriver::readMaxSpeed(int fd, std::uint32_t& hz)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!acceptsLocked(fd, ERequest::ReadMaxSpeed)) {
        return -1;
    }
    hz = m_speed;
    return 0;
}

int CFakeSpiDriver::setChipSelect(int fd, std::uint8_t level)
{
    const int result = setChipSelectLocked(fd, level);
    // Give other threads a chance to step into an open window, so a caller that
    // does not keep its transactions apart shows up in interleavedCalls().
    std::this_thread::yield();
    return result;
}

// Takes m_mutex itself, so the lock is free again before setChipSelect yields; it must not be
// called with the mutex held.
int CFakeSpiDriver::setChipSelectLocked(int fd, std::uint8_t level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!acceptsLocked(fd, ERequest::ChipSelect)) {
        return -1;
    }
    const std::thread::id caller = std::this_thread::get_id();
    // While the line is asserted, only its holder dropping it is in order. Asserting again counts
    // even for the holder, and so does a drop by another thread; the call still takes effect.
    if (m_csLevel != 0 && (level != 0 || caller != m_csHolder)) {
        ++m_interleaved;
    }
    m_csLevels.push_back(level);
    if (level != 0) {
        m_csLevel = level;
        m_csHolder = caller;
    } else {
        closeWindowLocked();
        m_csLevel = 0;
        m_csHolder = std::thread::id();
    }
    return 0;
}

int CFakeSpiDriver::transfer(int fd, const SSpiTransfer& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked before the allowance below, so a refused record does not use up one of the transfers
    // that may still succeed.
    if (!acceptsLocked(fd, ERequest::Transfer) || record.length == 0 || record.tx == nullptr || record.rx == nullptr) {
        return -1;
    }
    if (m_transfersLeft) {
        if (*m_transfersLeft == 0) {
            return -1;
        }
        --*m_transfersLeft;
    }
    const bool selected = m_csLevel != 0;
    if (selected && std::this_thread::get_id() != m_csHolder) {
        ++m_interleaved;
    }

    SRecordedTransfer recorded;
    recorded.tx.assign(record.tx, record.tx + record.length);
    recorded.speedHz = record.speedHz;
    recorded.bitsPerWord = record.bitsPerWord;
    recorded.csChange = record.csChange;
    recorded.delayUsecs = record.delayUsecs;
    recorded.chipSelected = selected;

    if (!m_windowStarted) {
        m_windowStarted = true;
        // Decided once per window, so a later 64-byte transfer starting with 2 does not begin
        // another read. Reading tx[0] is valid because a zero length was refused above.
        m_windowIsRead = record.length == kReadRequestSize && record.tx[0] == kReadRequestMarker;
        if (m_windowIsRead && !m_answers.empty()) {
            // The answer leaves the queue now, so pendingAnswers() drops before the window ends.
            m_windowAnswer = std::move(m_answers.front());
            m_answers.pop_front();
        }
    }
    if (m_windowIsRead) {
        std::memset(record.rx, 0, record.length);
        // With a 100-byte answer and 64-byte transfers, the first gets bytes 0 to 63 and the
        // second bytes 64 to 99 followed by 28 zeros. From offset 128 on this test fails, which
        // also keeps the subtraction from wrapping below zero.
        if (m_windowOffset < m_windowAnswer.size()) {
            const std::size_t n = std::min<std::size_t>(record.length, m_windowAnswer.size() - m_windowOffset);
            std::memcpy(record.rx, m_windowAnswer.data() + m_windowOffset, n);
        }
        m_windowOffset += record.length;
    } else {
        // A write: the FPGA clocks nothing useful back.
        std::memset(record.rx, 0, record.length);
        m_windowTx.insert(m_windowTx.end(), recorded.tx.begin(), recorded.tx.end());
    }
    m_transfers.push_back(std::move(recorded));

    // A transfer made without the chip select is a window of its own.
    if (!selected) {
        closeWindowLocked();
    }
    return static_cast<int>(record.length);
}

void CFakeSpiDriver::closeWindowLocked()
{
    // A chip select raised and dropped without a transfer counts as neither a read nor a write.
    if (m_windowStarted) {
        if (m_windowIsRead) {
            ++m_reads;
        } else {
            m_written.push_back(std::move(m_windowTx));
        }
    }
    m_windowStarted = false;
    m_windowIsRead = false;
    // A moved-from vector has unspecified contents, so it is emptied explicitly for the next
    // window.
    m_windowTx.clear();
    m_windowAnswer.clear();
    m_windowOffset = 0;
}

bool CFakeSpiDriver::armInterruptSignal(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!acceptsLocked(fd, ERequest::ArmInterrupt)) {
        return false;
    }
    m_armed.insert(fd);
    return true;
}
