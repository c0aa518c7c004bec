#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

#include <atomic>
#include <cstdint>

// The screen's fade settings. File ogFade.json in the screen folder.
//
// STAND-IN until the screen fade lands: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it. The settings the fade frames read are kept in
// memory (no host command sets them yet), with the two flags the output cards' layer computation
// leaves for the fade-cut frames. Replaced in place by the class of this name.
class COutputGroupFade : public COutputGroupStoredFeature {
public:
    explicit COutputGroupFade(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogFade.json") {}

    uint8_t GetFadeinFadeoutEnable() const { return m_enable.load(); }
    void SetFadeinFadeoutEnable(uint8_t enable) { m_enable = enable; }
    // Fade time in milliseconds.
    uint16_t GetFadeinFadeoutTime() const { return m_time.load(); }
    void SetFadeinFadeoutTime(uint16_t ms) { m_time = ms; }
    // Whether the screen's cards ran out of video channels for a cross-fade
    // (set by the output cards' layer computation).
    uint8_t GetUnderLoad() const { return m_underLoad.load(); }
    void SetUnderLoad(uint8_t underLoad) { m_underLoad = underLoad; }
    // Whether the screen has a mutually exclusive layer; bit 0 counts.
    uint8_t getIsExistMutexLayer() const { return m_mutexLayer.load(); }
    void setIsExistMutexLayer(uint8_t exists) { m_mutexLayer = exists; }

private:
    std::atomic<uint8_t> m_enable{0};
    std::atomic<uint16_t> m_time{0};
    std::atomic<uint8_t> m_underLoad{0};
    std::atomic<uint8_t> m_mutexLayer{0};
};
