/*
 * Keeps the list of a screen's background pictures, its current id and its two show flags in step
 * between memory, the JSON settings and the picture folders on disk. Loading resets the object,
 * checks the listed pictures against their files, rebuilds the public thumbnail folder and hands
 * over the result through setImageInfos; saving works from a snapshot. These four members share
 * m_lock: readers take it shared and return copies, writers take it exclusively. Disk work is done
 * outside the lock, and a method holding it must not call another that takes it, because
 * std::shared_mutex is not recursive.
 */
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"

#include "module/og/outputGroup/COutputGroup.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/CMD5.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// 10 * 1024 * 1024 gives 10,485,760 bytes, passed along with each source picture whose digest is
// computed on load.
constexpr std::size_t kMd5Chunk = 10 * 1024 * 1024;

// A key's value as a byte; false for a missing or null value, and for one of another type (logged,
// so a damaged file is seen without stopping the load).
bool readByte(const nlohmann::json& object, const char* key, uint8_t& value)
{
    const auto found = object.find(key);
    // A stored null counts as absent and is not logged, unlike a value of the wrong type.
    if (found == object.end() || found->is_null()) {
        return false;
    }
    if (!IBaseStoreParam::jsonToByte(*found, value)) {
        spdlog::error("ogBackGroudImg.json key {} has a value of the wrong type, taken as missing", key);
        return false;
    }
    return true;
}

uint8_t byteOr(const nlohmann::json& object, const char* key, uint8_t fallback)
{
    uint8_t value = fallback;
    // The fallback is returned by name, so whatever a failed conversion may leave in value does
    // not get through. Example: with fallback 0, an absent image_is_show gives 0 and a stored 1
    // gives 1.
    return readByte(object, key, value) ? value : fallback;
}

// Like readByte, but value is written only on success; on false the caller's string is as it was.
bool readText(const nlohmann::json& object, const char* key, std::string& value)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return false;
    }
    if (!found->is_string()) {
        spdlog::error("ogBackGroudImg.json key {} has a value of the wrong type, taken as missing", key);
        return false;
    }
    value = found->get<std::string>();
    return true;
}

}  // namespace

std::vector<uint16_t> tagSOGBackGroundImageInfo::getBkgIds() const
{
    std::vector<uint16_t> ids;
    ids.reserve(imageInfos.size());
    for (const tagSOGImageInfo& image : imageInfos) {
        ids.push_back(image.id);
    }
    return ids;
}

// The screen is held as a plain pointer that this class does not delete. It must outlive the
// object, since getPublicThumbnailDir asks it for its id on each call.
COutputGroupBackgroundImage::COutputGroupBackgroundImage(COutputGroup* screen) : m_screen(screen)
{
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/ogBackGroudImg.json";
    }
}

void COutputGroupBackgroundImage::init()
{
    // Resets all four members, where clearImages leaves two alone. The lock is released on return,
    // so loadParamFromJson can later call setImageInfos, which locks again.
    std::unique_lock lock(m_lock);
    m_images.clear();
    m_isShow = 0;
    m_currentImageId = 0;
    m_noSignalShow = 0;
}

bool COutputGroupBackgroundImage::paramToJson(nlohmann::json& json)
{
    // One snapshot keeps the list and the flags from the same moment, and the JSON is built
    // without holding up writers.
    const tagSOGBackGroundImageInfo info = GetBackGroundImageInfo();
    nlohmann::json list = nlohmann::json::array();
    for (const tagSOGImageInfo& image : info.imageInfos) {
        list.push_back(
            {{"image_id", image.id}, {"image_mode", image.mode}, {"image_name", image.name}, {"image_md5", image.md5}});
    }
    spdlog::info("tarvik SaveImageInfo imageListssize {}", info.imageInfos.size());
    json["og_imageInfo"] = {{"current_image_id", info.currentImageId},
                            {"image_is_show", info.isShow},
                            {"no_signal_show", info.noSignalShow},
                            {"imageInfo", std::move(list)}};
    return true;
}

std::string COutputGroupBackgroundImage::getPublicThumbnailDir() const
{
    const unsigned screenId = m_screen != nullptr ? m_screen->getOutputGroupIdx().getValue() : 0U;
    return CConfigure().getThumbnailPath() + "/" + std::to_string(screenId);
}

bool COutputGroupBackgroundImage::loadParamFromJson(const nlohmann::json& json)
{
    // The reset comes before the checks, so a load that fails on the JSON's shape leaves an empty
    // list and cleared flags, not the previous pictures.
    init();
    if (!json.is_object() || !json.contains("og_imageInfo")) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    const nlohmann::json& root = json["og_imageInfo"];
    if (!root.is_object()) {
        return false;
    }
    const uint8_t currentId = byteOr(root, "current_image_id", 0);
    const uint8_t isShow = byteOr(root, "image_is_show", 0);
    const uint8_t noSignalShow = byteOr(root, "no_signal_show", 0);

    const std::string publicDir = getPublicThumbnailDir();
    // The public folder is emptied before the loop refills it, so a picture dropped below leaves
    // no old thumbnails behind.
    CFileHandler::RemoveFolder(publicDir);
    spdlog::info("tarvik {} {}", "loadParamFromJson", __LINE__);

    std::vector<tagSOGImageInfo> kept;
    const auto list = root.find("imageInfo");
    if (list != root.end() && list->is_array()) {
        for (const nlohmann::json& entry : *list) {
            tagSOGImageInfo image;
            // An entry without a usable id, mode or name is skipped and the load goes on with the
            // next one. The stored image_md5 is not read, because the digest is computed afresh
            // from the source file.
            if (!entry.is_object() || !readByte(entry, "image_id", image.id) ||
                !readByte(entry, "image_mode", image.mode) || !readText(entry, "image_name", image.name)) {
                continue;
            }
            // An id beyond 0..8 names no folder this object would ever make.
            if (image.id >= kMaxImages) {
                spdlog::error("ogBackGroudImg.json image id {} out of range, dropped", image.id);
                continue;
            }
            const std::string store = getStoreBkgImgDir(image.id);
            const std::string source = store + "/src/srcImage";
            const std::string thumbnails = store + "/thumnail";
            if (!CFileHandler::FileExist(source)) {
                spdlog::error("{} : {} srcImage not exist src image path {}", "loadParamFromJson", __LINE__, source);
                continue;
            }
            // Computed only after the source file is known to exist. This value replaces whatever
            // digest was saved.
            image.md5 = CMD5::CalculateFileMd5(source, kMd5Chunk);
            // All three thumbnail kinds are required whatever the picture's mode, so
            // changeImageMode can later switch the mode by changing the number alone.
            if (!CFileHandler::MatchFileNameInFolder(thumbnails, "FUL")) {
                spdlog::error("{} : {} full not exist thumnail path {}", "loadParamFromJson", __LINE__, thumbnails);
                continue;
            }
            if (!CFileHandler::MatchFileNameInFolder(thumbnails, "PRO")) {
                spdlog::error("{} : {} property not exist property path {}", "loadParamFromJson", __LINE__, thumbnails);
                continue;
            }
            if (!CFileHandler::MatchFileNameInFolder(thumbnails, "TIL")) {
                spdlog::error("{} : {} tile not exist tile path {}", "loadParamFromJson", __LINE__, thumbnails);
                continue;
            }
            // The copy is the last condition. A picture enters the list only once its thumbnails
            // are in the public folder under its id, for example .../2/4 for picture 4 of screen
            // 2.
            if (!CFileHandler::CopyFolder(thumbnails, publicDir + "/" + std::to_string(image.id))) {
                spdlog::error("{} : {} copy thumnail faild thumnail path {}", "loadParamFromJson", __LINE__,
                              thumbnails);
                continue;
            }
            spdlog::info("tarvik {} {}", "loadParamFromJson", __LINE__);
            kept.push_back(std::move(image));
        }
    }
    spdlog::info("tarvik {} {}, size:{}", "loadParamFromJson", __LINE__, kept.size());
    // These two calls cover the whole public folder, so they follow the loop, when the last copy
    // is in place.
    CFileHandler::SyncTree(publicDir);
    CFileHandler::ChmodAnyoneRX(publicDir);
    // Until this call, readers see the empty state left by init; then all four values change under
    // one lock. The current id is passed on as stored even if its picture was dropped, in which
    // case getCurrentImageInfo returns false.
    setImageInfos(currentId, noSignalShow, isShow, kept);
    return true;
}

uint8_t COutputGroupBackgroundImage::getCurrentImageId() const
{
    std::shared_lock lock(m_lock);
    return m_currentImageId;
}

int COutputGroupBackgroundImage::getImageIsShow() const
{
    std::shared_lock lock(m_lock);
    return m_isShow;
}

int COutputGroupBackgroundImage::getNoSignalDisplay() const
{
    std::shared_lock lock(m_lock);
    return m_noSignalShow;
}

std::vector<tagSOGImageInfo> COutputGroupBackgroundImage::getBackgroundImageInfo() const
{
    std::shared_lock lock(m_lock);
    return m_images;
}

tagSOGBackGroundImageInfo COutputGroupBackgroundImage::GetBackGroundImageInfo() const
{
    std::shared_lock lock(m_lock);
    // The braces fill the struct by position, so their order must follow its member order. Calling
    // the single getters one after another could mix values from before and after a write.
    return {m_images, m_isShow, m_currentImageId, m_noSignalShow};
}

std::string COutputGroupBackgroundImage::getStoreBkgImgDir(uint8_t id) const
{
    std::shared_lock lock(m_lock);
    return m_storeDir + "/bkg/" + std::to_string(id);
}

// The no-signal flag comes before the shown flag here, the reverse of the struct's order. Both are
// int, so swapped arguments would still compile.
void COutputGroupBackgroundImage::setImageInfos(uint8_t currentId, int noSignalShow, int show,
                                                const std::vector<tagSOGImageInfo>& list)
{
    spdlog::info("tarvik COutputGroupBackgroundImage::setImageInfos currentId{} noSignalShow{} show{}", currentId,
                 noSignalShow, show);
    std::unique_lock lock(m_lock);
    m_currentImageId = currentId;
    m_noSignalShow = noSignalShow;
    m_isShow = show;
    m_images = list;
}

int COutputGroupBackgroundImage::createNewBackgroundImageId() const
{
    std::shared_lock lock(m_lock);
    // Gaps are filled first: with ids 0, 1 and 3 in use the result is 2. The id is not reserved;
    // it counts as used only once addNewBackGroundImage has put the picture in the list.
    for (int id = 0; id < kMaxImages; ++id) {
        bool used = false;
        for (const tagSOGImageInfo& image : m_images) {
            used = used || image.id == id;
        }
        if (!used) {
            return id;
        }
    }
    return -1;
}

void COutputGroupBackgroundImage::addNewBackGroundImage(const tagSOGImageInfo& info)
{
    spdlog::info("COutputGroupBackgroundImage::addNewBackGroundImage {} {} {}", info.id, info.name, info.mode);
    std::unique_lock lock(m_lock);
    // Neither the id nor the list's length is checked here; the caller is expected to bring an id
    // that createNewBackgroundImageId found free.
    m_images.push_back(info);
}

void COutputGroupBackgroundImage::setIsNoSignalDisplay(int show)
{
    std::unique_lock lock(m_lock);
    m_noSignalShow = show;
}

bool COutputGroupBackgroundImage::setBackgroundImageFlagById(uint8_t id, int show)
{
    std::unique_lock lock(m_lock);
    // Compared before the assignments, which would otherwise make the result false every time. The
    // id is not looked up in the list.
    const bool changed = m_currentImageId != id || m_isShow != show;
    m_currentImageId = id;
    m_isShow = show;
    return changed;
}

bool COutputGroupBackgroundImage::changeImageMode(uint8_t id, uint8_t mode)
{
    std::unique_lock lock(m_lock);
    for (tagSOGImageInfo& image : m_images) {
        if (image.id == id) {
            // False means either that the mode was already set or that no picture has this id; the
            // caller cannot tell the two apart.
            if (image.mode == mode) {
                return false;
            }
            image.mode = mode;
            return true;
        }
    }
    return false;
}

bool COutputGroupBackgroundImage::deleteImageById(uint8_t id)
{
    // The path is fetched before the exclusive lock is taken, because getStoreBkgImgDir locks
    // m_lock itself and would block against it.
    const std::string folder = getStoreBkgImgDir(id);
    if (CFileHandler::RemoveFolder(folder)) {
        spdlog::info("tarvik COutputGroupBackgroundImage::deleteImageById remove folder {} success", folder);
    }
    std::unique_lock lock(m_lock);
    for (auto it = m_images.begin(); it != m_images.end(); ++it) {
        if (it->id == id) {
            // erase invalidates the iterator, so the loop must end here. The result depends on the
            // list entry alone, not on whether the folder was removed.
            m_images.erase(it);
            return true;
        }
    }
    return false;
}

void COutputGroupBackgroundImage::clearImages()
{
    std::unique_lock lock(m_lock);
    // Only memory is cleared; the picture folders stay on disk, unlike with deleteImageById.
    m_images.clear();
    m_isShow = 0;
}

bool COutputGroupBackgroundImage::getCurrentImageInfo(tagSOGImageInfo& info) const
{
    std::shared_lock lock(m_lock);
    for (const tagSOGImageInfo& image : m_images) {
        // When no picture has the current id, info is left untouched and the result is false.
        if (image.id == m_currentImageId) {
            info = image;
            return true;
        }
    }
    return false;
}

bool COutputGroupBackgroundImage::getImageInfoById(uint8_t id, tagSOGImageInfo& info) const
{
    std::shared_lock lock(m_lock);
    for (const tagSOGImageInfo& image : m_images) {
        if (image.id == id) {
            info = image;
            return true;
        }
    }
    return false;
}

bool COutputGroupBackgroundImage::checkImageIsShowById(uint8_t id) const
{
    std::shared_lock lock(m_lock);
    // Both values are read under one lock, so a concurrent setBackgroundImageFlagById is seen
    // whole or not at all. With the flag at 1 and current id 2, only id 2 gives true.
    return m_isShow != 0 && m_currentImageId == id;
}

void COutputGroupBackgroundImage::closeImageShow()
{
    std::unique_lock lock(m_lock);
    m_isShow = 0;
}

uint32_t COutputGroupBackgroundImage::getBackgroundImageFileSize() const
{
    std::string root;
    {
        // The lock covers just the path copy, so a slow walk through the folders does not block
        // writers.
        std::shared_lock lock(m_lock);
        root = m_storeDir + "/bkg";
    }
    uint64_t total = 0;
    std::error_code ec;
    // The error_code forms do not throw: a missing bkg folder gives a total of 0, and an error
    // while stepping ends the walk with the sum so far.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // typeError is separate from ec, so an entry whose type cannot be read is skipped without
        // ending the loop.
        if (it->is_directory(typeError) && fs::is_directory(it->path() / "src", typeError)) {
            total += CFileHandler::CalculateFolderSize(it->path() / "src");
        }
    }
    return static_cast<uint32_t>(total);
}
