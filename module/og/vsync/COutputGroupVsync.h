#pragma once

// A screen's vsync: where its frame timing comes from (kind and source port), the configured frame
// interval and phase, kept in ogVsync.json in the screen folder; and the current vsync worked out
// from that source, with the rate the back board measures, which live in memory only.

#include "runtime/paramStore/IBaseStoreParam.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <mutex>

class COutputGroup;

// Where a screen's frame timing comes from.
enum EVsync : uint8_t {
    from_input = 0,
    from_genlock = 1,
    from_frameInterval = 2,
    from_none = 3,
    from_odck = 4,
};

// The scale of a frame interval (a rate in frames per second) as hosts exchange it.
enum tagECalWay : uint8_t {
    calWay_asIs = 0,
    calWay_times100 = 1,
    calWay_times1000 = 2,
};

// The port a vsync follows.
struct tagSOGVsyncInfoVsyncSource {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;
};

// A screen's vsync record.
struct tagSOGVsyncInfo {
    uint8_t disable = 0;
    uint8_t vsync = from_frameInterval;
    float frameInterval = 60.0F;  // frames per second
    tagSOGVsyncInfoVsyncSource source;
    uint8_t curVsync = 0;
    tagSOGVsyncInfoVsyncSource curSource;
    float curFrameInterval = 0.0F;
    float backBoardFrameInterval = 0.0F;
    uint32_t phase = 100;
};

class COutputGroupVsync : public IBaseStoreParam {
public:
    // The defaults: a screen of video-output ports follows its output clock, any other its
    // configured 60 Hz; the phase is 100 until init().
    explicit COutputGroupVsync(COutputGroup* screen);

    // Back to the defaults with phase 0 and no current vsync (a new, deleted or reset screen).
    void init();
    tagSOGVsyncInfo GetVsyncInfo() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_info;
    }
    // The current vsync and the back board's rate have no setter of their own: tests put them here.
    void setVsyncInfoForTesting(const tagSOGVsyncInfo& info)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info = info;
    }

    // The setters compare, store and report a change; the command handlers save and push.
    // Any byte value is taken.
    bool SetVsync(EVsync vsync);
    // `value` in the scale of `way`; a change of at most 0.001 frames per second is none.
    bool SetFrameInterval(double value, tagECalWay way);
    // The configured frame interval in the scale of `way`, rounded; any other way drops the
    // fraction.
    uint32_t GetVsyncSrcFrameInterval(tagECalWay way) const;
    // Slot, board type, video type and video index; the board index is neither compared nor kept.
    bool SetVsyncSource(const tagSOGVsyncInfoVsyncSource& source);
    bool SetVsyncPhase(uint32_t phase);

    // Works the current vsync out from the configured source again; true when its kind, its
    // port or its frame interval (by more than 0.001) changed.
    bool CalCurrentVsync();
    // Takes the back board's measurement for the screen: `count` ticks of 8 ns per frame. True
    // unless the count dropped by at most 5 and the rate moved by at most 0.001.
    bool updateBP_realEXTVsyncInfo(uint32_t count);

    bool paramToJson(nlohmann::json& json) override;
    // Takes the values the file holds as numbers; the others keep theirs, except the source port,
    // whose missing fields read 0. False without "og_sync".
    bool loadParamFromJson(const nlohmann::json& json) override;

    COutputGroup* getOutputGroup() const { return m_screen; }

private:
    // The defaults of the screen's type.
    tagSOGVsyncInfo defaults() const;
    // The frame interval the configured source gives now.
    float sourceFrameInterval(const tagSOGVsyncInfo& info) const;

    COutputGroup* m_screen;
    mutable std::mutex m_mutex;
    tagSOGVsyncInfo m_info;
    uint32_t m_backBoardCount = 0;  // guarded by m_mutex
};
