#pragma once

// STAND-IN until the input sources land (video sources, clips and station logos):
// the video source of an input port reduced to the records it keeps, each under
// the source's lock, with setters that say whether a value changed. The
// source subsystem replaces it in place and keeps its names.

#include "core/edid/EDID.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceHdr.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CInputPortSimulator;
class CVideoSource;

// The clips a host cut out of a source picture.
class CVideoSourceClip {
public:
    // `source` (not owned) gives the picture size that clip 0 always covers; may be null.
    explicit CVideoSourceClip(const CVideoSource* source = nullptr) : m_source(source) {}

    std::vector<SVibVideoMultiClip> GetVideoMultiClips() const;
    void ClearVibVideoMultiClip();
    void AddVibVideoMultiClip(const SVibVideoMultiClip& clip);
    // A copy of the clip with that id; clip 0 with the source's current picture size. False, `clip`
    // untouched, when no clip has the id.
    bool GetVideoMultiClipAutoScaleByClipId(uint32_t id, SVibVideoMultiClip& clip) const;

private:
    const CVideoSource* const m_source;
    mutable std::mutex m_mutex;
    std::vector<SVibVideoMultiClip> m_clips;
};

// The text and picture station logos keyed onto a source.
class CVideoSourceStation {
public:
    void GetStationLogoInfo(tagSStationLogoTextInfo& info) const;
    void GetStationLogoInfo(tagSStationLogoPicInfo& info) const;
    void SetStationLogoInfo(const tagSStationLogoTextInfo& info);
    void SetStationLogoInfo(const tagSStationLogoPicInfo& info);
    void SetStationLogoScaleFactor(EStationLogoType type, float x, float y, float w, float h);

private:
    mutable std::mutex m_mutex;
    tagSStationLogoTextInfo m_text;
    tagSStationLogoPicInfo m_picture;
};

class CVideoSource {
public:
    CVideoSource(EVideoPortType type, CInputPortSimulator* port) : m_type(type), m_port(port) {}
    CVideoSource(const CVideoSource&) = delete;
    CVideoSource& operator=(const CVideoSource&) = delete;

    CInputPortSimulator* getInputPortSimulator() const { return m_port; }
    EVideoPortType getPortType() const { return m_type; }

    // A record without the signal bit is kept as all zeros; a signal smaller
    // than 320 x 240 is refused. True when the stored record changed.
    bool SetSignalInfo(const tagSVibEachSignalInfo& info);
    tagSVibEachSignalInfo GetSignalInfo() const;
    // Set when a stored signal has another size than the one before; the
    // engine clears it once the screens showing the source are laid out again.
    bool isSignalSizeChanged() const;
    void setSignalSizeChangeFlag(bool changed);
    bool SetHdcpMessage(uint8_t hdcp);
    uint8_t GetHdcpMessage() const;
    // True when the stored HDR record changed.
    bool SetHdrInfo(const tagSVibVideoHDRInfo& info);
    tagSVibVideoHDRInfo GetHdrInfo() const;
    // Set when a stored HDR record differs from the one before; cleared once
    // the screen showing the source has its gamut conversion again.
    bool getHdrInfoChangeFlag() const;
    void clearHdrInfoChangeFlag();

    // One of the default EDIDs (EDefaultEDID); false, nothing changed, for another value.
    bool setVideoEDID(uint8_t defaultEdid);
    void setVideoEDID(const tagSVibVideoEDID& edid);
    tagSVibVideoEDID getVideoEDID() const;

    std::string GetVideoName() const;
    void setVideoName(const std::string& name);
    // High byte the colour depth, low byte its mode.
    uint16_t getVideoColorDepth() const;
    void SetVibVideoColorDepth(uint8_t depth, uint8_t mode);
    uint16_t getVideoBright() const;
    void setVideoBright(uint16_t bright);
    tagSVibVideoColorTemp getVideoColorTemp() const;
    void setVideoColorTemp(const tagSVibVideoColorTemp& temp);
    tagSVibVideoColorAdjust getVideoColorAdjust() const;
    void SetVideoHue(int16_t hue);
    void SetVideoSaturation(uint16_t saturation);
    void SetVideoBrightCompensation(int16_t compensation);
    void SetVideoConstrast(uint16_t contrast);
    uint8_t getVideoLowDelay() const;
    void setVideoLowDelay(uint8_t lowDelay);
    uint8_t getVideoGrayRangeExtend() const;
    void setVideoGrayRangeExtend(uint8_t extend);
    tagSVibVideoBalance getVideoBlance() const;
    void SetVideoBalance(const tagSVibVideoBalance& balance);

    CVideoSourceClip* getClipObj() { return &m_clip; }
    CVideoSourceStation* getStation() { return &m_station; }

private:
    const EVideoPortType m_type;
    CInputPortSimulator* const m_port;
    mutable std::mutex m_mutex;
    tagSVibEachSignalInfo m_signal;
    uint8_t m_hdcp = 0;
    tagSVibVideoHDRInfo m_hdrInfo;
    bool m_signalSizeChanged = false;
    bool m_hdrInfoChanged = false;
    tagSVibVideoEDID m_edid;
    std::string m_name;
    uint16_t m_colorDepth = 0;
    uint16_t m_bright = 0;
    tagSVibVideoColorTemp m_colorTemp;
    tagSVibVideoColorAdjust m_colorAdjust;
    uint8_t m_lowDelay = 0;
    uint8_t m_grayRangeExtend = 0;
    tagSVibVideoBalance m_balance;
    CVideoSourceClip m_clip{this};
    CVideoSourceStation m_station;
};
