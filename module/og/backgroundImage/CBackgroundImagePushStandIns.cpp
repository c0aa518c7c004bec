#include "module/og/backgroundImage/CBackgroundImagePushStandIns.h"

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

std::string CBackgroundImagePushStandIn::describeFill() const
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    return CScreenPushStandIn::describeFill() + " image" + listText({m_imageIds.begin(), m_imageIds.end()});
}
