#pragma once

// A screen's background pictures: at most nine, imported by the hosts, the current one and whether
// it is shown (also without an input signal). Kept in ogBackGroudImg.json in the screen folder;
// each picture's files live in {screen folder}/bkg/{id} and its thumbnails are copied for the web
// pages to {thumbnail root}/{screen id}/{id}. The object does no picture work itself: the
// background-image operations import, delete and send.

#include "runtime/paramStore/IBaseStoreParam.h"

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

class COutputGroup;

// One picture.
struct tagSOGImageInfo {
    uint8_t id = 0;
    // 0 stretched over the canvas, 1 tiled, 2 stretched in proportion.
    uint8_t mode = 0;
    std::string name;
    std::string md5;
};

struct tagSOGBackGroundImageInfo {
    std::vector<tagSOGImageInfo> imageInfos;
    int32_t isShow = 0;
    uint8_t currentImageId = 0;
    int32_t noSignalShow = 0;
    // The ids in list order.
    std::vector<uint16_t> getBkgIds() const;
};

class COutputGroupBackgroundImage : public IBaseStoreParam {
public:
    static constexpr int kMaxImages = 9;

    explicit COutputGroupBackgroundImage(COutputGroup* screen);

    void init();
    bool paramToJson(nlohmann::json& json) override;
    // Re-validates every listed picture against its files (digest recomputed, thumbnails checked)
    // and rebuilds the screen's public thumbnail folder; a picture whose files are gone is dropped.
    bool loadParamFromJson(const nlohmann::json& json) override;

    uint8_t getCurrentImageId() const;
    int getImageIsShow() const;
    int getNoSignalDisplay() const;
    std::vector<tagSOGImageInfo> getBackgroundImageInfo() const;
    tagSOGBackGroundImageInfo GetBackGroundImageInfo() const;
    // {screen folder}/bkg/{id}; nothing is created.
    std::string getStoreBkgImgDir(uint8_t id) const;
    // {thumbnail root}/{screen id}, the folder the web pages read.
    std::string getPublicThumbnailDir() const;

    void setImageInfos(uint8_t currentId, int noSignalShow, int show, const std::vector<tagSOGImageInfo>& list);
    // The lowest id of 0..8 no picture uses; -1 when all are used.
    int createNewBackgroundImageId() const;
    void addNewBackGroundImage(const tagSOGImageInfo& info);
    void setIsNoSignalDisplay(int show);
    // The current id becomes `id` and the shown flag `show`; whether either changed.
    bool setBackgroundImageFlagById(uint8_t id, int show);
    bool changeImageMode(uint8_t id, uint8_t mode);
    // Removes the picture's store folder, then its entry; whether an entry was removed.
    bool deleteImageById(uint8_t id);
    // Forgets every picture and hides; the current id and the no-signal flag stay.
    void clearImages();
    bool getCurrentImageInfo(tagSOGImageInfo& info) const;
    bool getImageInfoById(uint8_t id, tagSOGImageInfo& info) const;
    bool checkImageIsShowById(uint8_t id) const;
    void closeImageShow();
    // Bytes the pictures' source copies take (thumbnails not counted).
    uint32_t getBackgroundImageFileSize() const;

    COutputGroup* getOutputGroup() const { return m_screen; }

private:
    COutputGroup* m_screen;
    mutable std::shared_mutex m_lock;
    std::vector<tagSOGImageInfo> m_images;
    int32_t m_isShow = 0;
    uint8_t m_currentImageId = 0;
    int32_t m_noSignalShow = 0;
};
