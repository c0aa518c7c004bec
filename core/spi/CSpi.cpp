#include "core/spi/CSpi.h"

#include "core/interface/SFrameWrapper.h"
#include "platform/spi/ISpiDriver.h"
#include "runtime/log/CLogThrottle.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {
constexpr const char* kSpiDevice = "/dev/spidev32766.0";
constexpr const char* kInterruptDevice = "/dev/spi_device";

constexpr uint32_t kSpiMode = 1;  // clock idle low, data sampled on the second edge
constexpr uint32_t kSpeedHz = 10000000;
constexpr uint8_t kBitsPerWord = 8;

constexpr uint32_t kMaxTransfer = 3456;
constexpr std::size_t kFirstReadSize = 64;
constexpr uint8_t kAnswerMarker = 2;
constexpr std::size_t kLengthOffset = 14;
constexpr std::size_t kHeaderSize = 16;
constexpr uint16_t kMinFrameLength = 16;
constexpr uint16_t kMaxFrameLength = 3440;
// Bytes of the frame body that the first read already carries.
constexpr uint16_t kBodyInFirstRead = kFirstReadSize - kHeaderSize;

constexpr uint8_t kCsHigh = 1;
constexpr uint8_t kCsLow = 0;
}  // namespace

CSpi::CSpi()
    : m_driver(ISpiDriver::current()),
      m_repeatedLines(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic)),
      m_absentLines(std::make_unique<CLogThrottle>(CLogThrottle::kOnce))
{
    m_mode = kSpiMode;
    m_speed = kSpeedHz;
    m_bits = kBitsPerWord;
    SpiInit();
}

CSpi::~CSpi()
{
    // The singleton lives to the end of the process; an instance made for a
    // test must not leave its nodes open.
    m_driver->closeNode(m_interruptFd);
    m_driver->closeNode(m_fd);
}

void CSpi::SpiInit()
{
    // Configuring again starts from fresh descriptors rather than leaking the old ones.
    m_driver->closeNode(m_interruptFd);
    m_driver->closeNode(m_fd);
    m_interruptFd = -1;

    m_fd = m_driver->openNode(kSpiDevice);
    m_nodeAbsent = m_fd < 0 && errno == ENOENT;
    if (m_fd < 0) {
        // A machine without the FPGA link (a development host) has no node: no fault of this one.
        spdlog::log(m_nodeAbsent ? spdlog::level::info : spdlog::level::err, "open spi device fail\n");
    }

    // Without the node every request below fails for that one reason, said above.
    const spdlog::level::level_enum requestLevel = failureLevel(spdlog::level::err);
    if (m_driver->writeMode(m_fd, m_mode) < 0) {
        spdlog::log(requestLevel, "can't set spi mode\n");
    }
    if (m_driver->readMode(m_fd, m_mode) < 0) {
        spdlog::log(requestLevel, "can't get spi mode\n");
    }
    if (m_driver->writeBitsPerWord(m_fd, m_bits) < 0) {
        spdlog::log(requestLevel, "can't set spi bits per word\n");
    }
    if (m_driver->readBitsPerWord(m_fd, m_bits) < 0) {
        spdlog::log(requestLevel, "can't get spi bits per word\n");
    }
    if (m_driver->writeMaxSpeed(m_fd, m_speed) < 0) {
        spdlog::log(requestLevel, "can't set max speed hz\n");
    }
    if (m_driver->readMaxSpeed(m_fd, m_speed) < 0) {
        spdlog::log(requestLevel, "can't get max speed hz\n");
    }
    spdlog::info("SpiInit Success");

    m_interruptFd = m_driver->openNode(kInterruptDevice);
    if (m_interruptFd < 0) {
        // Like the spidev node, the interrupt node is missing on a machine without the FPGA.
        spdlog::log(errno == ENOENT ? spdlog::level::info : spdlog::level::err, "open fpga GPIO Interrupt fail\n");
        return;
    }
    if (!m_driver->armInterruptSignal(m_interruptFd)) {
        spdlog::error("can't arm fpga GPIO Interrupt signal\n");
        return;
    }
    spdlog::info("FpgaExtiInterrupt Success\n");
}

spdlog::level::level_enum CSpi::failureLevel(spdlog::level::level_enum level) const
{
    return m_nodeAbsent ? spdlog::level::debug : level;
}

CLogThrottle& CSpi::failureLines()
{
    // Without the device node every frame fails alike for the whole run.
    return m_nodeAbsent ? *m_absentLines : *m_repeatedLines;
}

void CSpi::EnableCs(uint8_t level)
{
    if (m_driver->setChipSelect(m_fd, level) < 0) {
        if (level != 0) {
            failureLines().log(failureLevel(spdlog::level::info), "can't set cs high\n");
        } else {
            failureLines().log(failureLevel(spdlog::level::info), "can't set cs low\n");
        }
    }
}

bool CSpi::Transfer(int fd, char* tx, char* rx, uint32_t len)
{
    if (len > kMaxTransfer) {
        spdlog::error("CSpi Transfer len over, len = {}\n", len);
        return false;
    }
    if (tx == nullptr || rx == nullptr) {
        spdlog::error("Transfer pTx == NULL || pRx == NULL\n");
        return false;
    }
    SSpiTransfer record;
    record.tx = reinterpret_cast<const uint8_t*>(tx);
    record.rx = reinterpret_cast<uint8_t*>(rx);
    record.length = len;
    record.speedHz = kSpeedHz;
    record.bitsPerWord = kBitsPerWord;
    record.csChange = false;
    record.delayUsecs = 0;
    if (m_driver->transfer(fd, record) <= 0) {
        failureLines().log(failureLevel(spdlog::level::err), "can't send spi message\n");
        return false;
    }
    return true;
}

void CSpi::SendDataToFpga(uint8_t* data, uint16_t len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (data == nullptr) {
        spdlog::error("SendDataToFpga pData = NULL\n");
        return;
    }
    if (len > kMaxTransfer) {
        spdlog::error("SendDataToFpga len over, len = {}\n", len);
        return;
    }
    // What the FPGA clocks back during a write carries nothing.
    std::array<char, kMaxTransfer> discarded{};
    EnableCs(kCsHigh);
    Transfer(m_fd, reinterpret_cast<char*>(data), discarded.data(), len);
    EnableCs(kCsLow);
}

bool CSpi::FpgaExtiInterupthandler(SFrameWrapper& wrapper)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::array<char, kFirstReadSize> request{};
    request[0] = static_cast<char>(kAnswerMarker);
    std::array<char, kFirstReadSize> head{};

    // The chip select stays asserted across both parts of the read.
    EnableCs(kCsHigh);
    if (!Transfer(m_fd, request.data(), head.data(), kFirstReadSize)) {
        EnableCs(kCsLow);
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
    const uint16_t length = static_cast<uint16_t>(bytes[kLengthOffset] | (bytes[kLengthOffset + 1] << 8));
    if (bytes[0] != kAnswerMarker || length < kMinFrameLength || length > kMaxFrameLength) {
        EnableCs(kCsLow);
        return false;
    }

    std::array<char, kMaxTransfer> tail{};
    const uint32_t tailLength = length > kBodyInFirstRead ? length - kBodyInFirstRead : 0;
    if (tailLength > 0) {
        std::array<char, kMaxTransfer> zeros{};
        // A failed second part would hand on a frame with a made-up tail.
        if (!Transfer(m_fd, zeros.data(), tail.data(), tailLength)) {
            EnableCs(kCsLow);
            return false;
        }
    }
    EnableCs(kCsLow);

    const std::size_t frameSize = std::size_t{length} + kHeaderSize;
    const std::size_t fromHead = std::min(kFirstReadSize, frameSize);
    auto frame = std::make_unique_for_overwrite<uint8_t[]>(frameSize);
    std::memcpy(frame.get(), head.data(), fromHead);
    if (tailLength > 0) {
        std::memcpy(frame.get() + fromHead, tail.data(), tailLength);
    }
    wrapper.channelType = FrameChannelType_FTA_SPI;
    wrapper.data = std::move(frame);
    wrapper.bufferSize = frameSize;
    return true;
}
