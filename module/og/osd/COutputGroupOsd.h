#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

class COutputGroup;

// Kind of an on-screen display.
enum EOsdType : uint8_t {
    EOsdType_Text = 0,
    EOsdType_Picture = 1,
};

struct tagSOGOsdScroll {
    uint8_t enable = 0;
    uint8_t direction = 0;
    uint32_t speed = 0;
    bool operator==(const tagSOGOsdScroll&) const = default;
};

struct tagSOGOsdRect {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool operator==(const tagSOGOsdRect&) const = default;
};

struct tagSOGOsdSize {
    uint16_t width = 0;
    uint16_t height = 0;
    bool operator==(const tagSOGOsdSize&) const = default;
};

// What a text or picture display has in common.
struct tagSOGOsdAttrInfo {
    SOsdId id;
    uint8_t type = EOsdType_Text;
    std::string name;
    // Full path of the display's thumbnail in the web server's folder.
    std::string thumbnailPathToWeb;
    int32_t enable = 0;
    uint8_t posLock = 0;
    // Saved by the picture displays only; the text model carries it along.
    uint8_t dispSelDef = 0;
    tagSOGOsdRect display;
    tagSOGOsdScroll scroll;
    uint8_t transparency = 0;
    // Size of the last rendered picture; never saved.
    tagSOGOsdSize pictureSize;
    bool operator==(const tagSOGOsdAttrInfo&) const = default;
};

struct tagSOGOsdColor {
    static constexpr uint8_t kOriginalGray = 0x01;
    static constexpr uint8_t kTransparent = 0x02;  // background only
    uint8_t bitWidth = 0;
    uint8_t flag = 0;
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    bool operator==(const tagSOGOsdColor&) const = default;
};

// How the text is drawn.
struct tagSOGOsdTextParam {
    // textEffectFlag bits.
    static constexpr uint8_t kBold = 0x01;
    static constexpr uint8_t kItalic = 0x02;
    static constexpr uint8_t kUnderline = 0x04;
    // textPictureEffectFlag bits.
    static constexpr uint16_t kVertical = 0x0001;
    static constexpr uint16_t kCustomDisplaySize = 0x0002;
    static constexpr int kAlignShift = 2;
    static constexpr uint16_t kAlignMask = 0x07;

    uint8_t textEffectFlag = 0;
    std::string faceName;
    uint16_t fontSize = 0;
    tagSOGOsdColor fontColor{0, 0, 255, 255, 255};
    tagSOGOsdColor backColor;
    uint16_t textPictureEffectFlag = 0;
    tagSOGOsdSize customPictureSize;
    uint16_t spacing = 0;
    std::string content;
    uint8_t reserved = 0;
    bool operator==(const tagSOGOsdTextParam&) const = default;

    bool vertical() const { return (textPictureEffectFlag & kVertical) != 0; }
    bool customDisplaySize() const { return (textPictureEffectFlag & kCustomDisplaySize) != 0; }
    uint8_t align() const { return static_cast<uint8_t>((textPictureEffectFlag >> kAlignShift) & kAlignMask); }
};

// One text display (subtitle).
struct tagSOGOsdSubtitleInfo {
    tagSOGOsdAttrInfo osdAttr;
    tagSOGOsdTextParam textParam;
    bool operator==(const tagSOGOsdSubtitleInfo&) const = default;

    // A new file name for the web copy of a thumbnail: "thumb_" + unique code + ".png".
    static std::string getThumbnailFileName();
};

// The text displays of one screen in creation order, with their files ("ogOsdSubtitle.json" in the
// screen folder, one file per display in "osdSubtitle"). Pure data under a reader/writer lock:
// setters report whether a stored value changed, so that callers send, save and push only then.
//
// Also holds the process-wide set of screens on which a display operation (text or picture) runs.
class COutputGroupOsd : public IBaseStoreParam {
public:
    // The most displays of one kind a screen keeps.
    static constexpr int kMaxOsdsPerType = 9;

    explicit COutputGroupOsd(COutputGroup* screen);
    ~COutputGroupOsd() override;

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

    void init() { clearOsd(); }
    std::vector<tagSOGOsdSubtitleInfo> getOsds() const;
    void setOsds(std::vector<tagSOGOsdSubtitleInfo>& osds, bool ignored = false);
    void clearOsd();
    // Appends a copy of `osd` under the smallest free id; false when the kind is full or no id is free.
    bool newOsd(const tagSOGOsdSubtitleInfo& osd, SOsdId& id);
    bool creatOsdID(SOsdId& id, uint8_t type);
    // Whether one more display of `type` may be created.
    bool remindSubtitleSpace(uint8_t type);
    void deleteOsd(SOsdId id);

    bool setOsd(SOsdId id, const tagSOGOsdSubtitleInfo& osd);
    bool enableOsd(SOsdId id, int enable);
    bool setOsdName(SOsdId id, const std::string& name);
    bool setOsdTextParam(SOsdId id, const tagSOGOsdTextParam& param);
    bool setOsdDisplayPos(SOsdId id, uint16_t x, uint16_t y);
    bool setOsdDisplaySize(SOsdId id, uint16_t width, uint16_t height);
    bool setOsdDisplayQuickArea(SOsdId id, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    bool setOsdScroll(SOsdId id, const tagSOGOsdScroll& scroll);
    bool setOsdPosLock(SOsdId id, uint8_t lock);
    bool setOsdPictureSize(SOsdId id, uint16_t width, uint16_t height);
    bool setOsdThumbnailPathToWeb(SOsdId id, const std::string& path);
    bool setOsdTransparency(SOsdId id, uint8_t value);
    bool setOsdPictureEffect(SOsdId id, const uint16_t& flag);

    bool tranOsdIdxToId(uint8_t index, SOsdId& id) const;
    std::set<SOsdId> getEnabledOsd(uint8_t type) const;
    bool getOsdInfo(SOsdId id, tagSOGOsdSubtitleInfo& osd) const;
    // Switches every enabled text display off (model only).
    void closeOSD();
    // Logs more than one enabled display of a kind; changes nothing.
    void osdValidyAdjustment();

    // "<screen folder>/osd/subtitle/id<id>", created; empty when the screen has no folder.
    std::string getStoreOsdImgDir(SOsdId id) const;
    // "<screen folder>/osdSubtitle/osdSubtitle_id<id>.json"; empty when the screen has no folder.
    std::string getOsdParamFilePath(SOsdId id) const;
    std::string getOsdFileDir() const { return m_osdFileDir; }
    COutputGroup* getOutputGroup() const { return m_screen; }
    SScreenGroupId getScreenId() const;

    static nlohmann::json OsdInfoToJson(const tagSOGOsdSubtitleInfo& osd);
    static tagSOGOsdSubtitleInfo parseOsdInfoFromJson(const nlohmann::json& json);

    // Busy marks. The set is empty when the process starts and is never emptied by a screen:
    // whoever queues an operation takes the mark (one test-and-set, so a second operation on the
    // screen is refused at once) and the operation frees it when it ends.
    // False, with a log, when the screen is marked already.
    static bool addOsdProcessorStatus(SScreenGroupId screen, uint8_t type);
    static void eraseOsdProcessorStatus(SScreenGroupId screen, uint8_t type);
    static bool getOsdProcessorStatus(SScreenGroupId screen);
    // Empties the set (start-up of the screens, tests).
    static void clearOsdProcessorStatus();

private:
    template <class Change>
    bool change(SOsdId id, Change&& changeOne);
    // Copies the stored thumbnail of `osd` to its web path; false when the folder holds none.
    bool refreshThumbnail(const tagSOGOsdSubtitleInfo& osd);

    COutputGroup* m_screen;
    std::string m_osdFileDir;
    mutable std::shared_mutex m_osdsMutex;
    std::vector<tagSOGOsdSubtitleInfo> m_osds;

    static std::mutex m_osdProcessorLock;
    static std::set<std::pair<SScreenGroupId, uint8_t>> m_osdProcessorStatus;
};

// The save object of one display's own file, made for one write or read.
class COgOsdSubtitleSave : public IBaseStoreParam {
public:
    COgOsdSubtitleSave(COutputGroupOsd* owner, SOsdId id);
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    bool isLoaded() const { return m_loaded; }
    const tagSOGOsdSubtitleInfo& getOsdInfo() const { return m_osd; }

private:
    COutputGroupOsd* m_owner;
    SOsdId m_id;
    tagSOGOsdSubtitleInfo m_osd;
    bool m_loaded = false;
};
