/*
 * Keeps the list of picture displays of one screen, converts it to and from JSON, and derives the
 * folders in which their image files are stored. One mutex guards the list and the cached image
 * size; readers get copies, and the single-item setters go through change, which runs a small edit
 * under the lock. Loading checks each saved element on its own, restores its web thumbnails and
 * then replaces the list in one step. Folder work and image operations use copies or ids taken
 * beforehand, so the lock is not held during them.
 */
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>

using json = nlohmann::json;

namespace {

// A value of the wrong type in one element of the saved list.
struct SBadElement : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Treats null like a missing key, so the callers keep the field's default in both cases. The
// pointer leads into object and is valid only while that is neither changed nor destroyed.
const json* present(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && !found->is_null() ? &*found : nullptr;
}

// Reads a number into an integer field of the table's width (its low bits); any other type spoils
// the element.
template <class Field>
void readNumber(const json& object, const char* key, Field& field)
{
    const json* value = present(object, key);
    if (value == nullptr) {
        return;
    }
    uint64_t bits = 0;
    if (!IBaseStoreParam::jsonToBits(*value, bits)) {
        throw SBadElement(std::string("key ") + key + " is not a number");
    }
    // The cast keeps the low bits instead of refusing large values: 300 read into a one-byte field
    // becomes 44.
    field = static_cast<Field>(bits);
}

// A missing key leaves the field as it was, while a value of another type throws, so that the
// loader drops this element rather than keeping half of it.
void readText(const json& object, const char* key, std::string& field)
{
    const json* value = present(object, key);
    if (value == nullptr) {
        return;
    }
    if (!value->is_string()) {
        throw SBadElement(std::string("key ") + key + " is not a string");
    }
    field = value->get<std::string>();
}

// A nested object; null or absent gives none, any other type spoils the element.
const json* readObject(const json& object, const char* key)
{
    const json* value = present(object, key);
    if (value != nullptr && !value->is_object()) {
        throw SBadElement(std::string("key ") + key + " is not an object");
    }
    return value;
}

// Starts from a default item and overwrites just the keys that are there, so a list without some
// of the keys still loads. A wrong type in one of the checked keys throws SBadElement, which the
// loader catches per element.
tagSOGOsdPicInfo parseElement(const json& element)
{
    if (!element.is_object()) {
        throw SBadElement("element is not an object");
    }
    tagSOGOsdPicInfo info;
    tagSOGOsdAttrInfo& a = info.osdAttr;
    tagSOGOsdPicParam& p = info.picParam;
    uint8_t id = 0;
    readNumber(element, "osdPic_osdID", id);
    a.id = SOsdId(id);
    readNumber(element, "osdPic_type", a.type);
    readText(element, "osdPic_name", a.name);
    readText(element, "osdPic_thumbnailPath", a.thumbnailPathToWeb);
    readNumber(element, "osdPic_enable", a.enable);
    readNumber(element, "osdPic_posLock", a.posLock);
    readNumber(element, "osdPic_dispSelDef", a.dispSelDef);
    if (const json* display = readObject(element, "osdPic_display"); display != nullptr) {
        readNumber(*display, "osdPic_display_x", a.display.x);
        readNumber(*display, "osdPic_display_y", a.display.y);
        readNumber(*display, "osdPic_display_width", a.display.width);
        readNumber(*display, "osdPic_display_height", a.display.height);
    }
    if (const json* scroll = readObject(element, "osdPic_scroll"); scroll != nullptr) {
        readNumber(*scroll, "osdPic_scroll_enable", a.scroll.enable);
        readNumber(*scroll, "osdPic_scroll_direction", a.scroll.direction);
        readNumber(*scroll, "osdPic_scroll_speed", a.scroll.speed);
    }
    readNumber(element, "osdPic_noTransparency", a.transparency);
    readNumber(element, "osdPic_thumbnail_width", a.pictureSize.width);
    readNumber(element, "osdPic_thumbnail_height", a.pictureSize.height);
    readText(element, "osdPic_srcFile_dir", p.srcFile_dir);
    readText(element, "osdPic_thumbFile_dir", p.thumbFile_dir);
    readText(element, "osdPic_srcThumb_webDir", p.srcThumb_webDir);
    readText(element, "osdPic_srcThumb_webName", p.srcThumb_webName);
    readText(element, "osdPic_tailorThumb_webDir", p.tailorThumb_webDir);
    readText(element, "osdPic_tailorThumb_webName", p.tailorThumb_webName);
    readNumber(element, "osdPic_srcPic_width", p.srcPic.width);
    // The key is spelled this way in elementToJson too. Changing it on one side only would lose
    // the picture height on the next load, and changing both would lose it from files already
    // saved.
    readNumber(element, "osdPic_stcPic_height", p.srcPic.height);
    readNumber(element, "osdPic_tailor_x", p.tailor.x);
    readNumber(element, "osdPic_tailor_y", p.tailor.y);
    readNumber(element, "osdPic_tailor_width", p.tailor.width);
    readNumber(element, "osdPic_tailor_height", p.tailor.height);
    // An older file may hold no name or a number here: the item then simply has no file yet.
    if (const json* name = present(element, "fileName"); name != nullptr && name->is_string()) {
        p.fileName = name->get<std::string>();
    }
    return info;
}

// Mirror of parseElement: a key added here needs its reader there. The thumbnail path is the
// exception, as it is written empty whatever the item holds, so that field is empty again after a
// save and a load.
json elementToJson(const tagSOGOsdPicInfo& info)
{
    const tagSOGOsdAttrInfo& a = info.osdAttr;
    const tagSOGOsdPicParam& p = info.picParam;
    return json{
        {"osdPic_osdID", a.id.getValue()},
        {"osdPic_type", a.type},
        {"osdPic_name", a.name},
        {"osdPic_thumbnailPath", ""},
        {"osdPic_enable", a.enable},
        {"osdPic_posLock", a.posLock},
        {"osdPic_dispSelDef", a.dispSelDef},
        {"osdPic_display",
         {{"osdPic_display_x", a.display.x},
          {"osdPic_display_y", a.display.y},
          {"osdPic_display_width", a.display.width},
          {"osdPic_display_height", a.display.height}}},
        {"osdPic_scroll",
         {{"osdPic_scroll_enable", a.scroll.enable},
          {"osdPic_scroll_direction", a.scroll.direction},
          {"osdPic_scroll_speed", a.scroll.speed}}},
        {"osdPic_noTransparency", a.transparency},
        {"osdPic_thumbnail_width", a.pictureSize.width},
        {"osdPic_thumbnail_height", a.pictureSize.height},
        {"osdPic_srcFile_dir", p.srcFile_dir},
        {"osdPic_thumbFile_dir", p.thumbFile_dir},
        {"osdPic_srcThumb_webDir", p.srcThumb_webDir},
        {"osdPic_srcThumb_webName", p.srcThumb_webName},
        {"osdPic_tailorThumb_webDir", p.tailorThumb_webDir},
        {"osdPic_tailorThumb_webName", p.tailorThumb_webName},
        {"osdPic_srcPic_width", p.srcPic.width},
        {"osdPic_stcPic_height", p.srcPic.height},
        {"osdPic_tailor_x", p.tailor.x},
        {"osdPic_tailor_y", p.tailor.y},
        {"osdPic_tailor_width", p.tailor.width},
        {"osdPic_tailor_height", p.tailor.height},
        {"fileName", p.fileName},
    };
}

// Whether `path` lies, once resolved, inside `root` (also resolved). The saved list is outside
// input: a path in it may only name the folders the program itself writes.
bool insideFolder(const std::string& path, const std::string& root)
{
    // An empty root refuses every path. The loader passes one when the screen has no store folder,
    // and no thumbnail is copied then.
    if (path.empty() || root.empty()) {
        return false;
    }
    std::error_code error;
    // Resolves links and ".." before the comparison, and also works for a folder whose last parts
    // do not exist yet. Without this step "root/../other" would appear to start with root.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) {
        return false;
    }
    const std::filesystem::path base = std::filesystem::weakly_canonical(root, error);
    if (error) {
        return false;
    }
    // Compared part by part, not as text: "/data/pic2" begins with the characters of "/data/pic"
    // but is not inside it. The root itself counts as inside.
    auto b = base.begin();
    auto r = resolved.begin();
    for (; b != base.end(); ++b, ++r) {
        if (r == resolved.end() || *r != *b) {
            return false;
        }
    }
    return true;
}

// A web file name is one path component.
bool plainName(const std::string& name)
{
    // insideFolder checks the folder alone, so a name with a separator, or "..", could still lead
    // out of it after the two are joined. A zero character could cut the name short in a system
    // call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Copies a stored thumbnail back to the web folder named in the saved item. A refusal is logged
// and leaves the item itself in the list.
void copyThumbnail(const std::string& thumbDir, const char* thumbName, const std::string& webDir,
                   const std::string& webName, const std::string& storeRoot, const std::string& webRoot)
{
    // With neither folder nor name there is no web thumbnail to restore, which is no error. If
    // just one of them is empty, the check below refuses the pair and logs it.
    if (webDir.empty() && webName.empty()) {
        return;
    }
    if (!insideFolder(thumbDir, storeRoot) || !insideFolder(webDir, webRoot) || !plainName(webName)) {
        spdlog::error("ogOsdPIc.json: thumbnail path outside the picture folders, not repaired: {} -> {}/{}", thumbDir,
                      webDir, webName);
        return;
    }
    CFileHandler::CreatedFolder(webDir);
    CFileHandler::CopyFile(CFileHandler::CreatePathName(thumbDir, thumbName),
                           CFileHandler::CreatePathName(webDir, webName));
}

}  // namespace

// Without a screen or a save folder both paths stay empty. osdDir then creates nothing, and the
// loader leaves the stored files alone.
COutputGroupOsdPicture::COutputGroupOsdPicture(COutputGroup* screen) : m_screen(screen)
{
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/" + kFileName;
    }
}

bool COutputGroupOsdPicture::paramToJson(json& out)
{
    json list = json::array();
    for (const tagSOGOsdPicInfo& info : getOsds()) {
        list.push_back(elementToJson(info));
    }
    // Other keys of an existing object are kept so that several parts can write into the same one;
    // anything that is not an object is replaced.
    if (!out.is_object()) {
        out = json::object();
    }
    out["osdPic_og"] = std::move(list);
    return true;
}

// Returns false, with the current list untouched, when the key is missing or is not an array.
// Otherwise it returns true even if some or all elements were skipped, and the list then holds
// just the accepted ones.
bool COutputGroupOsdPicture::loadParamFromJson(const json& in)
{
    if (!in.is_object() || !in.contains("osdPic_og")) {
        spdlog::error("");
        return false;
    }
    const json& list = in["osdPic_og"];
    if (!list.is_array()) {
        return false;
    }
    // Must match the folder that osdDir builds. If the two differ, insideFolder refuses the stored
    // thumbnails and none is copied.
    const std::string storeRoot = getStoreDir().empty() ? std::string() : getStoreDir() + "/osd/pic";
    const std::string webRoot = COsdImageEvent::getOsdPicThumbnailToWebRootDirPath();
    std::vector<tagSOGOsdPicInfo> loaded;
    for (std::size_t i = 0; i < list.size(); ++i) {
        tagSOGOsdPicInfo info;
        // Caught inside the loop so that one damaged element costs only itself and the following
        // ones still load.
        try {
            info = parseElement(list[i]);
        } catch (const std::exception& error) {
            spdlog::error("ogOsdPIc.json: picture display {} skipped: {}", i, error.what());
            continue;
        }
        // Shown at every start: a rectangle beyond the canvas would be drawn at every start too.
        if (const tagSOGOsdRect& d = info.osdAttr.display; !displayWithinBounds(d)) {
            const auto [canvasWidth, canvasHeight] = m_screen->getLayerCanvas();
            spdlog::error(
                "ogOsdPIc.json: picture display {} skipped: rectangle {} {} {} x {} outside the {} x {} canvas "
                "or larger than one picture",
                info.osdAttr.id.getValue(), d.x, d.y, d.width, d.height, canvasWidth, canvasHeight);
            continue;
        }
        // Nothing writes the intermediate pictures again: leftovers only take storage.
        if (!getStoreDir().empty()) {
            // The check of the store folder matters here: with an empty one these path getters
            // would return a name directly under the file system root. As a side effect they
            // create the item's source folder.
            CFileHandler::RemoveFile(getOsdPicTailorFilePath(info.osdAttr.id));
            CFileHandler::RemoveFile(getOsdPicZoomFilePath(info.osdAttr.id));
        }
        const tagSOGOsdPicParam& p = info.picParam;
        copyThumbnail(p.thumbFile_dir, kSrcThumbnailName, p.srcThumb_webDir, p.srcThumb_webName, storeRoot, webRoot);
        copyThumbnail(p.thumbFile_dir, kTailorThumbnailName, p.tailorThumb_webDir, p.tailorThumb_webName, storeRoot,
                      webRoot);
        loaded.push_back(std::move(info));
    }
    // The list is swapped in one step after all the file work, so other threads see either the old
    // list or the complete new one. The check that follows takes the lock itself and reads the new
    // list.
    setOsds(loaded);
    osdValidyAdjustment();
    CFileHandler::ChmodAnyoneRX(webRoot);
    return true;
}

// Returns a copy, so the caller can loop over it and call other methods that lock. Later changes
// do not show up in it.
std::vector<tagSOGOsdPicInfo> COutputGroupOsdPicture::getOsds() const
{
    std::unique_lock lock(m_osdsMutex);
    return m_osds;
}

void COutputGroupOsdPicture::setOsds(const std::vector<tagSOGOsdPicInfo>& osds)
{
    std::unique_lock lock(m_osdsMutex);
    m_osds = osds;
}

// Finds the lowest free number: with 0, 1 and 3 in use it returns 2, and -1 once all kMaxOsds
// numbers are taken. The number is not reserved, since the lock ends with the call;
// createOsdPicParamm checks it again and fails if another caller was faster.
int COutputGroupOsdPicture::createNewOsdPicID()
{
    std::unique_lock lock(m_osdsMutex);
    for (int candidate = 0; candidate < kMaxOsds; ++candidate) {
        bool used = false;
        for (const tagSOGOsdPicInfo& info : m_osds) {
            used = used || info.osdAttr.id.getValue() == candidate;
        }
        if (!used) {
            spdlog::info("osdpic id {} is created successlly", candidate);
            return candidate;
        }
    }
    spdlog::warn("osdpic id is full");
    return -1;
}

bool COutputGroupOsdPicture::createOsdPicParamm(SOsdId id, tagSOGOsdPicInfo info)
{
    std::unique_lock lock(m_osdsMutex);
    for (const tagSOGOsdPicInfo& stored : m_osds) {
        if (stored.osdAttr.id == id) {
            spdlog::warn("osdpic id {} is already exist", id.getValue());
            return false;
        }
    }
    // The id argument wins over whatever id the passed record carries, so the entry is stored
    // under the number just checked.
    info.osdAttr.id = id;
    m_osds.push_back(std::move(info));
    spdlog::info("osd pic param create success");
    return true;
}

bool COutputGroupOsdPicture::deleteOsdPicParam(SOsdId id)
{
    std::unique_lock lock(m_osdsMutex);
    for (auto it = m_osds.begin(); it != m_osds.end(); ++it) {
        if (it->osdAttr.id == id) {
            // Returning at once is needed, because erase invalidates the iterator that the loop
            // would advance. Only the list entry goes; the item's files are not touched here.
            m_osds.erase(it);
            spdlog::info("delete osdPic success");
            return true;
        }
    }
    spdlog::warn("delete osdPic warnning, id {} is not exist", id.getValue());
    return false;
}

void COutputGroupOsdPicture::clearOsdPicAllParam()
{
    spdlog::info("clear osdPic all param");
    std::vector<std::pair<SOsdId, bool>> present;
    {
        std::unique_lock lock(m_osdsMutex);
        for (const tagSOGOsdPicInfo& info : m_osds) {
            // The flag notes whether the item was an enabled picture. It has to be taken now,
            // because the entry is gone by the time the operation runs.
            present.emplace_back(info.osdAttr.id, info.osdAttr.type == EOsdType_Picture && info.osdAttr.enable != 0);
        }
        // Emptied under the same lock that took the ids: an item created in between would be
        // neither deleted nor kept.
        m_osds.clear();
    }
    // Nothing was listed, or there is no screen to name in the operation, so no operation is
    // started. The list is empty in either case.
    if (present.empty() || m_screen == nullptr) {
        return;
    }
    auto operation =
        std::make_shared<COsdImageEvent>("", "", deleteAllOsd, SOsdPicRefreshCtrl{}, m_screen->getOutputGroupIdx(),
                                         SOsdId(0), COsdImageEvent::OsdItems{}, 0, tagSInterface{}, nullptr);
    // The operation runs after the list is emptied: hand it the items present at the clear.
    operation->setDeleteAllItems(std::move(present));
    if (CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager(); workers != nullptr) {
        workers->run(operation, EventRunMode_Pool);
    }
}

// On failure info keeps what the caller had in it, so the return value has to be tested first.
bool COutputGroupOsdPicture::getOsdInfo(SOsdId id, tagSOGOsdPicInfo& info) const
{
    std::unique_lock lock(m_osdsMutex);
    for (const tagSOGOsdPicInfo& stored : m_osds) {
        if (stored.osdAttr.id == id) {
            info = stored;
            return true;
        }
    }
    spdlog::warn("osdID {} get osdInfo failed!!!", id.getValue());
    return false;
}

// Finds the item and returns what changeOne returns. False can thus mean either that the id is
// unknown or that nothing changed; setters that must tell these apart set a flag inside the
// callback. The callback runs with the mutex held and must not call a method of this class that
// locks it again.
template <class Change>
bool COutputGroupOsdPicture::change(SOsdId id, Change&& changeOne)
{
    std::unique_lock lock(m_osdsMutex);
    for (tagSOGOsdPicInfo& stored : m_osds) {
        if (stored.osdAttr.id == id) {
            return changeOne(stored);
        }
    }
    return false;
}

namespace {
// Assigns only when the value differs and reports whether it did. Setters built on it therefore
// return false when the same value is set twice.
template <class T>
bool store(T& field, const T& value)
{
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}
}  // namespace

// The whole entry is replaced, its id included, so info has to carry the same id as the argument
// or the item will be listed under another number afterwards.
bool COutputGroupOsdPicture::setOsd(SOsdId id, const tagSOGOsdPicInfo& info)
{
    return change(id, [&](tagSOGOsdPicInfo& stored) {
        if (stored.osdAttr == info.osdAttr && stored.picParam == info.picParam) {
            return false;
        }
        stored = info;
        return true;
    });
}

// The index is a position in the list, not an id. With ids 3 and 7 stored, index 1 gives 7 and
// index 2 fails. Deleting an item moves the later ones down by one.
bool COutputGroupOsdPicture::tranOsdIdxToId(uint8_t index, SOsdId& id) const
{
    std::unique_lock lock(m_osdsMutex);
    if (index >= m_osds.size()) {
        return false;
    }
    id = m_osds[index].osdAttr.id;
    return true;
}

std::set<SOsdId> COutputGroupOsdPicture::getEnabledOsd(uint8_t type) const
{
    std::set<SOsdId> ids;
    std::unique_lock lock(m_osdsMutex);
    for (const tagSOGOsdPicInfo& info : m_osds) {
        if (info.osdAttr.type == type && info.osdAttr.enable != 0) {
            ids.insert(info.osdAttr.id);
        }
    }
    return ids;
}

// Only logs when more than one text or more than one picture is enabled; the items stay as they
// are.
void COutputGroupOsdPicture::osdValidyAdjustment()
{
    const std::size_t text = getEnabledOsd(EOsdType_Text).size();
    const std::size_t image = getEnabledOsd(EOsdType_Picture).size();
    if (text > 1) {
        spdlog::error("{}: enabled osd text size {} exceed limit {}", "osdValidyAdjustment", text, 1);
    }
    if (image > 1) {
        spdlog::error("{}: enabled osd image size {} exceed limit {}", "osdValidyAdjustment", image, 1);
    }
}

void COutputGroupOsdPicture::closeOSDPic()
{
    // The loop runs over a set of ids returned by value, with the lock already released. Looping
    // over m_osds under the lock would block, since enableOsd takes the same mutex.
    for (const SOsdId id : getEnabledOsd(EOsdType_Picture)) {
        enableOsd(id, 0);
    }
}

bool COutputGroupOsdPicture::enableOsd(SOsdId id, int enable)
{
    return change(id, [&](tagSOGOsdPicInfo& s) { return store(s.osdAttr.enable, int32_t(enable)); });
}

bool COutputGroupOsdPicture::setOsdName(SOsdId id, const std::string& name)
{
    return change(id, [&](tagSOGOsdPicInfo& s) { return store(s.osdAttr.name, name); });
}

bool COutputGroupOsdPicture::setOsdDisplayPos(SOsdId id, uint16_t x, uint16_t y)
{
    return change(id, [&](tagSOGOsdPicInfo& s) {
        // Edits a copy of the rectangle so that the size is kept and one comparison covers the
        // whole value. Bounds are not checked here; displayWithinBounds is a separate call.
        tagSOGOsdRect rect = s.osdAttr.display;
        rect.x = x;
        rect.y = y;
        return store(s.osdAttr.display, rect);
    });
}

bool COutputGroupOsdPicture::setOsdDisplaySize(SOsdId id, uint16_t width, uint16_t height)
{
    return change(id, [&](tagSOGOsdPicInfo& s) {
        tagSOGOsdRect rect = s.osdAttr.display;
        rect.width = width;
        rect.height = height;
        return store(s.osdAttr.display, rect);
    });
}

bool COutputGroupOsdPicture::setOsdDisplayQuickArea(SOsdId id, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    // Tells an unknown id, which is logged, from an unchanged rectangle, which is not. change
    // returns false for both.
    bool found = false;
    const bool changed = change(id, [&](tagSOGOsdPicInfo& s) {
        found = true;
        return store(s.osdAttr.display, tagSOGOsdRect{x, y, width, height});
    });
    if (!found) {
        spdlog::error("{} : get osdInfo is nullptr", "setOsdDisplayQuickArea");
    }
    return changed;
}

bool COutputGroupOsdPicture::displayWithinBounds(const tagSOGOsdRect& display) const
{
    // Multiplied in 64 bits because 65535 x 65535 is 4294836225, more than a 32-bit int can hold.
    if (std::int64_t{display.width} * display.height > CRgbaBitmap::kMaxPixels) {
        return false;
    }
    // With no screen there is no canvas to compare with, so the pixel limit alone decides.
    if (m_screen == nullptr) {
        return true;
    }
    const auto [canvasWidth, canvasHeight] = m_screen->getLayerCanvas();
    // The sums are formed in 32 bits: x 65000 plus width 1000 is 66000, where 16 bits would wrap
    // to 464 and pass. Touching the edge is allowed, so x 100 with width 1820 fits a canvas 1920
    // wide.
    return uint32_t(display.x) + display.width <= canvasWidth && uint32_t(display.y) + display.height <= canvasHeight;
}

bool COutputGroupOsdPicture::setOsdScroll(SOsdId id, const tagSOGOsdScroll& scroll)
{
    return change(id, [&](tagSOGOsdPicInfo& s) { return store(s.osdAttr.scroll, scroll); });
}

bool COutputGroupOsdPicture::setOsdPosLock(SOsdId id, uint8_t lock)
{
    return change(id, [&](tagSOGOsdPicInfo& s) { return store(s.osdAttr.posLock, lock); });
}

bool COutputGroupOsdPicture::setOsdTransparency(SOsdId id, uint8_t value)
{
    return change(id, [&](tagSOGOsdPicInfo& s) {
        spdlog::info("osdPic transparency {}", value);
        return store(s.osdAttr.transparency, value);
    });
}

bool COutputGroupOsdPicture::setOsdPictureSize(SOsdId id, uint16_t width, uint16_t height)
{
    bool found = false;
    const bool changed = change(id, [&](tagSOGOsdPicInfo& s) {
        found = true;
        if (store(s.osdAttr.pictureSize, tagSOGOsdSize{width, height})) {
            spdlog::info("set osdPic pictureSize width {} height {}", width, height);
            return true;
        }
        spdlog::info("id {} width{} height{} osdAttr.pictureSize.width{} osdAttr.pictureSize.height{}", id.getValue(),
                     width, height, s.osdAttr.pictureSize.width, s.osdAttr.pictureSize.height);
        return false;
    });
    if (!found) {
        spdlog::warn("set osdPic size failed!!!");
    }
    return changed;
}

bool COutputGroupOsdPicture::setOsdPicTailorSize(SOsdId id, const tagSOGOsdRect& tailor)
{
    return change(id, [&](tagSOGOsdPicInfo& s) { return store(s.picParam.tailor, tailor); });
}

// Returns whether the item exists, not whether the size changed, so setting the same size again
// still gives true. The setters for the folders and the file name below work the same way.
bool COutputGroupOsdPicture::setOrgPicSize(SOsdId id, uint16_t width, uint16_t height)
{
    const bool found = change(id, [&](tagSOGOsdPicInfo& s) {
        s.picParam.srcPic = {width, height};
        return true;
    });
    if (!found) {
        spdlog::error("osdpic setOrgPicSize failed, osdPicInfo is null");
    }
    return found;
}

bool COutputGroupOsdPicture::setOrgPicDir(SOsdId id, const std::string& dir)
{
    const bool found = change(id, [&](tagSOGOsdPicInfo& s) {
        s.picParam.srcFile_dir = dir;
        return true;
    });
    if (!found) {
        spdlog::error("osdpic setOrgPicDir failed, osdPicInfo is null");
    }
    return found;
}

bool COutputGroupOsdPicture::setThumbPicPath(SOsdId id, const std::string& dir)
{
    const bool found = change(id, [&](tagSOGOsdPicInfo& s) {
        s.picParam.thumbFile_dir = dir;
        return true;
    });
    if (!found) {
        spdlog::error("osdpic setThumbPicPath failed, osdPicInfo is null");
    }
    return found;
}

bool COutputGroupOsdPicture::setSrcFileName(SOsdId id, const std::string& name)
{
    return change(id, [&](tagSOGOsdPicInfo& s) {
        s.picParam.fileName = name;
        return true;
    });
}

// Folder and name are set together under one lock, so a reader never gets the folder of one
// picture with the name of another. Both must be given, as half a pair would be refused by
// copyThumbnail at the next load.
bool COutputGroupOsdPicture::setOsdSrcPicThumbnailPath(SOsdId id, const std::string& dir, const std::string& name)
{
    if (dir.empty() || name.empty()) {
        spdlog::error("setOsdSrcPicThumbnailPath param invalid");
        return false;
    }
    return change(id, [&](tagSOGOsdPicInfo& s) {
        s.picParam.srcThumb_webDir = dir;
        s.picParam.srcThumb_webName = name;
        return true;
    });
}

bool COutputGroupOsdPicture::setOsdTailorPicThumbnailPath(SOsdId id, const std::string& dir, const std::string& name)
{
    if (dir.empty() || name.empty()) {
        spdlog::error("setOsdTailorPicThumbnailPath param invalid");
        return false;
    }
    return change(id, [&](tagSOGOsdPicInfo& s) {
        s.picParam.tailorThumb_webDir = dir;
        s.picParam.tailorThumb_webName = name;
        return true;
    });
}

// Id 5 with "/src" gives "osd/pic/id5/src" below the store folder. The folder is created on each
// call, so merely asking for a path of a deleted item brings its folder back.
std::string COutputGroupOsdPicture::osdDir(SOsdId id, const char* leaf) const
{
    if (getStoreDir().empty()) {
        return {};
    }
    std::string dir = getStoreDir() + "/osd/pic/id" + std::to_string(id.getValue()) + leaf;
    CFileHandler::CreatedFolder(dir);
    return dir;
}

std::string COutputGroupOsdPicture::getStoreOsdSrcImgDir(SOsdId id) const
{
    return osdDir(id, "/src");
}

std::string COutputGroupOsdPicture::getOsdPicThumbnailDir(SOsdId id) const
{
    return osdDir(id, "/thumb");
}

// Without a store folder the result is a slash and the file name, not an empty string. Callers
// have to test getStoreDir first, as the loader does; the zoom and thumbnail paths below behave
// alike.
std::string COutputGroupOsdPicture::getOsdPicTailorFilePath(SOsdId id) const
{
    return getStoreOsdSrcImgDir(id) + "/" + kTailorFileName;
}

std::string COutputGroupOsdPicture::getOsdPicZoomFilePath(SOsdId id) const
{
    return getStoreOsdSrcImgDir(id) + "/" + kZoomFileName;
}

std::string COutputGroupOsdPicture::getOsdSrcPicThumbnailFilePath(SOsdId id) const
{
    return getOsdPicThumbnailDir(id) + "/" + kSrcThumbnailName;
}

std::string COutputGroupOsdPicture::getOsdTailorPicThumbnailFilePath(SOsdId id) const
{
    return getOsdPicThumbnailDir(id) + "/" + kTailorThumbnailName;
}

// Empty when the id is unknown or the item has no file yet. The name is copied under the lock,
// which is released before the folder is created, so disk work does not hold up other threads.
std::string COutputGroupOsdPicture::getStoreOsdSrcImgFilePath(SOsdId id) const
{
    std::string name;
    bool found = false;
    {
        std::unique_lock lock(m_osdsMutex);
        for (const tagSOGOsdPicInfo& info : m_osds) {
            if (info.osdAttr.id == id) {
                name = info.picParam.fileName;
                found = true;
                break;
            }
        }
    }
    if (!found || name.empty()) {
        return {};
    }
    return getStoreOsdSrcImgDir(id) + "/" + name;
}

// Adds up the source folders only; thumbnails are not counted. The folders are scanned from a copy
// of the list without the lock, which is taken just to store the sum. Returns whether the total
// differs from the previous one.
bool COutputGroupOsdPicture::updateOsdImageFileSize()
{
    uint64_t sum = 0;
    for (const tagSOGOsdPicInfo& info : getOsds()) {
        const std::string dir = getStoreOsdSrcImgDir(info.osdAttr.id);
        if (!dir.empty()) {
            sum += CFileHandler::CalculateFolderSize(dir);
        }
    }
    std::unique_lock lock(m_osdsMutex);
    return store(m_imageFileSize, sum);
}

uint64_t COutputGroupOsdPicture::getOsdImageFileSize() const
{
    std::shared_lock lock(m_osdsMutex);
    return m_imageFileSize;
}

int64_t COutputGroupOsdPicture::getAllOsdImageFileSize()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    if (screens == nullptr) {
        return 0;
    }
    int64_t sum = 0;
    for (const std::shared_ptr<COutputGroup>& screen : screens->getVectorOutputGroup()) {
        if (screen == nullptr || screen->getOsdPic() == nullptr) {
            continue;
        }
        // getOsdImageFileSize returns the cached number, so the refresh has to come first. Two
        // screens with 300 and 500 bytes of source files give 800.
        screen->getOsdPic()->updateOsdImageFileSize();
        sum += static_cast<int64_t>(screen->getOsdPic()->getOsdImageFileSize());
    }
    return sum;
}
