#include "module/subBoard/IO/input/videoSource/CVideoSource.h"

#include <cstring>

#include <spdlog/spdlog.h>

namespace {
constexpr uint16_t kMinWidth = 320;
constexpr uint16_t kMinHeight = 240;
// The flag bits a default EDID keeps, and the one it sets.
constexpr uint16_t kDefaultEdidKeptFlags = 0xC0FC;
constexpr uint16_t kDefaultEdidFlag = 0x0100;
}  // namespace

std::vector<SVibVideoMultiClip> CVideoSourceClip::GetVideoMultiClips() const
{
    std::lock_guard lock(m_mutex);
    return m_clips;
}

void CVideoSourceClip::ClearVibVideoMultiClip()
{
    std::lock_guard lock(m_mutex);
    m_clips.clear();
}

void CVideoSourceClip::AddVibVideoMultiClip(const SVibVideoMultiClip& clip)
{
    std::lock_guard lock(m_mutex);
    m_clips.push_back(clip);
}

bool CVideoSourceClip::GetVideoMultiClipAutoScaleByClipId(uint32_t id, SVibVideoMultiClip& clip) const
{
    std::lock_guard lock(m_mutex);
    for (const SVibVideoMultiClip& each : m_clips) {
        spdlog::info("CVideoSourceClip::GetVideoMultiClipAutoScaleByClipId id{} findId{}", each.id, id);
        if (each.id != id) {
            continue;
        }
        clip = each;
        if (id == 0 && m_source != nullptr) {
            // The whole picture: the signal's size, or the EDID's without a signal.
            const tagSVibEachSignalInfo signal = m_source->GetSignalInfo();
            if (signal.hasSignal()) {
                clip.width = signal.width;
                clip.height = signal.height;
            } else {
                const tagSVibVideoEDID edid = m_source->getVideoEDID();
                clip.width = edid.width;
                clip.height = edid.height;
            }
        }
        return true;
    }
    spdlog::error("{}, 01", "GetVideoMultiClipAutoScaleByClipId");
    return false;
}

void CVideoSourceStation::GetStationLogoInfo(tagSStationLogoTextInfo& info) const
{
    std::lock_guard lock(m_mutex);
    info = m_text;
}

void CVideoSourceStation::GetStationLogoInfo(tagSStationLogoPicInfo& info) const
{
    std::lock_guard lock(m_mutex);
    info = m_picture;
}

void CVideoSourceStation::SetStationLogoInfo(const tagSStationLogoTextInfo& info)
{
    std::lock_guard lock(m_mutex);
    m_text = info;
}

void CVideoSourceStation::SetStationLogoInfo(const tagSStationLogoPicInfo& info)
{
    std::lock_guard lock(m_mutex);
    m_picture = info;
}

void CVideoSourceStation::SetStationLogoScaleFactor(EStationLogoType type, float x, float y, float w, float h)
{
    std::lock_guard lock(m_mutex);
    tagSStationLogoScale& scale = type == StationLogo_Text ? m_text.scale : m_picture.scale;
    scale = {x, y, w, h};
}

bool CVideoSource::SetSignalInfo(const tagSVibEachSignalInfo& info)
{
    tagSVibEachSignalInfo stored = info;
    if (!info.hasSignal()) {
        stored = tagSVibEachSignalInfo{};
    } else if (info.width < kMinWidth || info.height < kMinHeight) {
        spdlog::error("CVideoSource::SetSignalInfo w{} h{}", info.width, info.height);
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (stored == m_signal) {
        return false;
    }
    if (stored.width != m_signal.width || stored.height != m_signal.height) {
        m_signalSizeChanged = true;
    }
    m_signal = stored;
    return true;
}

bool CVideoSource::isSignalSizeChanged() const
{
    std::lock_guard lock(m_mutex);
    return m_signalSizeChanged;
}

void CVideoSource::setSignalSizeChangeFlag(bool changed)
{
    std::lock_guard lock(m_mutex);
    m_signalSizeChanged = changed;
}

tagSVibEachSignalInfo CVideoSource::GetSignalInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_signal;
}

bool CVideoSource::SetHdcpMessage(uint8_t hdcp)
{
    std::lock_guard lock(m_mutex);
    if (m_hdcp == hdcp) {
        return false;
    }
    m_hdcp = hdcp;
    return true;
}

uint8_t CVideoSource::GetHdcpMessage() const
{
    std::lock_guard lock(m_mutex);
    return m_hdcp;
}

bool CVideoSource::SetHdrInfo(const tagSVibVideoHDRInfo& info)
{
    std::lock_guard lock(m_mutex);
    if (std::memcmp(&m_hdrInfo, &info, sizeof(info)) == 0) {
        return false;
    }
    m_hdrInfo = info;
    m_hdrInfoChanged = true;
    return true;
}

bool CVideoSource::getHdrInfoChangeFlag() const
{
    std::lock_guard lock(m_mutex);
    return m_hdrInfoChanged;
}

void CVideoSource::clearHdrInfoChangeFlag()
{
    std::lock_guard lock(m_mutex);
    m_hdrInfoChanged = false;
}

tagSVibVideoHDRInfo CVideoSource::GetHdrInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_hdrInfo;
}

bool CVideoSource::setVideoEDID(uint8_t defaultEdid)
{
    uint16_t freq = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    switch (defaultEdid) {
        case DefaultEDID_4K30: freq = 3000, width = 3840, height = 2160; break;
        case DefaultEDID_1080P60: freq = 6000, width = 1920, height = 1080; break;
        case DefaultEDID_4K60: freq = 6000, width = 3840, height = 2160; break;
        default: return false;
    }
    std::lock_guard lock(m_mutex);
    m_edid.freq = freq;
    m_edid.width = width;
    m_edid.height = height;
    m_edid.flag = static_cast<uint16_t>((m_edid.flag & kDefaultEdidKeptFlags) | kDefaultEdidFlag);
    return true;
}

void CVideoSource::setVideoEDID(const tagSVibVideoEDID& edid)
{
    std::lock_guard lock(m_mutex);
    m_edid = edid;
}

tagSVibVideoEDID CVideoSource::getVideoEDID() const
{
    std::lock_guard lock(m_mutex);
    return m_edid;
}

std::string CVideoSource::GetVideoName() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void CVideoSource::setVideoName(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

uint16_t CVideoSource::getVideoColorDepth() const
{
    std::lock_guard lock(m_mutex);
    return m_colorDepth;
}

void CVideoSource::SetVibVideoColorDepth(uint8_t depth, uint8_t mode)
{
    std::lock_guard lock(m_mutex);
    m_colorDepth = static_cast<uint16_t>((depth << 8) | mode);
}

uint16_t CVideoSource::getVideoBright() const
{
    std::lock_guard lock(m_mutex);
    return m_bright;
}

void CVideoSource::setVideoBright(uint16_t bright)
{
    std::lock_guard lock(m_mutex);
    m_bright = bright;
}

tagSVibVideoColorTemp CVideoSource::getVideoColorTemp() const
{
    std::lock_guard lock(m_mutex);
    return m_colorTemp;
}

void CVideoSource::setVideoColorTemp(const tagSVibVideoColorTemp& temp)
{
    std::lock_guard lock(m_mutex);
    m_colorTemp = temp;
}

tagSVibVideoColorAdjust CVideoSource::getVideoColorAdjust() const
{
    std::lock_guard lock(m_mutex);
    return m_colorAdjust;
}

void CVideoSource::SetVideoHue(int16_t hue)
{
    std::lock_guard lock(m_mutex);
    m_colorAdjust.hue = hue;
}

void CVideoSource::SetVideoSaturation(uint16_t saturation)
{
    std::lock_guard lock(m_mutex);
    m_colorAdjust.saturation = saturation;
}

void CVideoSource::SetVideoBrightCompensation(int16_t compensation)
{
    std::lock_guard lock(m_mutex);
    m_colorAdjust.brightCompensation = compensation;
}

void CVideoSource::SetVideoConstrast(uint16_t contrast)
{
    std::lock_guard lock(m_mutex);
    m_colorAdjust.contrast = contrast;
}

uint8_t CVideoSource::getVideoLowDelay() const
{
    std::lock_guard lock(m_mutex);
    return m_lowDelay;
}

void CVideoSource::setVideoLowDelay(uint8_t lowDelay)
{
    std::lock_guard lock(m_mutex);
    m_lowDelay = lowDelay;
}

uint8_t CVideoSource::getVideoGrayRangeExtend() const
{
    std::lock_guard lock(m_mutex);
    return m_grayRangeExtend;
}

void CVideoSource::setVideoGrayRangeExtend(uint8_t extend)
{
    std::lock_guard lock(m_mutex);
    m_grayRangeExtend = extend;
}

tagSVibVideoBalance CVideoSource::getVideoBlance() const
{
    std::lock_guard lock(m_mutex);
    return m_balance;
}

void CVideoSource::SetVideoBalance(const tagSVibVideoBalance& balance)
{
    std::lock_guard lock(m_mutex);
    m_balance = balance;
}
