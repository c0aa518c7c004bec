#pragma once

#include <array>
#include <cstdint>
#include <mutex>

// Real-time parameters of one screen.
//
// Stand-in: only the record the device answers and the FPGA frames read, kept
// in memory; the output mapping that owns it is not built yet. Byte 0 is the
// screen's enable byte (1: switched off), byte 1 its freeze byte, byte 2 its
// measuring-colour-space byte.
class COutputGroupRealTimeParam {
public:
    static constexpr std::size_t kRealTimeParamLength = 73;
    using RealTimeParam = std::array<uint8_t, kRealTimeParamLength>;

    RealTimeParam GetOGRealTimeParam()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_param;
    }
    void SetOGRealTimeParam(const RealTimeParam& param)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_param = param;
    }

    // Bit 0 set: a host is measuring the screen's colour space.
    uint8_t getMeasuringColorSpace()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_param[2];
    }

    void EnableScreen(uint8_t screenOff)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_param[0] = screenOff;
    }
    void FreezeScreen(uint8_t freeze)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_param[1] = freeze;
    }

private:
    std::mutex m_mutex;
    RealTimeParam m_param{};
};
