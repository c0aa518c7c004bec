/*
 * Keeps the state of one input port's video source (signal, HDR, HDCP, EDID, picture settings) and
 * passes signal changes on to the clips, the station logo and the screens synchronised to this
 * port. Plain setters store under m_mutex, and many report whether the value changed.
 * SetSignalInfo is the central path: it checks the record, stores it, rescales the clips, adjusts
 * the logo and finally calls fixPllConfig. It holds m_signalUpdateMutex for the update but m_mutex
 * only briefly, because the methods it calls lock m_mutex themselves.
 */
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/log/CLog.h"
#include "runtime/worker/CWorkerManager.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <exception>

namespace {
// Rates are in hundredths of a hertz, so 6000 stands for 60.00 Hz.
constexpr uint16_t kDefaultRate = 6000;
constexpr uint16_t kHdWidth = 1920;
constexpr uint16_t kHdHeight = 1080;
constexpr uint16_t kUhdWidth = 3840;
constexpr uint16_t kUhdHeight = 2160;
// A default EDID keeps these flag bits and sets the next one.
constexpr uint16_t kDefaultEdidKeptFlags = 0xC0FC;
constexpr uint16_t kDefaultEdidFlag = 0x0100;
constexpr uint16_t kNeutral = 10000;
constexpr uint16_t kDefaultColorTemp = 6500;
constexpr tagSVibVideoBalance kDefaultBalance{8, 3, 3};
// A rate step counts from 0.01 Hz (the rate is kept in hundredths of a hertz).
constexpr float kRateStep = 1.0F;

// The flag word is changed, not replaced, so the result depends on what the record held before:
// 0x3F03 loses all its bits to the mask and becomes 0x0100, while 0xC0FC keeps them and becomes
// 0xC1FC.
void defaultEdid(tagSVibVideoEDID& edid, uint16_t freq, uint16_t width, uint16_t height)
{
    edid.freq = freq;
    edid.width = width;
    edid.height = height;
    edid.flag = static_cast<uint16_t>((edid.flag & kDefaultEdidKeptFlags) | kDefaultEdidFlag);
}

// ceil(fraction x size), kept inside a u16: a logo's fractions come from hosts and files.
uint16_t ceilScaled(float fraction, uint32_t size)
{
    // Rounds up to whole pixels: 0.5 of 1081 is 540.5 and gives 541.
    const double value = std::ceil(static_cast<double>(fraction) * static_cast<double>(size));
    // Written as a negated comparison so that NaN is caught along with zero and negative values;
    // converting NaN to an integer would be undefined.
    if (!(value > 0.0)) {
        return 0;
    }
    return value >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(value);
}

// A logo of `extent` at `at` that does not end before `size` is moved back to end at it (to 0 when
// the logo is the larger).
uint16_t keptInside(uint16_t at, uint16_t extent, uint32_t size)
{
    // The sum is formed in 32 bits so that two large u16 values cannot wrap. With at = 1800,
    // extent = 200 and size = 1920 the end would be 2000, so the logo moves back to 1720.
    if (uint32_t{at} + extent < size) {
        return at;
    }
    return extent < size ? static_cast<uint16_t>(size - extent) : uint16_t{0};
}
}  // namespace

// The records below are packed: their wider fields go to the texts as copies, never bound by
// reference (a reference to a field at an odd address is undefined).
std::string tagSVibEachSignalInfo::logStr() const
{
    return fmt::format("flags={},speedLevel={},width={},height={},freq={:.6f},videoFormat={}", flags, speedLevel,
                       uint16_t{width}, uint16_t{height}, float{freq}, videoFormat);
}

std::string tagSCordinate::logStr() const
{
    return fmt::format("x={},y={}", uint16_t{x}, uint16_t{y});
}

std::string tagSVibVideoHDR10Metadata::logStr() const
{
    return fmt::format(
        "typeCode={},version={},len={},checkSum={},EOTFRange={},metaData={},GreenPrimary={},BluePrimary={},"
        "RedPrimary={},WhitePoint={},MaxMasteringLuminance={},MinMasteringLuminance={},MaxContentLightLevel={},"
        "MaxFrameAverageLightLevel={}",
        typeCode, version, len, checkSum, EOTFRange, metaData, GreenPrimary.logStr(), BluePrimary.logStr(),
        RedPrimary.logStr(), WhitePoint.logStr(), uint16_t{MaxMasteringLuminance}, uint16_t{MinMasteringLuminance},
        uint16_t{MaxContentLightLevel}, uint16_t{MaxFrameAverageLightLevel});
}

std::string tagSVibVideoHDRInfo::logStr() const
{
    return fmt::format("rcvInfoFrame={},colorimetry={},grayRange={},hdrMetadata={},colorSpace={},bSupportHdr={}",
                       rcvInfoFrame, colorimetry, grayRange, metadata.logStr(), colorSpace, bSupportHdr);
}

// The two helpers must exist before Init runs, because Init resets them as well. Both are given a
// pointer to this source.
CVideoSource::CVideoSource(EVideoPortType type, CInputPortSimulator* port) : m_port(port)
{
    m_station = std::make_unique<CVideoSourceStation>(this);
    m_clip = std::make_unique<CVideoSourceClip>(this);
    Init(type);
}

CVideoSource::~CVideoSource()
{
    // The helpers were given a pointer to this source, so they are destroyed here, the station
    // first, while the source's other members still exist.
    m_station.reset();
    m_clip.reset();
}

// Puts the settings back to their defaults for the given port type. The stored signal, HDR record
// and HDCP value are not touched, and the EDID flag keeps the bits that defaultEdid preserves.
void CVideoSource::Init(EVideoPortType type)
{
    {
        std::lock_guard lock(m_mutex);
        m_name.clear();
        if (CInputPortSimulator::is4KSignal(type)) {
            defaultEdid(m_edid, kDefaultRate, kUhdWidth, kUhdHeight);
        } else {
            defaultEdid(m_edid, kDefaultRate, kHdWidth, kHdHeight);
        }
        m_bright = kNeutral;
        m_colorAdjust = {0, kNeutral, 0, kNeutral, kNeutral};
        m_colorTemp = {0, kDefaultColorTemp, kNeutral, kNeutral, kNeutral};
        m_lowDelay = 0;
        m_balance = kDefaultBalance;
        m_grayRangeExtend = 0;
        m_colorDepth = 0;
        m_colorDepthMode = 0;
        m_signalSizeChanged = false;
        m_hdrInfoChanged = false;
        m_setEdidTimeOutCnt = 0;
    }
    // The helpers are reset after the inner block has released m_mutex, so they do not run under
    // this source's lock.
    m_station->Init();
    m_clip->init(type);
}

nlohmann::json CVideoSource::toJson()
{
    return {{"video source", "information"}};
}

// Compares and assigns under a single lock, so no other writer that takes m_mutex can come between
// the two steps. Returns true only when the value changed. The field passed in must be a member
// guarded by m_mutex, and callers must not already hold that lock.
template <typename T, typename V>
bool CVideoSource::store(T& field, const V& value)
{
    std::lock_guard lock(m_mutex);
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

std::string CVideoSource::logStr_SlotPort() const
{
    // Without a port or a card the text is empty; the log lines that use it are still written.
    CInputBoardSimulator* card = m_port != nullptr ? m_port->getInputBoardSimulator() : nullptr;
    if (card == nullptr) {
        return {};
    }
    return fmt::format("slot={},port={}", card->GetSlotToFPGA(), m_port->GetPortIdxToBoard());
}

void CVideoSource::sourceSize(uint32_t& width, uint32_t& height) const
{
    std::lock_guard lock(m_mutex);
    // A present signal decides the size; otherwise the EDID does. Width and height are read under
    // one lock, so they belong to the same record.
    if (m_signal.hasSignal()) {
        width = m_signal.width;
        height = m_signal.height;
    } else {
        width = m_edid.width;
        height = m_edid.height;
    }
}

bool CVideoSource::SetSignalInfo(tagSVibEachSignalInfo info)
{
    bool pllFix = false;
    {
        // Serialises whole updates, so that the comparison with the old record, the store and the
        // follow-up work of one call are not mixed with those of another. m_mutex cannot serve
        // here, since GetSignalInfo and setSignalSizeChangeFlag lock it themselves.
        std::lock_guard update(m_signalUpdateMutex);
        // A record without a signal is replaced by the default one, so leftover width, rate or
        // format values cannot pass for a change while the signal stays absent.
        if (!info.hasSignal()) {
            info = tagSVibEachSignalInfo{};
        } else if (info.width < kMinSignalWidth || info.height < kMinSignalHeight) {
            // The record is packed: its fields go to the log as copies, never bound by reference.
            CLog::app_error("CVideoSource::SetSignalInfo w{} h{}", uint16_t{info.width}, uint16_t{info.height});
            // A present signal below the minimum size is refused, and the previously stored signal
            // stays in force.
            return false;
        }
        const tagSVibEachSignalInfo old = GetSignalInfo();
        const bool sizeDiffers = old.width != info.width || old.height != info.height;
        // The rate is compared with the last stored one, so slow drift still adds up. If 5994.0 is
        // stored, 5994.6 alone is dropped, but a later 5995.1 differs by more than 1.0 and counts
        // as a change.
        const bool rateDiffers = std::fabs(old.freq - info.freq) >= kRateStep;
        if (old.flags != info.flags) {
            spdlog::info("{}: change 1 {}", "SetSignalInfo", info.flags);
        }
        if (old.speedLevel != info.speedLevel) {
            spdlog::info("{}: change 2", "SetSignalInfo");
        }
        if (sizeDiffers) {
            spdlog::info("{}: change 3, w1={}, h1={}, w2={}, h2={}", "SetSignalInfo", uint16_t{old.width},
                         uint16_t{old.height}, uint16_t{info.width}, uint16_t{info.height});
        }
        if (rateDiffers) {
            spdlog::info("{}: change 4", "SetSignalInfo");
        }
        if (old.videoFormat != info.videoFormat) {
            spdlog::info("{}: change 5", "SetSignalInfo");
        }
        if (old.flags == info.flags && old.speedLevel == info.speedLevel && !sizeDiffers &&
            old.videoFormat == info.videoFormat && !rateDiffers) {
            return false;
        }
        pllFix = rateDiffers;

        if (info.hasSignal()) {
            // Only a present signal of another size raises the size flag; losing the signal does
            // not. Clip 0 then takes the new width and height and keeps its x and y, provided the
            // auto-scale query for it succeeds.
            if (sizeDiffers) {
                setSignalSizeChangeFlag(true);
                SVibVideoMultiClip whole;
                if (m_clip->GetVideoMultiClipAutoScaleByClipId(0, whole)) {
                    m_clip->ModifyVibVideoMultiClipInfo(0, {whole.x, whole.y, info.width, info.height});
                }
                CInputBoardSimulator* card = m_port != nullptr ? m_port->getInputBoardSimulator() : nullptr;
                spdlog::debug("qmd_logo {}, old: {} x {}, new: {} x {} m_setEdidTimeOutCnt{} slot{} board{} videoIdx{}",
                              "SetSignalInfo", uint16_t{old.width}, uint16_t{old.height}, uint16_t{info.width},
                              uint16_t{info.height}, m_setEdidTimeOutCnt, card != nullptr ? card->GetSlot() : 0,
                              card != nullptr ? static_cast<int>(card->GetBoardType()) : 0,
                              m_port != nullptr ? m_port->GetPortIdxToBoard() : 0);
            }
            if (old.hsyncNum != info.hsyncNum) {
                spdlog::debug("qmd_lcd videoIdx = {} hsyncNum change old is {} new is {}",
                              m_port != nullptr ? m_port->GetPortIdxToBoard() : 0, old.hsyncNum, info.hsyncNum);
                pllFix = true;
            }
        }
        CLog::app_info("CVideoSource::SetSignalInfo, old, {}, {}", logStr_SlotPort(), old.logStr());
        CLog::app_info("CVideoSource::SetSignalInfo, new, {}, {}", logStr_SlotPort(), info.logStr());
        {
            // The new record has to be stored before the clips and the logo are updated:
            // adjustStationLogo gets its size through sourceSize, which would otherwise still
            // return the old one.
            std::lock_guard lock(m_mutex);
            m_signal = info;
        }
        spdlog::info("CVideoSource::SetSignalInfo applyVideoScaleFactor");
        m_clip->applyVideoScaleFactor();
        adjustStationLogo();
    }
    // Outside the update lock: the frame engine reads sources while it builds. The rate comes from
    // the card's clock count; a count of a few ticks gives a rate no 16-bit value holds (over
    // 655.35 Hz), which is no video and leaves the PLL as it is.
    constexpr float kMaxPllRate = 65535.0F;
    // The cast drops the fraction, so 5994.7 is passed on as 5994. A rate of exactly 0 skips the
    // PLL step without a warning. The method returns true in either case, since the signal itself
    // was stored.
    if (pllFix && info.freq > 0.0F && info.freq <= kMaxPllRate) {
        fixPllConfig(static_cast<uint16_t>(info.freq));
    } else if (pllFix && info.freq != 0.0F) {
        spdlog::warn("CVideoSource::SetSignalInfo frame rate {} (hundredths of a hertz) is no video rate, PLL kept",
                     float{info.freq});
    }
    return true;
}

tagSVibEachSignalInfo CVideoSource::GetSignalInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_signal;
}

// Compares the records byte by byte, so a difference in any byte counts as a change. The change
// flag then stays set until clearHdrInfoChangeFlag or Init resets it.
bool CVideoSource::SetHdrInfo(const tagSVibVideoHDRInfo& info)
{
    tagSVibVideoHDRInfo old;
    {
        std::lock_guard lock(m_mutex);
        if (std::memcmp(&m_hdrInfo, &info, sizeof(info)) == 0) {
            return false;
        }
        // The old record is copied out so that both log lines can be written after the lock is
        // released.
        old = m_hdrInfo;
        m_hdrInfo = info;
        m_hdrInfoChanged = true;
    }
    CLog::app_info("CVideoSource::SetHdrInfo, old, {}, {}", logStr_SlotPort(), old.logStr());
    CLog::app_info("CVideoSource::SetHdrInfo, new, {}, {}", logStr_SlotPort(), info.logStr());
    return true;
}

tagSVibVideoHDRInfo CVideoSource::GetHdrInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_hdrInfo;
}

bool CVideoSource::SetHdcpMessage(uint8_t hdcp)
{
    return store(m_hdcp, hdcp);
}

uint8_t CVideoSource::GetHdcpMessage() const
{
    std::lock_guard lock(m_mutex);
    return m_hdcp;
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

// Returns false without logging when the new EDID equals the stored one byte for byte. Otherwise
// the whole record is replaced, flag word included, unlike the overload for default choices, which
// keeps some of the old flag bits.
bool CVideoSource::setVideoEDID(const tagSVibVideoEDID& edid)
{
    {
        std::lock_guard lock(m_mutex);
        if (std::memcmp(&m_edid, &edid, sizeof(edid)) == 0) {
            return false;
        }
        m_edid = edid;
    }
    CInputBoardSimulator* card = m_port != nullptr ? m_port->getInputBoardSimulator() : nullptr;
    spdlog::info("tarvik CVideoSource::setVideoEDID slot{} board{} idx{} w {} h{}",
                 card != nullptr ? card->GetSlot() : 0, card != nullptr ? static_cast<int>(card->GetBoardType()) : 0,
                 m_port != nullptr ? m_port->GetPortIdxToBoard() : 0, edid.width, edid.height);
    return true;
}

bool CVideoSource::setVideoEDID(EDefaultEDID choice)
{
    std::lock_guard lock(m_mutex);
    // Returns true for a known choice even if the EDID already had those values, so the result
    // does not signal a change here. A value outside the three cases leaves the EDID untouched and
    // returns false. The rate 3000 is 30.00 Hz.
    switch (choice) {
        case DefaultEDID_4K30: defaultEdid(m_edid, 3000, kUhdWidth, kUhdHeight); return true;
        case DefaultEDID_1080P60: defaultEdid(m_edid, kDefaultRate, kHdWidth, kHdHeight); return true;
        case DefaultEDID_4K60: defaultEdid(m_edid, kDefaultRate, kUhdWidth, kUhdHeight); return true;
    }
    return false;
}

tagSVibVideoEDID CVideoSource::getVideoEDID() const
{
    std::lock_guard lock(m_mutex);
    return m_edid;
}

bool CVideoSource::SetVideoBright(uint16_t bright)
{
    return store(m_bright, bright);
}

// This setter and the four after it each change one field of the colour temperature record and
// leave the rest, so switching the flag does not lose the stored temperature or the R, G and B
// values.
bool CVideoSource::EnableVibVideoColorTemp(uint8_t enable)
{
    return store(m_colorTemp.flag, enable);
}

bool CVideoSource::SetVideoColorTemp(uint16_t colorTemp)
{
    return store(m_colorTemp.colorTemp, colorTemp);
}

bool CVideoSource::SetVideoR(uint16_t r)
{
    return store(m_colorTemp.r, r);
}

bool CVideoSource::SetVideoG(uint16_t g)
{
    return store(m_colorTemp.g, g);
}

bool CVideoSource::SetVideoB(uint16_t b)
{
    return store(m_colorTemp.b, b);
}

bool CVideoSource::SetVideoHue(int32_t hue)
{
    return store(m_colorAdjust.hue, hue);
}

bool CVideoSource::SetVideoSaturation(uint16_t saturation)
{
    return store(m_colorAdjust.saturation, saturation);
}

bool CVideoSource::SetVideoBrightCompensation(int16_t compensation)
{
    return store(m_colorAdjust.brightCompensation, compensation);
}

bool CVideoSource::SetVideoConstrast(uint16_t contrast)
{
    return store(m_colorAdjust.contrast, contrast);
}

bool CVideoSource::SetVideoBalance(const tagSVibVideoBalance& balance)
{
    return store(m_balance, balance);
}

bool CVideoSource::setVideoLowDelay(uint8_t lowDelay)
{
    return store(m_lowDelay, lowDelay);
}

bool CVideoSource::setVideoGrayRangeExtend(uint8_t extend)
{
    return store(m_grayRangeExtend, extend);
}

bool CVideoSource::setVideoName(const tagSVibVideoName& name)
{
    return store(m_name, name);
}

// Differs from SetVideoBright in more than the capital letter: it overwrites the value without
// comparing and does not tell the caller whether anything changed. setVideoColorTemp does the same
// for its whole record.
void CVideoSource::setVideoBright(tagSVibVideoBright bright)
{
    std::lock_guard lock(m_mutex);
    m_bright = bright;
}

void CVideoSource::setVideoColorTemp(const tagSVibVideoColorTemp& temp)
{
    std::lock_guard lock(m_mutex);
    m_colorTemp = temp;
}

// Depth and mode are written under one lock so that getVideoColorDepth cannot combine an old depth
// with a new mode. The result is true even when nothing changed.
bool CVideoSource::SetVibVideoColorDepth(uint8_t depth, uint8_t mode)
{
    std::lock_guard lock(m_mutex);
    m_colorDepth = depth;
    m_colorDepthMode = mode;
    return true;
}

tagSVibVideoName CVideoSource::GetVideoName() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

tagSVibVideoBright CVideoSource::getVideoBright() const
{
    std::lock_guard lock(m_mutex);
    return m_bright;
}

tagSVibVideoColorAdjust CVideoSource::getVideoColorAdjust() const
{
    std::lock_guard lock(m_mutex);
    return m_colorAdjust;
}

tagSVibVideoColorTemp CVideoSource::getVideoColorTemp() const
{
    std::lock_guard lock(m_mutex);
    return m_colorTemp;
}

uint8_t CVideoSource::getVideoLowDelay() const
{
    std::lock_guard lock(m_mutex);
    return m_lowDelay;
}

uint8_t CVideoSource::getVideoGrayRangeExtend() const
{
    std::lock_guard lock(m_mutex);
    return m_grayRangeExtend;
}

tagSVibVideoBalance CVideoSource::getVideoBlance() const
{
    std::lock_guard lock(m_mutex);
    return m_balance;
}

uint16_t CVideoSource::getVideoColorDepth() const
{
    std::lock_guard lock(m_mutex);
    // Depth goes in the high byte and mode in the low byte: depth 10 with mode 1 gives 0x0A01,
    // which is 2561.
    return static_cast<uint16_t>((m_colorDepth << 8) | m_colorDepthMode);
}

// Recomputes the logo's pixel position from its stored fractions for the current source size, and
// queues an event only if something moved or was resized. Text is checked first, so with both
// switches on only the text logo is handled. The result is true on every path, so it does not tell
// whether an event was queued.
bool CVideoSource::adjustStationLogo()
{
    spdlog::info("qmd_logo video info width height change! stationlogo function need to be modified !!!");
    CInputBoardSimulator* card = m_port != nullptr ? m_port->getInputBoardSimulator() : nullptr;
    if (card == nullptr) {
        return true;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    sourceSize(width, height);
    // Identifies the source for the event, with the slot as the FPGA side counts it. The logo type
    // is filled in by the branch that applies.
    tagSStationLogoVideoSourceInfo key;
    key.slot = card->GetSlotToFPGA();
    key.boardType = static_cast<uint8_t>(card->GetBoardType());
    key.boardIdx = card->getBoardSetIdx();
    key.videoType = m_port->GetPortType();
    key.videoIdx = m_port->GetPortIdxToBoard();
    spdlog::info("qmd_logo stationlogo function need to be modified !!! cur slot is {}", key.slot);

    EStationLogoOp op = redrawText;
    if (m_station->GetStationLogoSwitch(StationLogo_Text) != 0) {
        key.logoType = StationLogo_Text;
        const COMMON::tagSStationLogoScaleFactor scale = m_station->GetStationLogoScaleFactor(StationLogo_Text);
        const uint16_t w = ceilScaled(scale.w, width);
        const uint16_t h = ceilScaled(scale.h, height);
        // The position is limited using the size just computed, so w and h must come first. For
        // width 1920, scale.w = 0.25 gives 480 and scale.x = 0.875 gives 1680; the end at 2160 is
        // too far right, so x becomes 1440.
        const uint16_t x = keptInside(ceilScaled(scale.x, width), w, width);
        const uint16_t y = keptInside(ceilScaled(scale.y, height), h, height);
        // Both results are stored before they are tested; calling the setters inside one condition
        // could skip the size update through short-circuit evaluation.
        const bool moved = m_station->SetStationLogoPos(StationLogo_Text, {x, y});
        const bool resized = m_station->SetStationLogoSize(StationLogo_Text, {w, h});
        if (!moved && !resized) {
            return true;
        }
        op = redrawText;
    } else if (m_station->GetStationLogoSwitch(StationLogo_Picture) != 0) {
        key.logoType = StationLogo_Picture;
        const COMMON::tagSStationLogoScaleFactor scale = m_station->GetStationLogoScaleFactor(StationLogo_Picture);
        tagSStationLogoPicInfo picture;
        m_station->GetStationLogoInfo(picture);
        // A picture keeps its display size in pixels, and only its position follows the source.
        // That is why this branch sets no size and asks for setPicParam where the text branch asks
        // for a redraw.
        const uint16_t x = keptInside(ceilScaled(scale.x, width), picture.display.w, width);
        const uint16_t y = keptInside(ceilScaled(scale.y, height), picture.display.h, height);
        if (!m_station->SetStationLogoPos(StationLogo_Picture, {x, y})) {
            return true;
        }
        op = setPicParam;
    } else {
        return true;
    }
    // The event carries the operation and the source key but not the new position, which was
    // already stored in m_station above.
    CStationLogoEvent::queue(std::make_shared<CStationLogoEvent>(op, key, 0, tagSInterface{}, nullptr),
                             EventRunMode_Pool);
    return true;
}

// Has the PLL configuration sent again for the screens that take their vsync from this port. The
// rate argument is only logged here: the frame engine receives the parameter kind and the list of
// screens.
void CVideoSource::fixPllConfig(uint16_t freq)
{
    spdlog::debug("qmd_lcd_fixPllConfig freq is {}", freq);
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
    if (engine == nullptr) {
        spdlog::warn("getArmToFpgaFrame nullptr");
        return;
    }
    CInputBoardSimulator* card = m_port != nullptr ? m_port->getInputBoardSimulator() : nullptr;
    COutputGroupManger* screens = hub->getOgManger();
    if (card == nullptr || screens == nullptr) {
        return;
    }
    std::vector<std::shared_ptr<COutputGroup>> lcdScreens;
    for (const std::shared_ptr<COutputGroup>& screen : screens->getVectorOutputGroup()) {
        if (screen == nullptr || screen->GetOGScreenType() != 0 || screen->getVsync() == nullptr) {
            continue;
        }
        const tagSOGVsyncInfo vsync = screen->getVsync()->GetVsyncInfo();
        // All three parts of the source must match, with the slot in FPGA counting on both sides.
        // m_port can be used without a check here because a card was found through it.
        if (vsync.vsync == from_input && vsync.source.slot == card->GetSlotToFPGA() &&
            vsync.source.boardType == static_cast<uint8_t>(card->GetBoardType()) &&
            vsync.source.videoIdx == m_port->GetPortIdxToBoard()) {
            lcdScreens.push_back(screen);
        }
    }
    // When no screen follows this port, the engine is not called at all.
    if (lcdScreens.empty()) {
        return;
    }
    spdlog::debug("qmd_lcd_fixPllConfig hsync lcdOutputGroups size is {}", lcdScreens.size());
    std::set<EFpgaParam> params{pllConfig};
    // All matching screens go to the engine in a single call.
    engine->SetParamToFpga(params, lcdScreens, false);
}
