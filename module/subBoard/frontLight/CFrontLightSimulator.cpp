/*
 * Builds the front light's control frame and sends it by one of two routes. If the serial device
 * can be opened, the frame is queued for the RS232 channel, otherwise it is wrapped into FPGA
 * frames. Both routes end in the same queue function, which hands frames to the data manager
 * unless a replacement queue is set.
 */
#include "module/subBoard/frontLight/CFrontLightSimulator.h"

#include "core/interface/CDataManager.h"
#include "core/interface/SFrameWrapper.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "platform/CPlatformPaths.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/log/CLogThrottle.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace {
CSubBoardFactory::Register<CFrontLightSimulator> registerCFrontLightSimulator(Board_FrontLight, BoardSet_FrontLight);

constexpr uint16_t kLightDuration = 500;
constexpr std::size_t kSumFrom = 16;
constexpr std::size_t kChecksumAt = 27;

// Low byte first, without a bounds check: the vector must already reach past at + 1.
void putLe16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Guards g_queue, which can be replaced while another thread is sending.
std::mutex g_queueMutex;
CFrontLightSimulator::FrameQueue g_queue;

void queue(const std::shared_ptr<SFrameWrapper>& frame)
{
    // The function is copied under the lock and called after its release, so a replacement may
    // itself call setFrameQueueForTesting without deadlocking on this non-recursive mutex.
    CFrontLightSimulator::FrameQueue replaced;
    {
        std::lock_guard lock(g_queueMutex);
        replaced = g_queue;
    }
    if (replaced) {
        replaced(frame);
        return;
    }
    // Without a data manager the frame is dropped silently.
    if (CDataManager* data = CCenterManager::getInstance()->getDataManager()) {
        data->setOutputFrame(frame);
    }
}

CLogThrottle& absentSerialLines()
{
    // Static, so the limit on the message holds across all calls and all instances.
    static CLogThrottle lines(CLogThrottle::kOnce);
    return lines;
}
}  // namespace

void CFrontLightSimulator::setFrameQueueForTesting(FrameQueue queue)
{
    std::lock_guard lock(g_queueMutex);
    g_queue = std::move(queue);
}

bool CFrontLightSimulator::LightOff()
{
    spdlog::info("set LightOff");
    return LightCtl(A2LA::LightState_Off);
}

std::vector<uint8_t> CFrontLightSimulator::lightFrame(A2LA::ELightState state)
{
    // Starts zeroed, so the bytes not set below go out as 0, and the checksum field counts as 0 in
    // its own sum.
    std::vector<uint8_t> frame(kFrameLength, 0);
    frame[0] = 0xF7;
    frame[2] = 0x10;
    frame[3] = static_cast<uint8_t>(kFrameLength);
    frame[9] = 2;
    frame[16] = Board_FrontLight;
    frame[17] = 0x01;
    frame[22] = state;
    // 500 is 0x01F4, so byte 24 becomes 0xF4 and byte 25 becomes 0x01. Together they add 245 to
    // the checksum.
    putLe16(frame, 24, kLightDuration);
    // The checksum covers bytes 16 to 28 with its own field still zero.
    const int sum = checkSum(std::vector<unsigned char>(frame.begin() + kSumFrom, frame.end()));
    // Must stay the last write, as a later change to any byte from 16 on would no longer match the
    // sum. Thirteen bytes add up to at most 3315, so the 16-bit cast loses nothing.
    putLe16(frame, kChecksumAt, static_cast<uint16_t>(sum));
    return frame;
}

bool CFrontLightSimulator::LightCtl(A2LA::ELightState state)
{
    const std::vector<uint8_t> frame = lightFrame(state);
    const std::string device = CPlatformPaths::sysPath(kSerialDevice);
    // The port is opened only to learn whether it is there. O_NONBLOCK keeps the call from waiting
    // for a carrier, and O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        spdlog::info("ttyS2 exist");
        ::close(fd);
        auto wrapper = std::make_shared<SFrameWrapper>();
        wrapper->channelType = FrameChannelType_ATLA_RS232;
        wrapper->slot = Board_FrontLight;
        wrapper->boardType = Board_FrontLight;
        wrapper->setData(frame.data(), frame.size());
        wrapper->debug = "LightCtl";
        queue(wrapper);
    } else {
        // errno has to be read before any other call can overwrite it. Other failures, such as
        // missing permission, take the same FPGA route but are logged as errors each time.
        if (errno == ENOENT) {
            // A chassis whose front light hangs on the FPGA has no serial port for it: the frame
            // goes the other way, which is no fault, and the port stays missing for the whole run.
            absentSerialLines().log(spdlog::level::info, "ttyS2 not exist");
        } else {
            spdlog::error("ttyS2 not exist");
        }
        // One light frame may become several FPGA frames, which are queued in the order they are
        // returned.
        for (const auto& wrapper :
             CArmToFpgaFrame::sendFrontLightControlFrame(frame.data(), static_cast<int>(frame.size()))) {
            queue(wrapper);
        }
    }
    // True on both routes: it says that the frame was handed on, not that the light has reacted.
    return true;
}

// A plain sum of the bytes, not reduced here; the caller cuts it to the width of its field.
int CFrontLightSimulator::checkSum(std::vector<unsigned char> bytes)
{
    int sum = 0;
    std::string text;
    for (const unsigned char byte : bytes) {
        sum += byte;
        text += fmt::format("{:02x} ", byte);
    }
    // A trace of every frame's sum, not a failure.
    spdlog::debug("check : {}", text);
    return sum;
}
