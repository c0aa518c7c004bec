#pragma once

#include <array>
#include <cstdint>
#include <mutex>

// Brightness and colour settings of one screen.
//
// Stand-in: only the records the device answers read, kept in memory; the
// colour commands, the colour maths and the parameter file are not built yet.
class COutputGroupColor {
public:
    using ColorTemperature = std::array<uint8_t, 9>;
    using PreciseColorManagement = std::array<uint8_t, 2>;
    using ColorAdjust = std::array<uint8_t, 10>;

    uint16_t GetOGBright()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bright;
    }
    ColorTemperature GetOGColorTemperature()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_colorTemperature;
    }
    PreciseColorManagement GetOGpreciseColorManagement()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_preciseColorManagement;
    }
    ColorAdjust GetOGColorAdjust()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_colorAdjust;
    }

    void SetOGBright(uint16_t bright)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bright = bright;
    }
    void SetOGColorTemperature(const ColorTemperature& record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_colorTemperature = record;
    }
    void SetOGpreciseColorManagement(const PreciseColorManagement& record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_preciseColorManagement = record;
    }
    void SetOGColorAdjust(const ColorAdjust& record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_colorAdjust = record;
    }

private:
    std::mutex m_mutex;
    uint16_t m_bright = 0;
    ColorTemperature m_colorTemperature{};
    PreciseColorManagement m_preciseColorManagement{};
    ColorAdjust m_colorAdjust{};
};
