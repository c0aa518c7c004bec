#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <shared_mutex>

class COutputGroup;

// The screen's fade: whether preset changes fade and how long a fade lasts (file ogFade.json in the
// screen folder), and two run-time values the fade-cut frames read and nobody saves.
class COutputGroupFade : public IBaseStoreParam {
public:
    explicit COutputGroupFade(COutputGroup* screen);

    // Every field back to 0.
    void init();
    bool paramToJson(nlohmann::json& json) override;
    // Resets first; false (fields at their reset values) without "og_fadeInfo".
    bool loadParamFromJson(const nlohmann::json& json) override;

    // The setters return whether the value changed.
    bool SetFadeinFadeoutEnable(uint8_t enable);
    uint8_t GetFadeinFadeoutEnable() const;
    // Fade time in milliseconds.
    bool SetFadeinFadeoutTime(uint16_t ms);
    uint16_t GetFadeinFadeoutTime() const;
    // Whether the screen's cards ran out of video channels for a cross-fade (0 or 1), left by the
    // output cards' layer computation.
    void SetUnderLoad(int32_t underLoad);
    int32_t GetUnderLoad() const;
    // Whether the preset scene holds a mutually exclusive layer; the fade-cut frames take bit 0.
    void setIsExistMutexLayer(uint8_t exists);
    uint8_t getIsExistMutexLayer() const;

    COutputGroup* getOutputGroup() const { return m_screen; }

private:
    COutputGroup* m_screen;
    mutable std::shared_mutex m_lock;
    uint8_t m_enable = 0;
    uint16_t m_time = 0;
    int32_t m_underLoad = 0;
    uint8_t m_mutexLayer = 0;
};
