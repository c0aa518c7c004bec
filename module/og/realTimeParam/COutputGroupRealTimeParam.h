#pragma once

#include <array>
#include <cstdint>
#include <mutex>

// Real-time parameters of one screen.
//
// Stand-in: only the record the device answers read, kept in memory; the
// output mapping that owns it is not built yet.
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

private:
    std::mutex m_mutex;
    RealTimeParam m_param{};
};
