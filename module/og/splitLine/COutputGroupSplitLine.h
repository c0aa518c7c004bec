#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Split lines drawn over the screen: a show flag and the horizontal and vertical positions.
struct tagSOGSplitLineInfo {
    uint8_t show = 0;
    std::vector<uint16_t> horizontal;
    std::vector<uint16_t> vertical;
};

// Writes up to 32 positions from `at` of an answer; the answers' count fields carry the whole count.
template <class Answer>
void putSplitLinePositions(Answer& answer, std::size_t at, const std::vector<uint16_t>& positions)
{
    for (std::size_t i = 0; i < positions.size() && i < 32; ++i) {
        answer.putU16(at + 2 * i, positions[i]);
    }
}

// A saved set of split lines for the layers.
struct tagSOGCustomLayerSplitLine {
    uint8_t id = 0;
    uint8_t show = 0;
    std::vector<uint16_t> horizontal;
    std::vector<uint16_t> vertical;
};

// The screen's split lines. File ogSplitLine.json in the screen folder.
//
// STAND-IN until the output mapping lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it. The settings the answers read are kept in memory
// (no host command sets them yet).
class COutputGroupSplitLine : public COutputGroupStoredFeature {
public:
    explicit COutputGroupSplitLine(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogSplitLine.json") {}

    tagSOGSplitLineInfo GetSplitLineInfo() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_info;
    }
    std::vector<tagSOGCustomLayerSplitLine> GetCustomLayerSplitLines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_custom;
    }
    void setForTesting(tagSOGSplitLineInfo info, std::vector<tagSOGCustomLayerSplitLine> custom)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info = std::move(info);
        m_custom = std::move(custom);
    }

private:
    mutable std::mutex m_mutex;
    tagSOGSplitLineInfo m_info;
    std::vector<tagSOGCustomLayerSplitLine> m_custom;
};
