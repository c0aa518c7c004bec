/*
 * Keeps the text logo and the picture logo of one source, together with the state of the logo work
 * and the path of the current preview, all under one lock. Storing a shown logo through
 * SetStationLogoInfo switches the other one off, and reading a shown one does the same. Font and
 * file names are checked when they are stored, thumbnail paths when they are handed out. That path
 * check runs on copies after the lock is released, against a folder built from the card and port
 * of the source.
 */
#include "module/subBoard/IO/input/videoSource/CVideoSourceStation.h"

#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "platform/CPlatformPaths.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {
constexpr const char* kDefaultFont = "SourceHanSansCN-Regular.otf";
constexpr uint16_t kDefaultFontSize = 80;
constexpr uint16_t kDefaultTextWidth = 256;
constexpr uint16_t kDefaultTextHeight = 64;
// Bits of customDisplay. The font size bit decides in SetStationLogoInfo whether a size is taken
// directly or divided by 100.
constexpr uint8_t kCustomCanvasWidth = 0x01;
constexpr uint8_t kCustomFontSize = 0x02;
constexpr uint16_t kFontSizeDivisor = 100;
constexpr uint8_t kTextBitWidthMark = 8;
constexpr float kScaleTolerance = 1e-5F;
constexpr const char* kWebStationLogoRoot = "/data/local/masterControl/stationLogo";

// 0.5 and 0.500005 count as equal, 0.5 and 0.5001 do not. NaN is equal to nothing, so it always
// counts as a change.
bool sameFactor(float a, float b)
{
    return std::fabs(a - b) <= kScaleTolerance;
}

// Both ends are included: a side of 1 or of `most` passes, 0 does not.
bool displayDrawable(const tagSStationLogoDisplay& d, uint16_t most)
{
    return d.w >= 1 && d.w <= most && d.h >= 1 && d.h <= most;
}

tagSStationLogoTextInfo defaultText()
{
    tagSStationLogoTextInfo text;
    text.display.w = kDefaultTextWidth;
    text.display.h = kDefaultTextHeight;
    text.textParam.font = kDefaultFont;
    text.textParam.fontSize = kDefaultFontSize;
    text.textParam.fontColor = {8, 0, 255, 255, 255};
    text.textParam.bgColor = {8, 0, 0, 0, 0};
    // Both bits are set, giving 0x03. Without the font size bit, sending this record back through
    // SetStationLogoInfo would turn the size 80 into 80 / 100 = 0.
    text.textParam.customDisplay = kCustomCanvasWidth | kCustomFontSize;
    text.textParam.align = 1;
    return text;
}
}  // namespace

CVideoSourceStation::CVideoSourceStation(CVideoSource* source) : m_source(source)
{
    Init();
}

// Resetting the status to idle lets TryStartStationLogoWork succeed again. The preview path is
// kept, so ReplaceStationLogoPreview still returns it afterwards.
void CVideoSourceStation::Init()
{
    std::lock_guard lock(m_mutex);
    m_text = defaultText();
    m_pic = tagSStationLogoPicInfo{};
    m_status = StationLogoStatus_Idle;
}

// An empty name passes and stands for no name. "logo.png" passes too, while "a/logo.png" and ".."
// do not, as they would lead to another folder once joined to a path.
bool CVideoSourceStation::isOnePathComponent(const std::string& name)
{
    if (name.empty()) {
        return true;
    }
    if (name == "." || name == "..") {
        return false;
    }
    // The length 3 is needed: without it the string would end at the NUL and the NUL itself would
    // not be searched for.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Compares resolved paths, not text: for the folder /a/b, /a/b/c.png lies inside, while
// /a/bc/c.png gives ../bc/c.png and does not, although the strings share a prefix. The folder
// itself gives "." and is not inside either.
bool CVideoSourceStation::liesInside(const std::string& path, const std::string& folder)
{
    if (path.empty() || folder.empty()) {
        return false;
    }
    std::error_code ec;
    // weakly_canonical resolves links and dots but accepts a path whose last parts do not exist
    // yet. An error while resolving counts as outside rather than throwing.
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec || base.empty()) {
        return false;
    }
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) {
        return false;
    }
    const fs::path rest = target.lexically_relative(base);
    return !rest.empty() && rest != "." && *rest.begin() != "..";
}

uint8_t CVideoSourceStation::GetStationLogoSwitch(EStationLogoType type) const
{
    std::lock_guard lock(m_mutex);
    // A type other than StationLogo_Text selects the picture, here and in the other methods that
    // take a type.
    return type == StationLogo_Text ? m_text.isShow : m_pic.isShow;
}

// Changes one switch and leaves the other logo alone, so both can be on until GetStationLogoInfo
// reads a shown logo and switches the other off.
bool CVideoSourceStation::SetStationLogoSwitch(EStationLogoType type, uint8_t on)
{
    std::lock_guard lock(m_mutex);
    uint8_t& stored = type == StationLogo_Text ? m_text.isShow : m_pic.isShow;
    if (stored == on) {
        return false;
    }
    stored = on;
    return true;
}

bool CVideoSourceStation::SetStationLogoPos(EStationLogoType type, const COMMON::tagSStationLogoDisplayPos& pos)
{
    std::lock_guard lock(m_mutex);
    tagSStationLogoDisplay& d = type == StationLogo_Text ? m_text.display : m_pic.display;
    if (d.x == pos.x && d.y == pos.y) {
        return false;
    }
    d.x = pos.x;
    d.y = pos.y;
    return true;
}

bool CVideoSourceStation::SetStationLogoSize(EStationLogoType type, const COMMON::tagSStationLogoDisplaySize& size)
{
    COMMON::tagSStationLogoDisplaySize wanted = size;
    // The limit is applied before the comparison, so repeating the same oversized request reports
    // no change. A picture size is stored unlimited, but GetStationLogoInfo returns false for one
    // above kMaxTextDisplay.
    if (type == StationLogo_Text) {
        wanted.w = std::min(wanted.w, kMaxTextDisplay);
        wanted.h = std::min(wanted.h, kMaxTextDisplay);
    }
    std::lock_guard lock(m_mutex);
    tagSStationLogoDisplay& d = type == StationLogo_Text ? m_text.display : m_pic.display;
    if (d.w == wanted.w && d.h == wanted.h) {
        return false;
    }
    d.w = wanted.w;
    d.h = wanted.h;
    return true;
}

COMMON::tagSStationLogoScaleFactor CVideoSourceStation::GetStationLogoScaleFactor(EStationLogoType type) const
{
    std::lock_guard lock(m_mutex);
    return type == StationLogo_Text ? m_text.scale : m_pic.scale;
}

bool CVideoSourceStation::SetStationLogoScaleFactor(EStationLogoType type,
                                                    const COMMON::tagSStationLogoScaleFactor& factor)
{
    std::lock_guard lock(m_mutex);
    COMMON::tagSStationLogoScaleFactor& stored = type == StationLogo_Text ? m_text.scale : m_pic.scale;
    // The comparison is with the last stored factor, which stays as it was on a refusal, so many
    // tiny steps in one direction are stored once their sum passes the tolerance.
    if (sameFactor(stored.x, factor.x) && sameFactor(stored.y, factor.y) && sameFactor(stored.w, factor.w) &&
        sameFactor(stored.h, factor.h)) {
        return false;
    }
    stored = factor;
    if (type == StationLogo_Picture) {
        spdlog::debug("qmd_logo SetStationLogoScaleFactor type = pic, scale x={},y={}", factor.x, factor.y);
    } else {
        spdlog::debug("qmd_logo SetStationLogoScaleFactor type = text, scale x={},y={},w={},h={}", factor.x, factor.y,
                      factor.w, factor.h);
    }
    return true;
}

bool CVideoSourceStation::SetStationLogoInfo(const tagSStationLogoTextInfo& info)
{
    tagSStationLogoTextParam param = info.textParam;
    param.characterSpacing = std::min(param.characterSpacing, kMaxCharacterSpacing);
    // With the bit set, a size up to kMaxDirectFontSize is used as it is and a larger one is read
    // as hundredths. Without it the size is always in hundredths: 8000 becomes 80, and anything
    // below 100 becomes 0.
    if ((param.customDisplay & kCustomFontSize) != 0) {
        if (param.fontSize > kMaxDirectFontSize) {
            spdlog::warn("qmd_logo fontSize error...");
            param.fontSize = static_cast<uint16_t>(param.fontSize / kFontSizeDivisor);
        }
    } else {
        param.fontSize = static_cast<uint16_t>(param.fontSize / kFontSizeDivisor);
    }
    // A refused font does not refuse the record: the rest is stored, and the former font is put
    // back below, under the lock that guards it.
    const bool fontRefused = !isOnePathComponent(param.font);
    if (fontRefused) {
        spdlog::warn("CVideoSourceStation font name refused, not one path component: {}", param.font);
    }

    std::lock_guard lock(m_mutex);
    m_text.isShow = info.isShow;
    // Only switching on touches the other logo; a hidden text leaves the picture's switch as it
    // is.
    if (info.isShow != 0) {
        m_pic.isShow = 0;
    }
    // Fields are copied one by one because not all are taken over: the scale factors stay as
    // SetStationLogoScaleFactor left them, and the bit width mark is always 8.
    m_text.picFeature = info.picFeature;
    std::copy(std::begin(info.carried), std::end(info.carried), std::begin(m_text.carried));
    m_text.display = info.display;
    m_text.display.w = std::min(m_text.display.w, kMaxTextDisplay);
    m_text.display.h = std::min(m_text.display.h, kMaxTextDisplay);
    if (fontRefused) {
        param.font = m_text.textParam.font;
    }
    m_text.textParam = param;
    m_text.thumbnailPathRk = info.thumbnailPathRk;
    m_text.thumbnailPathToWeb = info.thumbnailPathToWeb;
    m_text.fileName = info.fileName;
    m_text.bitWidthMark = kTextBitWidthMark;
    m_text.maxCanvasWidth = info.maxCanvasWidth;
    m_text.maxCanvasHeight = info.maxCanvasHeight;
    return true;
}

bool CVideoSourceStation::GetStationLogoInfo(tagSStationLogoTextInfo& info)
{
    {
        std::lock_guard lock(m_mutex);
        // This getter also writes: a shown text switches the picture off, so a later read of the
        // picture sees it hidden.
        if (m_text.isShow != 0) {
            m_pic.isShow = 0;
        }
        info = m_text;
    }
    // Works on the copy, without the lock, since it asks the source for its port and looks at the
    // file system.
    sanitize(info.thumbnailPathRk, info.thumbnailPathToWeb);
    // `info` is filled even when the result is false, which means a side outside 1 to
    // kMaxTextDisplay or text parameters that are all at their record defaults.
    return displayDrawable(info.display, kMaxTextDisplay) && !(info.textParam == tagSStationLogoTextParam{});
}

bool CVideoSourceStation::SetStationLogoInfo(const tagSStationLogoPicInfo& info)
{
    // A refused file name keeps the stored one, while all the other fields below are still taken
    // over and the result is still true.
    const bool nameRefused = !isOnePathComponent(info.fileName);
    if (nameRefused) {
        spdlog::warn("CVideoSourceStation picture file name refused, not one path component: {}", info.fileName);
    }
    std::lock_guard lock(m_mutex);
    m_pic.isShow = info.isShow;
    if (info.isShow != 0) {
        m_text.isShow = 0;
    }
    m_pic.picFeature = info.picFeature;
    std::copy(std::begin(info.carried), std::end(info.carried), std::begin(m_pic.carried));
    m_pic.display = info.display;
    m_pic.picOpacity = info.picOpacity;
    m_pic.isDefault = info.isDefault;
    m_pic.thumbnailPathToWeb = info.thumbnailPathToWeb;
    m_pic.thumbnailPathRk = info.thumbnailPathRk;
    m_pic.path = info.path;
    if (!nameRefused) {
        m_pic.fileName = info.fileName;
    }
    return true;
}

bool CVideoSourceStation::GetStationLogoInfo(tagSStationLogoPicInfo& info)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pic.isShow != 0) {
            m_text.isShow = 0;
        }
        info = m_pic;
    }
    sanitize(info.thumbnailPathRk, info.thumbnailPathToWeb);
    if (!displayDrawable(info.display, kMaxTextDisplay)) {
        spdlog::debug("qmd_logo StationLogoPicInfo displaySize error");
        return false;
    }
    // sanitize empties a path outside its folder, so a picture with such a thumbnail ends here as
    // well as one that has none.
    if (info.thumbnailPathRk.empty() || info.thumbnailPathToWeb.empty()) {
        spdlog::debug("qmd_logo StationLogoPicInfo thumbnailPathRk or thumbnailPathToWeb is null");
        return false;
    }
    return true;
}

bool CVideoSourceStation::SetStationLogoTextParam(const tagSStationLogoTextParam& param)
{
    tagSStationLogoTextParam wanted = param;
    std::lock_guard lock(m_mutex);
    // Checked under the lock because the replacement is the stored font. It is put in before the
    // comparison, so a request that differs only by a refused font returns false. Font size and
    // spacing are stored as given, without the conversion of SetStationLogoInfo.
    if (!isOnePathComponent(wanted.font)) {
        spdlog::warn("CVideoSourceStation font name refused, not one path component: {}", wanted.font);
        wanted.font = m_text.textParam.font;
    }
    if (wanted == m_text.textParam) {
        return false;
    }
    m_text.textParam = wanted;
    return true;
}

bool CVideoSourceStation::SetStationLogoPicOpacity(uint8_t opacity)
{
    std::lock_guard lock(m_mutex);
    if (m_pic.picOpacity == opacity) {
        return false;
    }
    m_pic.picOpacity = opacity;
    return true;
}

// Test and set happen under one lock, so of two callers only one gets true. Whoever gets it has to
// set another status at the end, or later starts are refused until Init.
bool CVideoSourceStation::TryStartStationLogoWork()
{
    std::lock_guard lock(m_mutex);
    if (m_status == StationLogoStatus_Running) {
        return false;
    }
    m_status = StationLogoStatus_Running;
    return true;
}

// Both paths change under one lock, so GetStationLogoInfo does not return one old and one new
// path.
void CVideoSourceStation::SetStationLogoTextThumbnail(const std::string& pathRk, const std::string& pathToWeb)
{
    std::lock_guard lock(m_mutex);
    m_text.thumbnailPathRk = pathRk;
    m_text.thumbnailPathToWeb = pathToWeb;
}

bool CVideoSourceStation::SetStationLogoStatus(EStationLogoStatus status)
{
    std::lock_guard lock(m_mutex);
    if (m_status == status) {
        return false;
    }
    m_status = status;
    return true;
}

EStationLogoStatus CVideoSourceStation::GetStationLogoStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

// The swap is one step: each former path goes to one caller only, even when two replace the
// preview at once. The first call returns an empty string.
std::string CVideoSourceStation::ReplaceStationLogoPreview(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_preview, path);
}

uint8_t CVideoSourceStation::GetStationLogoBitWidthMark() const
{
    std::lock_guard lock(m_mutex);
    return m_text.bitWidthMark;
}

// The path is copied under the lock and checked after it, as the check reads the file system.
std::string CVideoSourceStation::GetStationLogoThumbnailPath(EStationLogoType type) const
{
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        path = type == StationLogo_Text ? m_text.thumbnailPathRk : m_pic.thumbnailPathRk;
    }
    return handedOut(path, stationFolder(), "device");
}

std::string CVideoSourceStation::GetStationLogoThumbnailPathToWeb(EStationLogoType type) const
{
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        path = type == StationLogo_Text ? m_text.thumbnailPathToWeb : m_pic.thumbnailPathToWeb;
    }
    return handedOut(path, webStationFolder(), "web");
}

void CVideoSourceStation::sanitize(std::string& rk, std::string& web) const
{
    rk = handedOut(rk, stationFolder(), "device");
    web = handedOut(web, webStationFolder(), "web");
}

std::string CVideoSourceStation::handedOut(const std::string& path, const std::string& folder, const char* what)
{
    // An empty path just means that none is set, so it passes without a warning. A path that is
    // set while the folder is empty, as without a card, is withheld.
    if (path.empty()) {
        return path;
    }
    if (!liesInside(path, folder)) {
        spdlog::warn("CVideoSourceStation {} thumbnail path {} lies outside {}, not handed out", what, path, folder);
        return {};
    }
    return path;
}

std::string CVideoSourceStation::stationFolder() const
{
    CInputPortSimulator* port = m_source != nullptr ? m_source->getInputPortSimulator() : nullptr;
    CInputBoardSimulator* card = port != nullptr ? port->getInputBoardSimulator() : nullptr;
    // This also covers a missing port, as the card is then null; `port` can be used below.
    if (card == nullptr || card->getStorePath().empty()) {
        return {};
    }
    // No separator is added, so the store path has to end with one: "/x/" and port 2 give
    // "/x/AllParam/station/videoIdx2".
    return card->getStorePath() + "AllParam/station/videoIdx" + std::to_string(port->GetPortIdxToBoard());
}

std::string CVideoSourceStation::webStationFolder() const
{
    CInputPortSimulator* port = m_source != nullptr ? m_source->getInputPortSimulator() : nullptr;
    CInputBoardSimulator* card = port != nullptr ? port->getInputBoardSimulator() : nullptr;
    if (card == nullptr) {
        return {};
    }
    // Slot 3, board type 5 and port 2 give the root followed by "/slot3board5/station/videoIdx2".
    return CPlatformPaths::rootPath(kWebStationLogoRoot) + "/slot" + std::to_string(card->GetSlot()) + "board" +
           std::to_string(static_cast<int>(card->GetBoardType())) + "/station/videoIdx" +
           std::to_string(port->GetPortIdxToBoard());
}

// The number of the type names a subfolder, which the thumbnail check against the parent folder
// accepts for both logos. An empty folder stays empty; adding the type to it would give a path at
// the file system root.
std::string CVideoSourceStation::getStationParamDir(EStationLogoType type) const
{
    const std::string folder = stationFolder();
    return folder.empty() ? folder : folder + "/" + std::to_string(static_cast<int>(type));
}

std::string CVideoSourceStation::getWebStationParamDir(EStationLogoType type) const
{
    const std::string folder = webStationFolder();
    return folder.empty() ? folder : folder + "/" + std::to_string(static_cast<int>(type));
}
