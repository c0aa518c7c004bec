#pragma once

#include "module/og/osd/COutputGroupOsd.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

class COutputGroup;

// Where a picture display's picture and thumbnails are kept and how it is cropped.
struct tagSOGOsdPicParam {
    std::string srcFile_dir;
    std::string thumbFile_dir;
    std::string srcThumb_webDir;
    std::string srcThumb_webName;
    std::string tailorThumb_webDir;
    std::string tailorThumb_webName;
    std::string fileName;
    tagSOGOsdSize srcPic;
    tagSOGOsdRect tailor;

    // The folders of the store take no part: two items showing the same picture the same way are
    // equal wherever their copies lie.
    bool operator==(const tagSOGOsdPicParam& other) const
    {
        return srcThumb_webDir == other.srcThumb_webDir && srcThumb_webName == other.srcThumb_webName &&
               tailorThumb_webDir == other.tailorThumb_webDir && tailorThumb_webName == other.tailorThumb_webName &&
               srcPic == other.srcPic && tailor == other.tailor && fileName == other.fileName;
    }
};

// One picture display.
struct tagSOGOsdPicInfo {
    tagSOGOsdAttrInfo osdAttr;
    tagSOGOsdPicParam picParam;
};

// The picture displays of one screen (at most nine) in creation order, with their files below
// "<screen folder>/osd/pic/id<N>" and the saved list "ogOsdPIc.json". Pure data under one
// reader/writer lock, held only for the list access: files are read, copied and measured on copies
// outside it. Setters report whether they stored something.
class COutputGroupOsdPicture : public IBaseStoreParam {
public:
    static constexpr int kMaxOsds = 9;
    static constexpr const char* kFileName = "ogOsdPIc.json";
    static constexpr const char* kTailorFileName = "osdTailor.png";
    static constexpr const char* kZoomFileName = "osdZoom.png";
    static constexpr const char* kSrcThumbnailName = "srcOsdThumbnail.png";
    static constexpr const char* kTailorThumbnailName = "tailorOsdThumbnail.png";

    explicit COutputGroupOsdPicture(COutputGroup* screen);

    bool paramToJson(nlohmann::json& json) override;
    // Replaces the list and repairs the web copies of the thumbnails. An element with a value of
    // the wrong type is skipped with a log; the others load.
    bool loadParamFromJson(const nlohmann::json& json) override;

    void init() { clearOsdPicAllParam(); }
    std::vector<tagSOGOsdPicInfo> getOsds() const;
    void setOsds(const std::vector<tagSOGOsdPicInfo>& osds);
    // The smallest id 0..8 no item uses; -1 when all are used. Reserves nothing.
    int createNewOsdPicID();
    bool createOsdPicParamm(SOsdId id, tagSOGOsdPicInfo info);
    bool deleteOsdPicParam(SOsdId id);
    // Empties the list and queues the deletion of the items it held (their layers, folders and web
    // copies) on the worker pool.
    void clearOsdPicAllParam();
    bool getOsdInfo(SOsdId id, tagSOGOsdPicInfo& info) const;
    bool setOsd(SOsdId id, const tagSOGOsdPicInfo& info);
    bool tranOsdIdxToId(uint8_t index, SOsdId& id) const;
    std::set<SOsdId> getEnabledOsd(uint8_t type) const;
    // Logs more than one enabled display of a kind; changes nothing.
    void osdValidyAdjustment();
    // Switches every enabled picture display off (model only).
    void closeOSDPic();

    bool enableOsd(SOsdId id, int enable);
    bool setOsdName(SOsdId id, const std::string& name);
    bool setOsdDisplayPos(SOsdId id, uint16_t x, uint16_t y);
    bool setOsdDisplaySize(SOsdId id, uint16_t width, uint16_t height);
    bool setOsdDisplayQuickArea(SOsdId id, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    // Whether a picture can be shown in the rectangle: it lies inside the screen's layer canvas and
    // its picture fits in one bitmap (CRgbaBitmap::kMaxPixels). The picture is cropped and scaled to
    // it, once more for every output card, so any other rectangle only costs memory or is never
    // shown: every path that sets one refuses it. Without a screen only the size is checked.
    bool displayWithinBounds(const tagSOGOsdRect& display) const;
    bool setOsdScroll(SOsdId id, const tagSOGOsdScroll& scroll);
    bool setOsdPosLock(SOsdId id, uint8_t lock);
    bool setOsdTransparency(SOsdId id, uint8_t value);
    bool setOsdPictureSize(SOsdId id, uint16_t width, uint16_t height);
    bool setOsdPicTailorSize(SOsdId id, const tagSOGOsdRect& tailor);
    // The four below store even an equal value: true whenever the item exists.
    bool setOrgPicSize(SOsdId id, uint16_t width, uint16_t height);
    bool setOrgPicDir(SOsdId id, const std::string& dir);
    bool setThumbPicPath(SOsdId id, const std::string& dir);
    bool setSrcFileName(SOsdId id, const std::string& name);
    // Both texts must be non-empty.
    bool setOsdSrcPicThumbnailPath(SOsdId id, const std::string& dir, const std::string& name);
    bool setOsdTailorPicThumbnailPath(SOsdId id, const std::string& dir, const std::string& name);

    // Folders and files of one display; the folders are created when asked for.
    std::string getStoreOsdSrcImgDir(SOsdId id) const;
    std::string getOsdPicThumbnailDir(SOsdId id) const;
    std::string getOsdPicTailorFilePath(SOsdId id) const;
    std::string getOsdPicZoomFilePath(SOsdId id) const;
    std::string getOsdSrcPicThumbnailFilePath(SOsdId id) const;
    std::string getOsdTailorPicThumbnailFilePath(SOsdId id) const;
    // Source folder + the item's file name; empty when there is no item.
    std::string getStoreOsdSrcImgFilePath(SOsdId id) const;

    // Sums the files of the items' source folders; true when the sum changed.
    bool updateOsdImageFileSize();
    uint64_t getOsdImageFileSize() const;
    // The stored-picture bytes of every screen of the device (each measured afresh).
    static int64_t getAllOsdImageFileSize();

    COutputGroup* getOutputGroup() const { return m_screen; }

private:
    template <class Change>
    bool change(SOsdId id, Change&& changeOne);
    std::string osdDir(SOsdId id, const char* leaf) const;

    COutputGroup* m_screen;
    mutable std::shared_mutex m_osdsMutex;
    std::vector<tagSOGOsdPicInfo> m_osds;  // guarded by m_osdsMutex
    uint64_t m_imageFileSize = 0;          // guarded by m_osdsMutex
};
