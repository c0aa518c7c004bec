#pragma once

#include "support/LogTap.h"

// Helpers shared by the tests of the host frame path: building host frames
// byte by byte, capturing log lines, and a clock that tests move by hand.

#include "core/interface/CBaseFrame.h"
#include "core/interface/SFrameWrapper.h"

#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hostframe_test {

// Header fields of a host frame; the length field is filled from the result
// unless `length` is set.
struct SHostFrame {
    uint16_t cmd = 0;
    uint8_t sub = 0;
    uint16_t unit = 0;
    uint16_t target = 0xFFFF;
    uint8_t flags = 0;
    uint8_t encoding = 0;
    uint16_t sn = 0;
    std::array<uint8_t, 32> bitmap{};  // written when flags bit 0 is set
    std::vector<uint8_t> payload;
    int length = -1;  // overrides bytes 3-4 when not negative

    std::vector<uint8_t> bytes() const
    {
        const std::size_t header = (flags & 0x01) ? 48 : 16;
        std::vector<uint8_t> out(header, 0);
        out[0] = static_cast<uint8_t>(cmd);
        out[1] = static_cast<uint8_t>(cmd >> 8);
        out[2] = sub;
        out[5] = static_cast<uint8_t>(unit);
        out[6] = static_cast<uint8_t>(unit >> 8);
        out[7] = static_cast<uint8_t>(target);
        out[8] = static_cast<uint8_t>(target >> 8);
        out[9] = flags;
        out[10] = encoding;
        out[12] = static_cast<uint8_t>(sn);
        out[13] = static_cast<uint8_t>(sn >> 8);
        if (flags & 0x01) {
            std::copy(bitmap.begin(), bitmap.end(), out.begin() + 16);
        }
        out.insert(out.end(), payload.begin(), payload.end());
        const std::size_t total = length >= 0 ? static_cast<std::size_t>(length) : out.size();
        out[3] = static_cast<uint8_t>(total);
        out[4] = static_cast<uint8_t>(total >> 8);
        return out;
    }
};

inline std::shared_ptr<SFrameWrapper> makeFrame(const std::vector<uint8_t>& bytes,
                                                EFrameChannelType channel = FrameChannelType_HTA_LAN,
                                                bufferevent* bev = nullptr)
{
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = channel;
    frame->interface.bev = bev;
    frame->setData(bytes.data(), bytes.size());
    return frame;
}

inline std::vector<uint8_t> frameBytes(const SFrameWrapper& frame)
{
    return std::vector<uint8_t>(frame.data.get(), frame.data.get() + frame.bufferSize);
}

inline uint16_t le16(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

inline uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return le16(bytes, at) | (static_cast<uint32_t>(le16(bytes, at + 2)) << 16);
}

// Every line the program logs while it lives.
class LogCapture {
public:
    // Lines at `level` that contain `text`.
    std::size_t count(spdlog::level::level_enum level, const std::string& text) const
    {
        return m_capture.count(level, text);
    }
    // Lines that contain `text`, at any level.
    std::size_t count(const std::string& text) const { return m_capture.count(text); }
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines() const
    {
        std::vector<std::pair<spdlog::level::level_enum, std::string>> out;
        for (LogTap::Line& line : m_capture.lines()) {
            out.emplace_back(line.level, std::move(line.text));
        }
        return out;
    }
    void clear() { m_capture.clear(); }

private:
    LogTap::Capture m_capture;
};

// A clock that only moves when a test (or a test handler) moves it.
class ManualClock {
public:
    ManualClock() { CBaseFrame::setClockForTesting(&ManualClock::read); }
    ~ManualClock() { CBaseFrame::setClockForTesting(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    static void advance(std::chrono::milliseconds step) { now() += step; }

private:
    static CBaseFrame::SteadyClock::time_point& now()
    {
        static CBaseFrame::SteadyClock::time_point value{};
        return value;
    }
    static CBaseFrame::SteadyClock::time_point read() { return now(); }
};

}  // namespace hostframe_test
