// The text displays' files: the index ogOsdSubtitle.json (and its older form that held the
// displays inline), one file per display, and the web thumbnails refilled on every load.
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

namespace {

using nlohmann::json;

// A present, non-null value under `key`.
const json* section(const json& object, const char* key)
{
    // Lets callers pass a value of any JSON type, such as an array element that is a bare number;
    // it then reads as an object with no keys. The pointer returned points into `object` and lives
    // no longer than it does.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found != object.end() && !found->is_null() ? &*found : nullptr;
}

// A JSON number into an integer field (its low bits; a floating one truncated toward zero). Any
// other type keeps the field's value: a mistyped key must not cost the rest of the display.
template <class Field>
void takeNumber(const json& object, const char* key, Field& field)
{
    const json* value = section(object, key);
    if (value == nullptr || !value->is_number()) {
        return;
    }
    // A float goes through int64_t first because converting a negative double directly to an
    // unsigned field is undefined. So -1.5 becomes -1 and then 255 in a uint8_t, while the integer
    // 300 becomes 44.
    if (value->is_number_float()) {
        field = static_cast<Field>(static_cast<int64_t>(value->get<double>()));
    } else if (value->is_number_unsigned()) {
        field = static_cast<Field>(value->get<uint64_t>());
    } else {
        field = static_cast<Field>(value->get<int64_t>());
    }
}

void takeText(const json& object, const char* key, std::string& field)
{
    if (const json* value = section(object, key); value != nullptr && value->is_string()) {
        field = value->get<std::string>();
    }
}

json colorToJson(const tagSOGOsdColor& color)
{
    return json{{"bitWidth", color.bitWidth}, {"flag", color.flag}, {"r", color.r}, {"g", color.g}, {"b", color.b}};
}

void colorFromJson(const json& object, tagSOGOsdColor& color)
{
    takeNumber(object, "bitWidth", color.bitWidth);
    takeNumber(object, "flag", color.flag);
    takeNumber(object, "r", color.r);
    takeNumber(object, "g", color.g);
    takeNumber(object, "b", color.b);
}

// Whether `path` lies, canonically, inside `folder`: a thumbnail path read from a file must not
// send the copy anywhere else.
bool liesInside(const std::string& path, const std::string& folder)
{
    if (path.empty() || folder.empty()) {
        return false;
    }
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and normalizes the rest,
    // so the target file need not exist yet; loading empties the web folder before it gets here.
    const std::filesystem::path canonicalPath = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return false;
    }
    const std::filesystem::path canonicalFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    // Compared component by component, not as text. With folder /web/og, /web/og/a.png gives a.png
    // and passes, while /web/og2/a.png gives ../og2/a.png and fails, though its text starts with
    // the folder's.
    const std::filesystem::path relative = canonicalPath.lexically_relative(canonicalFolder);
    if (relative.empty() || relative == ".") {
        return false;
    }
    return *relative.begin() != "..";
}

}  // namespace

// The keys must match those in parseOsdInfoFromJson(): a key renamed on one side raises no error,
// the field just comes back with its default. dispSelDef and pictureSize are left out, so both are
// zero after a reload.
json COutputGroupOsd::OsdInfoToJson(const tagSOGOsdSubtitleInfo& osd)
{
    const tagSOGOsdAttrInfo& attr = osd.osdAttr;
    const tagSOGOsdTextParam& text = osd.textParam;
    json object;
    object["id"] = attr.id.getValue();
    object["enable"] = attr.enable;
    object["type"] = static_cast<int>(attr.type);
    object["name"] = attr.name;
    object["thumbnailPathToWeb"] = attr.thumbnailPathToWeb;
    object["transparency"] = attr.transparency;
    object["posLock"] = attr.posLock;
    object["display"] = json{
        {"x", attr.display.x}, {"y", attr.display.y}, {"width", attr.display.width}, {"height", attr.display.height}};
    object["scroll"] = json{{"enable", attr.scroll.enable},
                            {"direction", static_cast<int>(attr.scroll.direction)},
                            {"speed", attr.scroll.speed}};
    object["textParam"] = json{
        {"textEffectFlag", text.textEffectFlag},
        {"faceName", text.faceName},
        {"fontSize", text.fontSize},
        {"fontColor", colorToJson(text.fontColor)},
        {"backColor", colorToJson(text.backColor)},
        {"textPictureEffectFlag", text.textPictureEffectFlag},
        {"customPictureSize", json{{"width", text.customPictureSize.width}, {"height", text.customPictureSize.height}}},
        {"spacing", text.spacing},
        {"content", text.content},
    };
    return object;
}

// Starts from a default display and overwrites only what the JSON holds in the right type, so an
// empty object gives id 0 and the defaults, and a font color without its channels stays white.
tagSOGOsdSubtitleInfo COutputGroupOsd::parseOsdInfoFromJson(const json& object)
{
    tagSOGOsdSubtitleInfo osd;
    tagSOGOsdAttrInfo& attr = osd.osdAttr;
    uint8_t id = 0;
    takeNumber(object, "id", id);
    attr.id = SOsdId(id);
    takeNumber(object, "enable", attr.enable);
    takeNumber(object, "type", attr.type);
    takeText(object, "name", attr.name);
    takeText(object, "thumbnailPathToWeb", attr.thumbnailPathToWeb);
    takeNumber(object, "transparency", attr.transparency);
    takeNumber(object, "posLock", attr.posLock);
    if (const json* display = section(object, "display"); display != nullptr) {
        takeNumber(*display, "x", attr.display.x);
        takeNumber(*display, "y", attr.display.y);
        takeNumber(*display, "width", attr.display.width);
        takeNumber(*display, "height", attr.display.height);
    }
    if (const json* scroll = section(object, "scroll"); scroll != nullptr) {
        takeNumber(*scroll, "enable", attr.scroll.enable);
        takeNumber(*scroll, "direction", attr.scroll.direction);
        takeNumber(*scroll, "speed", attr.scroll.speed);
    }
    if (const json* text = section(object, "textParam"); text != nullptr) {
        tagSOGOsdTextParam& param = osd.textParam;
        takeNumber(*text, "textEffectFlag", param.textEffectFlag);
        takeText(*text, "faceName", param.faceName);
        takeNumber(*text, "fontSize", param.fontSize);
        if (const json* color = section(*text, "fontColor"); color != nullptr) {
            colorFromJson(*color, param.fontColor);
        }
        if (const json* color = section(*text, "backColor"); color != nullptr) {
            colorFromJson(*color, param.backColor);
        }
        takeNumber(*text, "textPictureEffectFlag", param.textPictureEffectFlag);
        if (const json* size = section(*text, "customPictureSize"); size != nullptr) {
            takeNumber(*size, "width", param.customPictureSize.width);
            takeNumber(*size, "height", param.customPictureSize.height);
        }
        takeNumber(*text, "spacing", param.spacing);
        takeText(*text, "content", param.content);
    }
    return osd;
}

// Writes the index and, along with it, has each display's own file saved. The order of the ids
// matters, as loading rebuilds the list in the order of the array.
bool COutputGroupOsd::paramToJson(json& object)
{
    // Works on a copy, so no lock on the list is held here while COgOsdSubtitleSave calls
    // getOsdInfo() on this same object.
    const std::vector<tagSOGOsdSubtitleInfo> osds = getOsds();
    // Set even with no displays: section() takes a null or missing key as absent, and loading
    // would then look for the older "og_osd" list instead of accepting an empty one.
    object["og_osd_ids"] = json::array();
    for (const tagSOGOsdSubtitleInfo& osd : osds) {
        object["og_osd_ids"].push_back(osd.osdAttr.id.getValue());
        COgOsdSubtitleSave save(this, osd.osdAttr.id);
        CDualBackupParamStore(&save).saveParam();
    }
    return true;
}

// The result tells only whether the image folder had a thumbnail. A destination outside the web
// folder is logged and still gives true, so in the older file form such a display is kept, just
// without a web copy.
bool COutputGroupOsd::refreshThumbnail(const tagSOGOsdSubtitleInfo& osd)
{
    const std::string imageDir = getStoreOsdImgDir(osd.osdAttr.id);
    if (imageDir.empty() || !CFileHandler::MatchFileNameInFolder(imageDir, "thumb")) {
        return false;
    }
    const std::string& destination = osd.osdAttr.thumbnailPathToWeb;
    spdlog::info("{}: copy dir={}, dest dir={}", "loadParamFromJson", imageDir, destination);
    const std::string webDir = CConfigure().getOsdThumbnailToWebOGDir(getScreenId());
    if (!liesInside(destination, webDir)) {
        spdlog::error("{}: thumbnail path {} is not inside {}, not copied", "loadParamFromJson", destination, webDir);
        return true;
    }
    CFileHandler::CopyFile(imageDir + "/thumb.png", destination);
    return true;
}

bool COutputGroupOsd::loadParamFromJson(const json& object)
{
    CConfigure configure;
    // Has to come before the loops, as refreshThumbnail() copies into this same folder; emptying
    // it later would delete the new copies.
    CFileHandler::ClearFolder(configure.getOsdThumbnailToWebOGDir(getScreenId()));
    spdlog::info("tarvik {}::{}", "COutputGroupOsd", "loadParamFromJson");
    clearOsd();

    std::vector<tagSOGOsdSubtitleInfo> loaded;
    if (const json* ids = section(object, "og_osd_ids"); ids != nullptr && ids->is_array()) {
        spdlog::info("tarvik COutputGroupOsd::loadParamFromJson jsRootSize{}", ids->size());
        for (const json& element : *ids) {
            if (!element.is_number()) {
                continue;
            }
            // Only the low byte counts, as in takeNumber(): 2.0 gives 2, and so does 258.
            const auto id = static_cast<uint8_t>(element.is_number_float() ? static_cast<int64_t>(element.get<double>())
                                                                           : element.get<int64_t>());
            COgOsdSubtitleSave save(this, SOsdId(id));
            const bool read = CDualBackupParamStore(&save).loadParam();
            if (!read || !save.isLoaded()) {
                continue;
            }
            // Kept before the thumbnail is tried: here a missing image costs only a log line,
            // whereas the inline form below drops the display. The id is the one inside the
            // display's file, and refreshThumbnail() finds the images by it.
            loaded.push_back(save.getOsdInfo());
            if (!refreshThumbnail(loaded.back())) {
                spdlog::error("{}: can't find thumbnail path{} ", "loadParamFromJson",
                              getStoreOsdImgDir(loaded.back().osdAttr.id));
            }
        }
        // Stored in one go at the end. Nothing in the loop needs the list, since the save object
        // parses into its own copy and refreshThumbnail() works from its argument.
        setOsds(loaded);
    } else if (const json* inline_ = section(object, "og_osd"); inline_ != nullptr && inline_->is_array()) {
        spdlog::info("tarvik COutputGroupOsd::loadParamFromJson jsRootSize{}", inline_->size());
        for (const json& element : *inline_) {
            tagSOGOsdSubtitleInfo osd = parseOsdInfoFromJson(element);
            if (refreshThumbnail(osd)) {
                loaded.push_back(std::move(osd));
            } else {
                spdlog::error("{}: can't find thumbnail", "loadParamFromJson");
            }
        }
        setOsds(loaded);
    }
    osdValidyAdjustment();
    // Done after the copies, so that the new thumbnails are already in place.
    CFileHandler::ChmodAnyoneRX(configure.getOsdThumbnailToWebRootDir());
    spdlog::debug("LoadOGOsdInfo");
    spdlog::info("tarvik {}::{}", "COutputGroupOsd", "loadParamFromJson");
    return true;
}

COgOsdSubtitleSave::COgOsdSubtitleSave(COutputGroupOsd* owner, SOsdId id) : m_owner(owner), m_id(id)
{
    // Without an owner the store paths stay as the base class left them, and paramToJson() returns
    // false. The owner is only pointed to and has to outlive this object.
    if (owner != nullptr) {
        m_storeDir = owner->getOsdFileDir();
        m_storePath = owner->getOsdParamFilePath(id);
    }
}

bool COgOsdSubtitleSave::paramToJson(json& object)
{
    tagSOGOsdSubtitleInfo osd;
    // The display may have been deleted since its id was listed; `object` is then left untouched.
    if (m_owner == nullptr || !m_owner->getOsdInfo(m_id, osd)) {
        spdlog::error("COgOsdSubtitleSave::paramToJson faild ogId{} osdID{}",
                      m_owner != nullptr ? m_owner->getScreenId().getValue() : 0, m_id.getValue());
        return false;
    }
    object = COutputGroupOsd::OsdInfoToJson(osd);
    return true;
}

// Parses into m_osd only, leaving the owner's list alone. JSON without a single known key still
// counts as loaded; m_loaded tells that this ran at all.
bool COgOsdSubtitleSave::loadParamFromJson(const json& object)
{
    m_osd = COutputGroupOsd::parseOsdInfoFromJson(object);
    m_loaded = true;
    return true;
}
