/*
 * Keeps the screen and the background image ids that the next fill describes. Both setters end in
 * the two-argument one, which stores the ids under m_imageMutex; describeFill reads them under the
 * same lock.
 */
#include "module/og/backgroundImage/CBackgroundImagePushStandIns.h"

#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/outputGroup/COutputGroup.h"

void CBackgroundImagePushStandIn::setBkgParamIds(const std::shared_ptr<COutputGroup>& screen,
                                                 const std::vector<uint8_t>& imageIds)
{
    if (screen == nullptr) {
        setOutputGroups({});
    } else {
        setOutputGroups({screen->getOutputGroupIdx()});
    }
    std::lock_guard<std::mutex> lock(m_imageMutex);
    m_imageIds = imageIds;
}

void CBackgroundImagePushStandIn::setBkgParamIds(const std::shared_ptr<COutputGroup>& screen)
{
    std::vector<uint8_t> ids;
    if (screen != nullptr) {
        for (const tagSOGImageInfo& image : screen->getImage()->getBackgroundImageInfo()) {
            ids.push_back(static_cast<uint8_t>(image.id));
        }
    }
    // Called without m_imageMutex held: the other overload locks it, and a std::mutex must not be
    // locked twice by one thread.
    setBkgParamIds(screen, ids);
}

std::string CBackgroundImagePushStandIn::describeFill() const
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    return CScreenPushStandIn::describeFill() + " image" + listText({m_imageIds.begin(), m_imageIds.end()});
}
