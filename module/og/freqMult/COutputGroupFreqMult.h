#pragma once

// STAND-IN: a screen's frequency multiplication reduced to the record the FPGA frames read, kept
// in memory. The commands and the parameter file land with the screens' frequency
// multiplication, which replaces this class in place and keeps its names.
// Its file (ogFreqMult.json in the screen folder) is kept as it was read and written back unchanged
// (COutputGroupStoredFeature) until then.

#include <array>
#include "module/og/outputGroup/COutputGroupStoredFeature.h"

#include <cstdint>
#include <mutex>

struct tagSOGFreqMultInfo {
    static constexpr std::size_t kSubFrames = 10;
    struct SColor {
        uint16_t r = 0;
        uint16_t g = 0;
        uint16_t b = 0;
    };
    struct SCoordinate {
        uint32_t x = 0;
        uint32_t y = 0;
    };

    uint8_t enable = 0;
    uint8_t mode = 0;
    uint8_t enableFrame = 0;  // per-sub-frame content, colour and position in use
    uint8_t frameMultiple = 0;
    uint8_t multiple = 0;  // sub-frames per frame
    std::array<uint8_t, kSubFrames> content{};
    std::array<SColor, kSubFrames> rgb{};
    std::array<SCoordinate, kSubFrames> coordinate{};
};

class COutputGroupFreqMult : public COutputGroupStoredFeature {
public:
    explicit COutputGroupFreqMult(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogFreqMult.json") {}
    tagSOGFreqMultInfo GetFreqMultInfo() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_info;
    }
    void setFreqMultInfoForTesting(const tagSOGFreqMultInfo& info)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info = info;
    }

private:
    mutable std::mutex m_mutex;
    tagSOGFreqMultInfo m_info;
};
