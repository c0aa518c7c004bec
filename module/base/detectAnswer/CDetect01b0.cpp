/*
 * Writes a fixed 39-byte answer from the device's back-board state and the current local time. The
 * time comes from a clock shared by all answer objects of the process and guarded by one mutex, so
 * that setClock can replace it while another thread writes an answer. Each doDetect call reads
 * state and clock anew.
 */
#include "module/base/detectAnswer/CDetect01b0.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"

#include <spdlog/spdlog.h>

#include <ctime>
#include <mutex>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect01b0> s_registerDetect01b0("CDetect01b0");
CObjectFactory::Register1<CUpload01b0> s_registerUpload01b0("CUpload01b0");

constexpr uint16_t kNoBackBoardReport01b0 = 0xFFFF;

std::mutex& answerClockMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A function-local static exists from its first use on, even when that happens while another
// source file's statics are set up. Callers hold answerClockMutex while they touch it.
CDetect01b0::Clock& answerClock()
{
    static CDetect01b0::Clock c;
    return c;
}
}  // namespace

CDetect01b0::CDetect01b0(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

void CDetect01b0::setClock(Clock c)
{
    std::lock_guard<std::mutex> lock(answerClockMutex());
    answerClock() = std::move(c);
}

uint32_t CDetect01b0::doDetect()
{
    spdlog::info("CDetect01b0::doDetect");
    if (safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    putU16(8, device != nullptr ? device->getBackBoardState() : kNoBackBoardReport01b0);

    std::chrono::system_clock::time_point now;
    {
        // The clock runs with the mutex held, so one put in place through setClock must not call
        // setClock itself: a std::mutex cannot be locked twice by the same thread.
        std::lock_guard<std::mutex> lock(answerClockMutex());
        now = answerClock() ? answerClock()() : std::chrono::system_clock::now();
    }
    const auto sinceEpoch = now.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    // The milliseconds go to the log only; the answer is precise to the second.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
    spdlog::debug("qmd Current timestamp: {}.{:03d}", seconds.count(), static_cast<int>(millis.count()));
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&whole, &local);
    putU16(6, static_cast<uint16_t>(kLength));
    // The tm structure counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    putU16(16, static_cast<uint16_t>(local.tm_year + 1900));
    putU8(18, static_cast<uint8_t>(local.tm_mon + 1));
    putU8(19, static_cast<uint8_t>(local.tm_mday));
    putU8(20, static_cast<uint8_t>(local.tm_hour));
    putU8(21, static_cast<uint8_t>(local.tm_min));
    putU8(22, static_cast<uint8_t>(local.tm_sec));
    return kLength;
}
