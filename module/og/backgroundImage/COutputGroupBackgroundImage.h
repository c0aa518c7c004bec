#pragma once

#include "module/og/outputGroup/COutputGroupStoredFeature.h"

#include <cstdint>
#include <mutex>
#include <vector>

// One background image of a screen (only its id so far).
struct tagSOGImageInfo {
    uint16_t id = 0;
};

// The screen's background images as the answers list them.
struct tagSOGBackGroundImageInfo {
    std::vector<uint16_t> bkgIds;
    // The image ids, in the screen's order.
    std::vector<uint16_t> getBkgIds() const { return bkgIds; }
};

// The screen's background images. File ogBackGroudImg.json in the screen folder.
//
// STAND-IN until the screen picture features land: the file is kept as it was read and written back unchanged
// (COutputGroupStoredFeature); init forgets it. The image list and the no-signal display switch
// the answers read are kept in memory (no host command sets them yet).
class COutputGroupBackgroundImage : public COutputGroupStoredFeature {
public:
    explicit COutputGroupBackgroundImage(COutputGroup* screen)
        : COutputGroupStoredFeature(screen, "ogBackGroudImg.json")
    {
    }

    std::vector<tagSOGImageInfo> getBackgroundImageInfo() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_images;
    }
    tagSOGBackGroundImageInfo GetBackGroundImageInfo() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tagSOGBackGroundImageInfo info;
        for (const tagSOGImageInfo& image : m_images) {
            info.bkgIds.push_back(image.id);
        }
        return info;
    }
    // Whether the screen shows its no-signal picture.
    uint8_t getNoSignalDisplay() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_noSignalDisplay;
    }
    // STAND-IN (the picture shown on the screen) until the background pictures land: whether a
    // picture is shown, which one, and closing it (model only; the commands send its frames).
    bool getImageIsShow() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shown;
    }
    uint16_t getCurrentImageId() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_currentImageId;
    }
    // True when a picture was shown.
    bool closeImageShow()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool was = m_shown;
        m_shown = false;
        return was;
    }
    void setImageShowForTesting(bool shown, uint16_t currentImageId)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shown = shown;
        m_currentImageId = currentImageId;
    }
    void setForTesting(std::vector<tagSOGImageInfo> images, uint8_t noSignalDisplay)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_images = std::move(images);
        m_noSignalDisplay = noSignalDisplay;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<tagSOGImageInfo> m_images;
    uint8_t m_noSignalDisplay = 0;
    bool m_shown = false;
    uint16_t m_currentImageId = 0;
};
