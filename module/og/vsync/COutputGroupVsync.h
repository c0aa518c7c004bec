#pragma once

// STAND-IN: a screen's vsync settings reduced to the record the FPGA frames read and the current
// vsync worked out from them, kept in memory. The vsync commands and the parameter file land with
// the screen output mapping, which replaces this class in place and keeps its names.
// Its file (ogVsync.json in the screen folder) is kept as it was read and written back unchanged
// (COutputGroupStoredFeature) until then.

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

#include <cstdint>
#include <mutex>

// Where a screen's frame timing comes from.
enum EVsync : uint8_t {
    from_input = 0,
    from_genlock = 1,
    from_frameInterval = 2,
    from_none = 3,
    from_odck = 4,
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
    uint32_t phase = 0;  // microseconds
};

class COutputGroupVsync : public COutputGroupStoredFeature {
public:
    explicit COutputGroupVsync(COutputGroup* screen)
        : COutputGroupStoredFeature(screen, "ogVsync.json"), m_screen(screen)
    {
        init();
    }

    // The defaults of a new screen: a screen of video-output ports follows its output clock, any
    // other its configured 60 Hz.
    void init() override;
    tagSOGVsyncInfo GetVsyncInfo() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_info;
    }
    void setVsyncInfoForTesting(const tagSOGVsyncInfo& info)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info = info;
    }

    // The setters compare, store and report a change; the command handlers save and push.
    // Any byte value is taken.
    bool SetVsync(EVsync vsync);
    // Slot, board type, video type and video index; the board index is neither compared nor kept.
    bool SetVsyncSource(const tagSOGVsyncInfoVsyncSource& source);
    bool SetVsyncPhase(uint32_t phase);

    // Works the current vsync out from the configured source again; true when its kind, its
    // port or its frame interval (by more than 0.001) changed.
    bool CalCurrentVsync();
    // Takes the back board's measurement for the screen: `count` ticks of 8 ns per frame. True
    // unless the count dropped by at most 5 and the rate moved by at most 0.001.
    bool updateBP_realEXTVsyncInfo(uint32_t count);

private:
    // The frame interval the configured source gives now.
    float sourceFrameInterval(const tagSOGVsyncInfo& info) const;

    COutputGroup* m_screen;
    mutable std::mutex m_mutex;
    tagSOGVsyncInfo m_info;
    uint32_t m_backBoardCount = 0;  // guarded by m_mutex
};
