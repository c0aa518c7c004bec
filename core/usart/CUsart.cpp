/*
 * Opens the serial lines, reads their bytes and passes each complete frame to the data manager.
 * UartCmdParsing reads into the line's buffer, which calls dispatch for every frame it cuts;
 * dispatch either handles the frame at once or queues it through the poster and counts its bytes
 * until the task has run. Descriptors and byte counts are atomics because other threads use them,
 * while the buffers have no lock and belong to the reading thread. The poster lives outside the
 * object, so it can be set before the first getInstance() opens the lines.
 */
#include "core/usart/CUsart.h"

#include "core/interface/CDataManager.h"
#include "core/interface/SFrameWrapper.h"
#include "platform/serial/CSerialPort.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/log/CLogThrottle.h"

#include <spdlog/spdlog.h>

#include <termios.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

namespace {
constexpr uint32_t kSpeed115200 = B115200;  // termios speed code 4098
constexpr uint16_t kMaxWriteLength = 10240;
constexpr tagSUartParam kLineParam{kSpeed115200, 8, 0, 10};

std::mutex g_posterMutex;
CUsart::LineTaskPoster g_poster;

// Returns a copy so that the poster runs without the mutex held; a slow poster then blocks neither
// setLineTaskPoster nor another reader.
CUsart::LineTaskPoster linePoster()
{
    std::lock_guard<std::mutex> lock(g_posterMutex);
    return g_poster;
}

void deliverToDataManager(const std::shared_ptr<SFrameWrapper>& frame)
{
    // Runs as a task of another thread or from the line's read event: nothing may escape.
    try {
        if (CDataManager* dataManager = CCenterManager::getInstance()->getDataManager()) {
            dataManager->setInputFrame(frame);
        }
    } catch (const std::exception& e) {
        spdlog::error("UartCmdParsing: frame from fd {} not handled: {}", frame->interface.handle, e.what());
    }
}
}  // namespace

CUsart* CUsart::getInstance()
{
    static CUsart instance;
    return &instance;
}

void CUsart::setLineTaskPoster(LineTaskPoster poster)
{
    std::lock_guard<std::mutex> lock(g_posterMutex);
    g_poster = std::move(poster);
}

CUsart::CUsart()
    : m_lines{{
          {"/dev/ttyS0", FrameChannelType_FATA_RS232, kLineParam},
          {"", FrameChannelType_UNKNOW, {}},
          {"/dev/ttyS2", FrameChannelType_ATLA_RS232, kLineParam},
          {"", FrameChannelType_UNKNOW, {}},
          {"/dev/ttyS4", FrameChannelType_HTA_RS232, kLineParam},
      }},
      m_dropLog(std::make_unique<CLogThrottle>())
{
    RS232UartInit();
    UsartInit(2, kSpeed115200);
    UsartInit(4, kSpeed115200);
}

// The lines stay open to the end of the process: output threads may still
// write while the static objects are torn down.
CUsart::~CUsart() = default;

void CUsart::RS232UartInit()
{
    UsartInit(0, kSpeed115200);
    spdlog::info("FrontUartInit\n");
}

void CUsart::UsartInit(uint8_t index, uint32_t speed)
{
    if (index >= kLineCount) {
        return;
    }
    // The new descriptor is stored before the old one is closed, so a sender that searches m_fds
    // after the exchange no longer matches the old number.
    const int fd = CSerialPort::openNode(m_lines[index].device);
    const int previous = m_fds[index].exchange(fd);
    if (previous >= 1) {
        CSerialPort::closeNode(previous);
    }
    // Bytes left from before the reopening would be joined to the first new ones and give a false
    // frame length. find() is used so that no buffer is created here.
    if (auto buffer = m_buffers.find(index); buffer != m_buffers.end()) {
        buffer->second->clear();
    }
    if (fd < 0) {
        spdlog::info("open usart port {} fail\n", index);
        return;
    }
    if (!CSerialPort::configureRaw(fd, speed)) {
        spdlog::error("configure usart port {} fail: {}", index, std::strerror(errno));
        return;
    }
    spdlog::info("open serial port done,fd={} com={}", fd, index);
}

void CUsart::SendDataToUart(int fd, uint8_t* data, uint16_t len)
{
    if (data == nullptr || len > kMaxWriteLength) {
        return;
    }
    // Only a descriptor that a line holds now is written to. The test for 1 or more matters
    // because unused lines hold 0, so a caller passing 0 would otherwise match one of them.
    for (const auto& line : m_fds) {
        if (line.load() == fd && fd >= 1) {
            // A short write is logged and its rest is not sent again.
            const long written = CSerialPort::writeOnce(fd, data, len);
            if (written != static_cast<long>(len)) {
                spdlog::error("SendDataToUart: {} of {} bytes written to fd {}", written, len, fd);
            }
            return;
        }
    }
    spdlog::error("SendDataToUart failed with invalid fd: {}", fd);
}

int CUsart::GetRS232UsartFd()
{
    return m_fds[0].load();
}

int CUsart::GetRS232UartCOM2Fd()
{
    return m_fds[2].load();
}

int CUsart::GetExternalUartFd()
{
    return m_fds[4].load();
}

// Unused and out-of-range indexes both give all zeros, so the caller cannot tell them apart.
tagSUartParam CUsart::GetUartParam(uint8_t index)
{
    return index < kLineCount ? m_lines[index].param : tagSUartParam{};
}

CUsartBuff& CUsart::getUsartBuff(int index)
{
    auto& buffer = m_buffers[index];
    if (!buffer) {
        buffer = std::make_unique<CUsartBuff>();
    }
    return *buffer;
}

bool CUsart::UartCmdParsing(int index)
{
    if (index < 0 || index >= static_cast<int>(kLineCount)) {
        return false;
    }
    const int fd = m_fds[index].load();
    if (fd < 1) {
        return false;
    }
    return getUsartBuff(index).receiveFrom(fd, m_lines[index].inputChannel, CUsartBuff::Clock::now(),
                                           [this, index](const auto& frame) { dispatch(index, frame); });
}

void CUsart::dispatch(int index, const std::shared_ptr<SFrameWrapper>& frame)
{
    const LineTaskPoster poster = linePoster();
    if (!poster) {
        deliverToDataManager(frame);
        return;
    }
    std::atomic<std::size_t>& queued = m_queuedBytes[static_cast<std::size_t>(index)];
    const std::size_t length = frame->bufferSize;
    // The limit includes the new frame: with 65000 bytes waiting, a frame of 536 still fits
    // (65536) and one of 537 is dropped. Test and addition are separate steps, which holds as long
    // as one thread reads the line, since the tasks only subtract.
    if (queued.load() + length > kMaxQueuedLineBytes) {
        m_dropLog->write(
            "line frame dropped " + std::to_string(index), spdlog::level::warn,
            fmt::format("UartCmdParsing: line {} frame dropped, {} bytes of its frames wait", index, queued.load()));
        return;
    }
    // Counted before posting, because the task may finish before poster() returns; subtracting
    // first would wrap the unsigned count and block the line.
    queued += length;
    // The task refers to a counter inside this object, so the object must outlive every queued
    // task.
    const bool posted = poster(static_cast<unsigned>(index), [frame, &queued, length] {
        deliverToDataManager(frame);
        queued -= length;
    });
    if (!posted) {
        // Host commands were stopped: the frame goes like bytes still unread.
        queued -= length;
        spdlog::info("UartCmdParsing: line {} frame dropped, host commands stopped", index);
    }
}
