#pragma once

#include "core/edid/EDID.h"
#include "module/subBoard/IO/input/videoSource/CVideoSourceClip.h"
#include "module/subBoard/IO/input/videoSource/CVideoSourceStation.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceHdr.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CInputPortSimulator;

// The user name of an input.
using tagSVibVideoName = std::string;
// The brightness of an input; 10000 is 100 %.
using tagSVibVideoBright = uint16_t;

// The picture that arrives on one input port: what its card reports of the
// signal (size, rate, HDR, HDCP), the EDID the port presents, the input's name
// and the picture settings the hosts adjust. It owns the port's clips and
// station-logo settings and keeps them in step with the picture size.
//
// The card's frame thread, the host commands and the EDID wait use a source at
// once: every record is read and written under the source's lock, and the
// source never calls its clips or logos while it holds it.
class CVideoSource {
public:
    static constexpr uint16_t kMinSignalWidth = 320;
    static constexpr uint16_t kMinSignalHeight = 240;

    CVideoSource(EVideoPortType type, CInputPortSimulator* port);
    virtual ~CVideoSource();
    CVideoSource(const CVideoSource&) = delete;
    CVideoSource& operator=(const CVideoSource&) = delete;

    // Every setting back to its default; the EDID by the port type. The signal, HDR and HDCP
    // records stay as they are.
    void Init(EVideoPortType type);
    // The source's real parameters are written by its port; this only names the object.
    virtual nlohmann::json toJson();

    CInputPortSimulator* getInputPortSimulator() const { return m_port; }
    CVideoSourceStation* getStation() const { return m_station.get(); }
    CVideoSourceClip* getClipObj() const { return m_clip.get(); }

    // A new report of the card: true when it counts as a change and was stored. A signal below
    // 320 x 240 is refused; a report without a signal is stored as all zeros; only the flags,
    // speed level, size, format and a rate step of 0.01 Hz count. A stored change moves the clips
    // and logos with the size and re-sends the clocks of LCD screens that follow this input.
    bool SetSignalInfo(tagSVibEachSignalInfo info);
    tagSVibEachSignalInfo GetSignalInfo() const;
    bool SetHdrInfo(const tagSVibVideoHDRInfo& info);
    tagSVibVideoHDRInfo GetHdrInfo() const;
    bool SetHdcpMessage(uint8_t hdcp);
    uint8_t GetHdcpMessage() const;
    // Set by an accepted size change; the frame builders read and clear them.
    bool isSignalSizeChanged() const;
    void setSignalSizeChangeFlag(bool changed);
    bool getHdrInfoChangeFlag() const;
    void clearHdrInfoChangeFlag();

    // True when the record differs in any of its 266 bytes.
    bool setVideoEDID(const tagSVibVideoEDID& edid);
    // One of the default EDIDs; false, nothing changed, for another choice.
    bool setVideoEDID(EDefaultEDID choice);
    tagSVibVideoEDID getVideoEDID() const;

    // Setters that store only a different value and say whether they did.
    bool SetVideoBright(uint16_t bright);
    bool EnableVibVideoColorTemp(uint8_t enable);
    bool SetVideoColorTemp(uint16_t colorTemp);
    bool SetVideoR(uint16_t r);
    bool SetVideoG(uint16_t g);
    bool SetVideoB(uint16_t b);
    bool SetVideoHue(int32_t hue);
    bool SetVideoSaturation(uint16_t saturation);
    bool SetVideoBrightCompensation(int16_t compensation);
    bool SetVideoConstrast(uint16_t contrast);
    bool SetVideoBalance(const tagSVibVideoBalance& balance);
    bool setVideoLowDelay(uint8_t lowDelay);
    bool setVideoGrayRangeExtend(uint8_t extend);
    bool setVideoName(const tagSVibVideoName& name);
    // Setters of saved parameters: they store what they get.
    void setVideoBright(tagSVibVideoBright bright);
    void setVideoColorTemp(const tagSVibVideoColorTemp& temp);
    // True.
    bool SetVibVideoColorDepth(uint8_t depth, uint8_t mode);

    tagSVibVideoName GetVideoName() const;
    tagSVibVideoBright getVideoBright() const;
    // Hue, saturation, brightness compensation, contrast and the carried fourth word.
    tagSVibVideoColorAdjust getVideoColorAdjust() const;
    tagSVibVideoColorTemp getVideoColorTemp() const;
    uint8_t getVideoLowDelay() const;
    uint8_t getVideoGrayRangeExtend() const;
    tagSVibVideoBalance getVideoBlance() const;
    // High byte the colour depth, low byte its mode.
    uint16_t getVideoColorDepth() const;

    // "slot=<slot toward the FPGA>,port=<port index>"; empty without a port or card.
    std::string logStr_SlotPort() const;

    // Moves the shown logo with the source size and asks for it to be sent again.
    bool adjustStationLogo();

private:
    // Re-sends the clocks of the LCD screens whose vsync follows this input.
    void fixPllConfig(uint16_t freq);
    // The source size: the signal's with a signal, else the EDID's.
    void sourceSize(uint32_t& width, uint32_t& height) const;
    template <typename T, typename V>
    bool store(T& field, const V& value);

    CInputPortSimulator* const m_port;
    // Serialises SetSignalInfo as a whole: the card thread and a pulled card may report at once.
    std::mutex m_signalUpdateMutex;
    mutable std::mutex m_mutex;
    tagSVibVideoName m_name;
    tagSVibVideoEDID m_edid;
    tagSVibVideoBright m_bright = 0;
    tagSVibVideoColorAdjust m_colorAdjust;
    tagSVibVideoColorTemp m_colorTemp;
    uint8_t m_lowDelay = 0;
    tagSVibVideoBalance m_balance;
    uint8_t m_grayRangeExtend = 0;
    uint8_t m_colorDepth = 0;
    uint8_t m_colorDepthMode = 0;
    tagSVibVideoHDRInfo m_hdrInfo;
    tagSVibEachSignalInfo m_signal;
    uint8_t m_hdcp = 0;
    std::unique_ptr<CVideoSourceStation> m_station;
    std::unique_ptr<CVideoSourceClip> m_clip;
    bool m_signalSizeChanged = false;
    bool m_hdrInfoChanged = false;
    // Shown in one log line; nothing counts it.
    uint32_t m_setEdidTimeOutCnt = 0;
};
