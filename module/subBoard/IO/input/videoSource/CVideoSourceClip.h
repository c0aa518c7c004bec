#pragma once

#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"
#include "runtime/types/SDRect.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CVideoSource;

// A clip rectangle as the clip commands give it: signed position, unsigned size.
using SClipRect = _SDRect<int32_t, int32_t, uint32_t, uint32_t>;

// The clips of one source, in the order they were added: clip 0, the whole
// picture, always first, and at most eight more. Every clip keeps its rectangle
// also as fractions of the source size (signal size with a signal, EDID size
// without), and follows them when that size changes.
class CVideoSourceClip {
public:
    static constexpr std::size_t kMaxClips = 9;
    static constexpr uint32_t kMinSize = 64;

    // `source` (not owned) gives the source size; may be null in tests of the list alone.
    explicit CVideoSourceClip(CVideoSource* source);
    CVideoSourceClip(const CVideoSourceClip&) = delete;
    CVideoSourceClip& operator=(const CVideoSourceClip&) = delete;

    // Only clip 0, covering the source at its current size.
    void init(EVideoPortType type);
    std::vector<SVibVideoMultiClip> GetVideoMultiClips() const;
    // A copy of the clip with `id`; for clip 0 with the current source size. False when none has it.
    bool GetVideoMultiClipAutoScaleByClipId(uint32_t id, SVibVideoMultiClip& out) const;

    // The smallest id no clip has; 0 when no clip can be added (a full or empty list).
    uint32_t AddVideoMultiClipID() const;
    // Appends `clip` under a new id and derives its fractions from its rectangle; the id, 0 when
    // nothing was added.
    uint32_t AddVibVideoMultiClip_generateID(SVibVideoMultiClip clip);
    // For saved clips: overwrites the clip of the same id, else appends; no limit. True.
    bool AddVibVideoMultiClip(const SVibVideoMultiClip& clip);
    // Stores a rectangle that differs from the stored one (sizes below 64 become 64) and derives
    // the fractions again. False for an unknown id or an equal rectangle.
    bool ModifyVibVideoMultiClipInfo(uint32_t id, const SClipRect& rect);
    bool EnableVibVideoClip(uint32_t id, uint8_t enable);
    bool SetVibVideoMultiClipName(uint32_t id, const std::string& name);
    // Removes a clip other than the first; true when one went.
    bool DeleteVibVideoMultiClip(uint32_t id);
    // Keeps only the first clip.
    void ClearVibVideoMultiClip();

    // Fractions from the clip's pixels.
    void updateVideoScaleFactor(uint32_t id);
    // Pixels from the clip's fractions; a changed clip is pushed to the hosts.
    void applyVideoScaleFactor(uint32_t id);
    // The same for every clip, in list order.
    void applyVideoScaleFactor();

private:
    struct SSourceSize {
        uint32_t width = 0;
        uint32_t height = 0;
    };
    SSourceSize sourceSize() const;
    // The clip with `id` in the list; null when none. The caller holds the lock.
    SVibVideoMultiClip* find(uint32_t id);
    // Tells the hosts that the clips of the source's card moved.
    void pushClipChange() const;

    CVideoSource* const m_source;
    // Held while a new clip takes its id and joins the list; taken before m_mutex.
    std::mutex m_addMutex;
    mutable std::mutex m_mutex;
    std::vector<SVibVideoMultiClip> m_clips;
};
