/*
 * Represents one input port of a card, owning its video source, audio source and selection part,
 * and converts the port's settings to and from JSON. The signal tests sort ports into 4K,
 * dual-link and HD by type, or by the card's work mode for HDBaseT ports. paramToJson gathers the
 * settings from the video source and its station and clip objects, and loadParamFromJson puts them
 * back through the setters. The two share their key names, misspelt ones included, so a key must
 * change in both at once. In this code m_mutex guards only the partner pointer, while the enable
 * flag changes by an atomic exchange.
 */
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "module/subBoard/IO/input/port/SPortJson.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "runtime/utils/CCharConvert.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/Cutils.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>

using nlohmann::json;
using portjson::child;
using portjson::hasAll;
using portjson::numberOr;
using portjson::take;
using portjson::takeText;

namespace {

constexpr ESubBoardID kHDBaseTInputCard = static_cast<ESubBoardID>(0x36);
// Upper bound on the EDID bytes taken from a saved array, and the size passed on for the text
// form.
constexpr std::size_t kEdidBytes = 256;
constexpr EVideoPortType kDualLinkType = 22;
// For this type the port type alone does not settle the signal class; the overloads taking a
// tagSBoardPort ask the card's work mode instead.
constexpr EVideoPortType kHDBaseTType = 42;
// Bit of customDisplay. When it is clear, loading multiplies the saved font size by
// kFontSizeDivisor before handing it to the station.
constexpr uint8_t kCustomFontSize = 0x02;
constexpr uint16_t kFontSizeDivisor = 100;

// Both logos are saved through this, and placementFromJson takes the group back only when all
// three keys are there, so a key renamed or left out here makes the loader skip the whole group.
json featureToJson(const tagSStationLogoPicFeature& f)
{
    return {{"videoStationLogoPicFeature_w", f.w},
            {"videoStationLogoPicFeature_h", f.h},
            {"videoStationLogoPicFeature_bitWidth", f.bitWidth}};
}

json displayToJson(const tagSStationLogoDisplay& d)
{
    return {{"videoStationLogoDisplay_x", d.x},
            {"videoStationLogoDisplay_y", d.y},
            {"videoStationLogoDisplay_w", d.w},
            {"videoStationLogoDisplay_h", d.h}};
}

// The switch, feature and display keys that both logos share; a group is taken only whole.
template <typename Info>
void placementFromJson(const json& j, Info& info)
{
    // The switch stands apart from the two groups, so it is read even when the feature or display
    // group is incomplete.
    take(j, "videoStationLogoEnable", info.isShow);
    if (const json* feature = child(j, "videoStationLogoPicFeature");
        feature != nullptr && hasAll(*feature, {"videoStationLogoPicFeature_w", "videoStationLogoPicFeature_h",
                                                "videoStationLogoPicFeature_bitWidth"})) {
        take(*feature, "videoStationLogoPicFeature_w", info.picFeature.w);
        take(*feature, "videoStationLogoPicFeature_h", info.picFeature.h);
        take(*feature, "videoStationLogoPicFeature_bitWidth", info.picFeature.bitWidth);
    }
    if (const json* display = child(j, "videoStationLogoDisplay");
        display != nullptr && hasAll(*display, {"videoStationLogoDisplay_x", "videoStationLogoDisplay_y",
                                                "videoStationLogoDisplay_w", "videoStationLogoDisplay_h"})) {
        take(*display, "videoStationLogoDisplay_x", info.display.x);
        take(*display, "videoStationLogoDisplay_y", info.display.y);
        take(*display, "videoStationLogoDisplay_w", info.display.w);
        take(*display, "videoStationLogoDisplay_h", info.display.h);
    }
}

// The prefix keeps the font and background colours apart. With videoStationLogoFontColor the red
// key becomes videoStationLogoFontColor_R, and the same text also names the enclosing object.
json colorToJson(const tagSStationLogoColor& c, const std::string& prefix)
{
    return {{prefix + "_bitWidth", c.bitWidth},
            {prefix + "_gray", c.gray},
            {prefix + "_R", c.r},
            {prefix + "_G", c.g},
            {prefix + "_B", c.b}};
}

// All five keys are checked before the first one is read, so a colour lacking even one key leaves
// `c` as the caller passed it and never mixes saved and default parts.
void colorFromJson(const json& j, const std::string& prefix, tagSStationLogoColor& c)
{
    const std::string keys[] = {prefix + "_bitWidth", prefix + "_gray", prefix + "_R", prefix + "_G", prefix + "_B"};
    for (const std::string& key : keys) {
        if (!j.contains(key)) {
            return;
        }
    }
    take(j, keys[0].c_str(), c.bitWidth);
    take(j, keys[1].c_str(), c.gray);
    take(j, keys[2].c_str(), c.r);
    take(j, keys[3].c_str(), c.g);
    take(j, keys[4].c_str(), c.b);
}

// Puts a logo picture named in a card file where the web application reads it; false when the
// copy failed. Card files also arrive in imported backups, so the file must not aim the copy
// anywhere: the station settings hand out only paths inside the source's own station folders.
bool copyLogoPicture(CVideoSourceStation& station, EStationLogoType type, const std::string& from,
                     const std::string& to)
{
    // Having nothing to copy counts as success, so a logo without a picture, or one whose file is
    // gone, logs no copy error.
    if (from.empty() || to.empty() || !CFileHandler::FileExist(from)) {
        return true;
    }
    // From here on `from` and `to` serve only the log. The paths used for the copy are those the
    // station gives for this logo type.
    const std::string safeFrom = station.GetStationLogoThumbnailPath(type);
    const std::string safeTo = station.GetStationLogoThumbnailPathToWeb(type);
    if (safeFrom.empty() || safeTo.empty()) {
        spdlog::error("CInputPortSimulator station logo copy refused, {} to {} leaves the source's station folders",
                      from, to);
        // The refusal is already logged, and false is kept for a copy that was tried and failed;
        // returning it here would make the caller log a second, misleading error.
        return true;
    }
    return CFileHandler::CopyFile(safeFrom, safeTo);
}

// The work mode of the HDBaseT card that holds the addressed port; empty when
// the card or the port is not in the device.
std::optional<EHDBTInWorkMode> hdbtWorkModeOf(const tagSBoardPort& port)
{
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(
        port.slot, static_cast<ESubBoardID>(port.boardType), 1);
    if (card == nullptr || card->getPortSimulator<CInputPortSimulator*>(port.portIdx) == nullptr) {
        return std::nullopt;
    }
    // The value is read at each call, so the signal class of an HDBaseT port follows a change of
    // the card's work mode.
    return card->getHDbaseTInWorkMode();
}

}  // namespace

// Each part receives this port's address while the port is still being built, so a part's
// constructor must not rely on members of the port that are set up later.
CInputPortSimulator::CInputPortSimulator(EVideoPortType type, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                                         CSubBoardSimulator* board)
    : CAbstractPortSimulator(type, chipIdx, chipPort, board),
      m_videoSource(std::make_unique<CVideoSource>(type, this)),
      m_audioSource(std::make_unique<CAudioSource>(type, this)),
      m_videoSelect(std::make_unique<CVideoPortSelect>(this))
{
    // init() calls this again, so the selection part's init has to stand being run more than once
    // on the same port.
    m_videoSelect->init();
}

// The parts were given a pointer to this port, so they are destroyed here, while the port's
// members still exist. The selection part goes last and outlives both sources.
CInputPortSimulator::~CInputPortSimulator()
{
    m_videoSource.reset();
    m_audioSource.reset();
    m_videoSelect.reset();
}

void CInputPortSimulator::init()
{
    const CSubBoardSimulator* card = getBoard();
    // A port without a card logs slot 0 and board 0, so these zeros need not mean a real card in
    // slot 0.
    spdlog::info("CInputPortSimulator::init slot{} board{} VideoIdx{}", card != nullptr ? card->GetSlot() : 0,
                 card != nullptr ? static_cast<int>(card->GetBoardType()) : 0, GetPortIdxToBoard());
    m_videoSource->Init(GetPortType());
    m_videoSelect->init();
}

// Gives null when the port has no board or its board is not an input card, so the result must be
// checked before use.
CInputBoardSimulator* CInputPortSimulator::getInputBoardSimulator() const
{
    return dynamic_cast<CInputBoardSimulator*>(getBoard());
}

// Sets this side only: pairing two ports takes one call on each, and undoing a pair likewise takes
// a null on each.
void CInputPortSimulator::setMutexPort(CInputPortSimulator* partner)
{
    std::lock_guard lock(m_mutex);
    m_partner = partner;
}

// The lock covers reading the pointer and ends on return. The partner is not owned here, so it
// does not keep that port alive.
CInputPortSimulator* CInputPortSimulator::getMutexPort() const
{
    std::lock_guard lock(m_mutex);
    return m_partner;
}

// Only a two-to-one card can make a port invalid; a port on another kind of card, or on none, is
// valid. The HDBaseT card also has all its ports valid in work modes 0 and 1. In mode 2 its ports,
// like those of other two-to-one cards, are valid only while selected.
bool CInputPortSimulator::getPortValid() const
{
    const auto* card = dynamic_cast<const CPort2Sel1BoardBoardSimulator*>(getBoard());
    if (card == nullptr) {
        return true;
    }
    if (card->GetBoardType() == kHDBaseTInputCard && card->getHDbaseTInWorkMode() <= 1) {
        return true;
    }
    return m_videoSelect->getSelectActiveFlag();
}

// The numbers are port types: 21 and 32 to 35 count as 4K, so 31 and 36 do not.
bool CInputPortSimulator::is4KSignal(EVideoPortType type)
{
    return type == 21 || (type >= 32 && type <= 35);
}

bool CInputPortSimulator::isDLSignal(EVideoPortType type)
{
    return type == kDualLinkType;
}

// HD is whatever the other two tests reject, so exactly one of the three holds for a given type,
// and a new type counts as HD until it is added above. Type 42 gives true here, because this
// overload cannot see the work mode.
bool CInputPortSimulator::isHDSignal(EVideoPortType type)
{
    return !is4KSignal(type) && !isDLSignal(type);
}

// For an HDBaseT port mode 2 means 4K, mode 1 HD and mode 0 dual-link. The three port overloads
// must be kept in step so that these modes each match exactly one of them.
bool CInputPortSimulator::is4KSignal(const tagSBoardPort& port)
{
    if (port.portType != kHDBaseTType) {
        return is4KSignal(port.portType);
    }
    const auto mode = hdbtWorkModeOf(port);
    return mode.has_value() && *mode == 2;
}

bool CInputPortSimulator::isDLSignal(const tagSBoardPort& port)
{
    if (port.portType != kHDBaseTType) {
        return isDLSignal(port.portType);
    }
    const auto mode = hdbtWorkModeOf(port);
    // An HDBaseT port whose card or port cannot be found counts as dual-link, while the 4K and HD
    // tests both give false for it. Each port therefore still lands in a class when the look-up
    // fails.
    return !mode.has_value() || *mode == 0;
}

bool CInputPortSimulator::isHDSignal(const tagSBoardPort& port)
{
    if (port.portType != kHDBaseTType) {
        return isHDSignal(port.portType);
    }
    const auto mode = hdbtWorkModeOf(port);
    return mode.has_value() && *mode == 1;
}

// True only when the value really changed: enabling a disabled port gives true, enabling it again
// gives false. The exchange reads and writes in one step, so of two callers setting the same new
// value at once only one sees the change.
bool CInputPortSimulator::setPortEnable(bool enable)
{
    return m_enable.exchange(enable) != enable;
}

// Writes its sections into `j` by key, replacing those of the same name and leaving other keys
// alone. It always returns true.
bool CInputPortSimulator::paramToJson(json& j)
{
    CVideoSourceStation* station = m_videoSource->getStation();
    tagSStationLogoTextInfo text;
    // The argument's type picks the logo: this call fills the text logo, and the one further down,
    // with a tagSStationLogoPicInfo, fills the picture logo.
    station->GetStationLogoInfo(text);
    const tagSStationLogoTextParam& param = text.textParam;
    json textJson = {{"videoStationLogoEnable", text.isShow},
                     {"videoStationLogoPicFeature", featureToJson(text.picFeature)},
                     {"videoStationLogoDisplay", displayToJson(text.display)},
                     {"videoStationLogoPath", text.thumbnailPathRk},
                     {"videoStationLogoPathToHost", text.thumbnailPathToWeb}};
    textJson["videoStationLogoTextParam"] = {
        {"videoStationLogoFontEffect", param.fontEffect},
        {"videoStationLogoAlign", param.align},
        {"videoStationLogoOpacity", param.stationLogo_Opacity},
        {"videoStationLogoBgOpacity", param.background_Opacity},
        {"videoStationLogoCustomDisplay", param.customDisplay},
        {"videoStationLogoFont", param.font},
        {"videoStationLogoFontSize", param.fontSize},
        {"videoStationLogoFontColor", colorToJson(param.fontColor, "videoStationLogoFontColor")},
        {"videoStationLogoFontBgColor", colorToJson(param.bgColor, "videoStationLogoFontBgColor")},
        {"videoStationLogoCharacterSpacing", param.characterSpacing},
        {"videoStationLogoTextContent", param.textContent}};
    textJson["videoStationLogoScale"] = {{"videoStationLogoScale_x", text.scale.x},
                                         {"videoStationLogoScale_y", text.scale.y},
                                         {"videoStationLogoScale_w", text.scale.w},
                                         {"videoStationLogoScale_h", text.scale.h}};
    tagSStationLogoPicInfo picture;
    station->GetStationLogoInfo(picture);
    // The picture's scale holds only x and y, whereas the text logo's holds w and h too. The
    // loader demands exactly these sets of keys, so a shorter group would be ignored on load.
    const json pictureJson = {
        {"videoStationLogoEnable", picture.isShow},
        {"videoStationLogoPicFeature", featureToJson(picture.picFeature)},
        {"videoStationLogoDisplay", displayToJson(picture.display)},
        {"videoStationLogoPath", picture.thumbnailPathRk},
        {"videoStationLogoPathToHost", picture.thumbnailPathToWeb},
        {"videoStationLogoPicOpacity", picture.picOpacity},
        {"videoStationLogoIsDefault", picture.isDefault},
        {"videoStationLogoFileName", picture.fileName},
        {"videoStationLogoScale",
         {{"videoStationLogoScale_x", picture.scale.x}, {"videoStationLogoScale_y", picture.scale.y}}}};
    j["videoStationLogoInfo"] = {{"videoStationLogoTextInfo", textJson}, {"videoStationLogoPicInfo", pictureJson}};

    const tagSVibVideoColorTemp temp = m_videoSource->getVideoColorTemp();
    // Temperature and adjustment come from two getters but share one flat object; the loader sends
    // the temperature back as a struct and the adjustment values one by one.
    const tagSVibVideoColorAdjust adjust = m_videoSource->getVideoColorAdjust();
    j["videoBrightColor"] = {{"videoBC_bright", m_videoSource->getVideoBright()},
                             {"videoBC_flag", temp.flag},
                             {"videoBC_colorTemp", temp.colorTemp},
                             {"videoBC_r", temp.r},
                             {"videoBC_g", temp.g},
                             {"videoBC_b", temp.b},
                             {"videoBC_hue", adjust.hue},
                             {"videoBC_saturation", adjust.saturation},
                             {"videoBC_brightCompensation", adjust.brightCompensation},
                             {"videoBC_contrast", adjust.contrast}};
    const tagSVibVideoBalance balance = m_videoSource->getVideoBlance();
    j["videoControl"] = {{"videoControl_lowDelay", m_videoSource->getVideoLowDelay()},
                         {"videoControl_grayExtend", m_videoSource->getVideoGrayRangeExtend()},
                         {"videoControl_balanceBst", balance.bst},
                         {"videoControl_balanceDe", balance.de},
                         {"videoControl_balanceCov", balance.cov}};
    const tagSVibVideoEDID edid = m_videoSource->getVideoEDID();
    // The bytes become a JSON array of numbers, one for each byte of the structure's data, which
    // is the array form the loader reads.
    j["videoEDID"] = {{"videoEDID_freq", edid.freq},
                      {"videoEDID_width", edid.width},
                      {"videoEDID_height", edid.height},
                      {"videoEDID_flag", edid.flag},
                      {"videoEDID_data", std::vector<uint8_t>(std::begin(edid.data), std::end(edid.data))}};
    // Starting from an explicit array saves a port without clips as [] and not as null, which the
    // loader's is_array test would not accept as a list.
    json clips = json::array();
    for (const SVibVideoMultiClip& clip : m_videoSource->getClipObj()->GetVideoMultiClips()) {
        clips.push_back({{"MCID", clip.id},
                         {"MCName", clip.name},
                         {"MCEnable", clip.enable},
                         {"MCX", clip.x},
                         {"MCY", clip.y},
                         {"MCWidth", clip.width},
                         {"MCHeight", clip.height},
                         {"MCXPrecent", clip.xPercent},
                         {"MCYPrecent", clip.yPercent},
                         {"MCWidthPrecent", clip.widthPercent},
                         {"MCHeightPrecent", clip.heightPercent}});
    }
    j["videoMultiClip"] = {{"videoAutoMCVector", clips}};

    const std::string name = m_videoSource->GetVideoName();
    const uint16_t depth = m_videoSource->getVideoColorDepth();
    j["videoType"] = static_cast<int>(GetPortType());
    j["videoname"] = {{"videoName_name", name}};
    j["videoIdx"] = GetPortIdxToBoard();
    // The depth packs two values in 16 bits, the high byte for colorDepth and the low byte for
    // colorDepthMode: 0x0A01 is saved as 10 and 1. The loader passes the two back to the source
    // separately.
    j["colorDepth"] = depth >> 8;
    j["colorDepthMode"] = depth & 0xFF;
    // The selection part gets the same top-level object last, so its keys must differ from those
    // above or they would replace them.
    m_videoSelect->prarmToJson(j);

    const CSubBoardSimulator* card = getBoard();
    spdlog::info("CInputPortSimulator::toJson() slot{} board{} idx{} {} {}", card != nullptr ? card->GetSlot() : 0,
                 card != nullptr ? static_cast<int>(card->GetBoardType()) : 0, GetPortIdxToBoard(), name,
                 CCharConvert::GbkToUtf8(name));
    return true;
}

// Applies a saved port section by section. A section that is missing or is not an object is
// skipped and the port keeps its current values there, but inside a section that is present a
// missing key generally ends in a default, not in the current value. It always returns true, even
// for input that is not an object, so the result does not tell whether anything was loaded.
bool CInputPortSimulator::loadParamFromJson(const json& j)
{
    if (!j.is_object()) {
        return true;
    }
    const CSubBoardSimulator* card = getBoard();
    const uint16_t slot = card != nullptr ? card->GetSlot() : 0;

    uint8_t depth = 0;
    uint8_t depthMode = 0;
    if (take(j, "colorDepth", depth)) {
        spdlog::info("tarvik CInputPortSimulator::loadParamFromJson slot{} flag{}", slot, depth);
    }
    if (take(j, "colorDepthMode", depthMode)) {
        spdlog::info("tarvik CInputPortSimulator::loadParamFromJson slot{} colorDepthMode{}", slot, depthMode);
    }
    // Runs even when the file has neither key, in which case the source gets zero for both; unlike
    // the sections below, the colour depth is not left as it was.
    m_videoSource->SetVibVideoColorDepth(depth, depthMode);

    if (const auto found = j.find("videoname"); found != j.end() && found->is_object()) {
        std::string name;
        if (takeText(*found, "videoName_name", name)) {
            spdlog::info("vibVideoName.name.FromStdStr {}", name);
        }
        // Called even when takeText finds no usable text, so a videoname object without a name
        // still replaces the current name, while a file without that object keeps it.
        m_videoSource->setVideoName(name);
    }

    if (const json* logos = child(j, "videoStationLogoInfo")) {
        CVideoSourceStation* station = m_videoSource->getStation();
        if (const json* t = child(*logos, "videoStationLogoTextInfo")) {
            // Starts from a fresh structure and not from the station's current info, so the saved
            // text logo replaces the present one as a whole.
            tagSStationLogoTextInfo text;
            placementFromJson(*t, text);
            takeText(*t, "videoStationLogoPath", text.thumbnailPathRk);
            takeText(*t, "videoStationLogoPathToHost", text.thumbnailPathToWeb);
            tagSStationLogoTextParam& param = text.textParam;
            if (const json* p = child(*t, "videoStationLogoTextParam")) {
                take(*p, "videoStationLogoFontEffect", param.fontEffect);
                take(*p, "videoStationLogoAlign", param.align);
                take(*p, "videoStationLogoOpacity", param.stationLogo_Opacity);
                take(*p, "videoStationLogoBgOpacity", param.background_Opacity);
                take(*p, "videoStationLogoCustomDisplay", param.customDisplay);
                takeText(*p, "videoStationLogoFont", param.font);
                takeText(*p, "videoStationLogoTextContent", param.textContent);
                take(*p, "videoStationLogoFontSize", param.fontSize);
                take(*p, "videoStationLogoCharacterSpacing", param.characterSpacing);
                if (const json* c = child(*p, "videoStationLogoFontColor")) {
                    colorFromJson(*c, "videoStationLogoFontColor", param.fontColor);
                }
                if (const json* c = child(*p, "videoStationLogoFontBgColor")) {
                    colorFromJson(*c, "videoStationLogoFontBgColor", param.bgColor);
                }
            }
            // The scale reaches the station by its own call and only when all four keys are
            // present; it is not copied into `text`.
            if (const json* s = child(*t, "videoStationLogoScale");
                s != nullptr && hasAll(*s, {"videoStationLogoScale_x", "videoStationLogoScale_y",
                                            "videoStationLogoScale_w", "videoStationLogoScale_h"})) {
                COMMON::tagSStationLogoScaleFactor scale;
                take(*s, "videoStationLogoScale_x", scale.x);
                take(*s, "videoStationLogoScale_y", scale.y);
                take(*s, "videoStationLogoScale_w", scale.w);
                take(*s, "videoStationLogoScale_h", scale.h);
                station->SetStationLogoScaleFactor(StationLogo_Text, scale);
            }
            // The file holds the font size as it was stored, already divided when it was set; a
            // second division would shrink it at every start.
            const uint16_t savedFontSize = param.fontSize;
            // Multiplying beforehand cancels the division: a saved 24 goes in as 2400 and comes
            // out as 24. The product is formed in 32 bits and capped, because 700 times 100 is
            // 70000 and would wrap in 16 bits; it goes in as 65535. With the custom bit set the
            // saved size is passed unchanged.
            if ((param.customDisplay & kCustomFontSize) == 0) {
                param.fontSize = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{savedFontSize} * kFontSizeDivisor,
                                                                          std::numeric_limits<uint16_t>::max()));
            }
            // The info is stored before the copy because copyLogoPicture asks the station for its
            // paths. A failed copy is only logged; the logo settings stay and the load goes on.
            station->SetStationLogoInfo(text);
            if (!copyLogoPicture(*station, StationLogo_Text, text.thumbnailPathRk, text.thumbnailPathToWeb)) {
                spdlog::error("tarvik loadParamFromJson CopyFile failed {} to {},", text.thumbnailPathRk,
                              text.thumbnailPathToWeb);
            }
        }
        if (const json* t = child(*logos, "videoStationLogoPicInfo")) {
            tagSStationLogoPicInfo picture;
            placementFromJson(*t, picture);
            takeText(*t, "videoStationLogoPath", picture.thumbnailPathRk);
            if (takeText(*t, "videoStationLogoPathToHost", picture.thumbnailPathToWeb)) {
                spdlog::info("tarvik loadFromJson stationLogoPicInfo.thumbnailPathToWeb {},",
                             picture.thumbnailPathToWeb);
            }
            takeText(*t, "videoStationLogoFileName", picture.fileName);
            take(*t, "videoStationLogoPicOpacity", picture.picOpacity);
            take(*t, "videoStationLogoIsDefault", picture.isDefault);
            // Only x and y are required here, matching what is saved for a picture, so w and h of
            // the scale factor keep the defaults of the structure.
            if (const json* s = child(*t, "videoStationLogoScale");
                s != nullptr && hasAll(*s, {"videoStationLogoScale_x", "videoStationLogoScale_y"})) {
                COMMON::tagSStationLogoScaleFactor scale;
                take(*s, "videoStationLogoScale_x", scale.x);
                take(*s, "videoStationLogoScale_y", scale.y);
                station->SetStationLogoScaleFactor(StationLogo_Picture, scale);
            }
            // As with the text logo, this comes before the copy, which takes its paths from the
            // station.
            station->SetStationLogoInfo(picture);
            if (!copyLogoPicture(*station, StationLogo_Picture, picture.thumbnailPathRk, picture.thumbnailPathToWeb)) {
                spdlog::error("tarvik {} CopyFile faild line: {} to {}", __LINE__, picture.thumbnailPathRk,
                              picture.thumbnailPathToWeb);
            }
        }
    }

    if (const json* bc = child(j, "videoBrightColor")) {
        // Within this section a missing key falls back to 0, so a partial section resets the
        // values it does not name. Only a file without the whole section leaves the colour
        // settings untouched.
        m_videoSource->setVideoBright(numberOr<uint16_t>(*bc, "videoBC_bright", 0));
        tagSVibVideoColorTemp temp;
        temp.flag = numberOr<uint8_t>(*bc, "videoBC_flag", 0);
        temp.colorTemp = numberOr<uint16_t>(*bc, "videoBC_colorTemp", 0);
        temp.r = numberOr<uint16_t>(*bc, "videoBC_r", 0);
        temp.g = numberOr<uint16_t>(*bc, "videoBC_g", 0);
        temp.b = numberOr<uint16_t>(*bc, "videoBC_b", 0);
        m_videoSource->setVideoColorTemp(temp);
        m_videoSource->SetVideoConstrast(numberOr<uint16_t>(*bc, "videoBC_contrast", 0));
        // Written from 32 bits, read as 16.
        m_videoSource->SetVideoHue(numberOr<int16_t>(*bc, "videoBC_hue", 0));
        m_videoSource->SetVideoSaturation(numberOr<uint16_t>(*bc, "videoBC_saturation", 0));
        m_videoSource->SetVideoBrightCompensation(numberOr<int16_t>(*bc, "videoBC_brightCompensation", 0));
    }

    if (const json* control = child(j, "videoControl")) {
        m_videoSource->setVideoLowDelay(numberOr<uint8_t>(*control, "videoControl_lowDelay", 0));
        m_videoSource->setVideoGrayRangeExtend(numberOr<uint8_t>(*control, "videoControl_grayExtend", 0));
        // The three values are matched by position, not by name, so they must stay in the field
        // order of the structure.
        m_videoSource->SetVideoBalance({numberOr<uint8_t>(*control, "videoControl_balanceBst", 0),
                                        numberOr<uint8_t>(*control, "videoControl_balanceDe", 0),
                                        numberOr<uint8_t>(*control, "videoControl_balanceCov", 0)});
    }

    if (const json* e = child(j, "videoEDID")) {
        // The structure is new, so fields the file does not give are set to its defaults and not
        // to the port's current EDID values.
        tagSVibVideoEDID edid;
        take(*e, "videoEDID_freq", edid.freq);
        take(*e, "videoEDID_width", edid.width);
        take(*e, "videoEDID_height", edid.height);
        take(*e, "videoEDID_flag", edid.flag);
        if (const auto data = e->find("videoEDID_data"); data != e->end()) {
            if (data->is_array()) {
                // A 300-entry array is cut to its first 256 entries, which keeps the writes inside
                // the buffer. One with 128 entries fills the first half and leaves the rest as the
                // new structure has it.
                const std::size_t n = std::min(data->size(), kEdidBytes);
                for (std::size_t i = 0; i < n; ++i) {
                    edid.data[i] = portjson::byteOf((*data)[i]);
                }
            } else if (data->is_string()) {
                Cutils::StringToByteGroup(edid.data, kEdidBytes, data->get<std::string>());
            }
        }
        m_videoSource->setVideoEDID(edid);
    }

    if (const json* clips = child(j, "videoMultiClip")) {
        CVideoSourceClip* clipObj = m_videoSource->getClipObj();
        // The old clips go as soon as the section exists, before its list is looked at. A section
        // with an empty or unusable list therefore leaves the port without clips, while a file
        // without the section keeps them. Clearing first also means that the limit below counts
        // only clips from this file.
        clipObj->ClearVibVideoMultiClip();
        if (const auto list = clips->find("videoAutoMCVector"); list != clips->end() && list->is_array()) {
            // A file may hold more clips than a port can: the answers count them in one byte and
            // the FPGA has room for nine, so the clips past what the port holds are left out.
            std::size_t dropped = 0;
            for (const json& element : *list) {
                // Entries that are not objects are passed over without being counted, so the
                // warning below covers only clips left out for lack of room.
                if (!element.is_object()) {
                    continue;
                }
                SVibVideoMultiClip clip;
                take(element, "MCID", clip.id);
                if (takeText(element, "MCName", clip.name)) {
                    spdlog::info("tarvik videoMultiClip.name {}", clip.name);
                }
                take(element, "MCEnable", clip.enable);
                take(element, "MCX", clip.x);
                take(element, "MCY", clip.y);
                if (take(element, "MCWidth", clip.width)) {
                    spdlog::info("tarvik Clip videoMultiClip.width {}", clip.width);
                }
                take(element, "MCHeight", clip.height);
                take(element, "MCXPrecent", clip.xPercent);
                take(element, "MCYPrecent", clip.yPercent);
                take(element, "MCWidthPrecent", clip.widthPercent);
                take(element, "MCHeightPrecent", clip.heightPercent);
                // Fetched anew for each entry because the previous pass may have added a clip; a
                // list taken once before the loop would let the count run past the limit.
                const std::vector<SVibVideoMultiClip> held = clipObj->GetVideoMultiClips();
                const bool known = std::any_of(held.begin(), held.end(),
                                               [&clip](const SVibVideoMultiClip& c) { return c.id == clip.id; });
                // Only a new id is held to the limit. When the port is full, an entry repeating a
                // held id still goes to AddVibVideoMultiClip, while one with an unknown id is
                // dropped and the loop goes on, since a later entry may repeat a held id.
                if (!known && held.size() >= CVideoSourceClip::kMaxClips) {
                    ++dropped;
                    continue;
                }
                clipObj->AddVibVideoMultiClip(clip);
            }
            // One warning after the loop gives the total, so a file with many surplus clips does
            // not fill the log.
            if (dropped != 0) {
                spdlog::warn("CInputPortSimulator slot{} port{}: {} saved clips past the {} a port holds are dropped",
                             slot, GetPortIdxToBoard(), dropped, CVideoSourceClip::kMaxClips);
            }
        }
    }

    // The selection part reads from the whole port object, not from a section, just as it was
    // handed the whole object when saving.
    m_videoSelect->loadParamFormJson(j);
    return true;
}
