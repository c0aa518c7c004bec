#pragma once

// STAND-INS until the background-image answers land with the screen picture features: the push
// twins of 0x003C (obsolete form) and 0x06B9 (with name and thumbnail path), each reporting one
// screen's chosen images. A fill records the screen and the images and pushes nothing; the
// background images replace these classes in place, keeping the names and setBkgParamIds.

#include "module/og/outputGroup/CScreenPushStandIn.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class COutputGroup;

class CBackgroundImagePushStandIn : public CScreenPushStandIn {
public:
    using CScreenPushStandIn::CScreenPushStandIn;
    // The screen and the image ids the next fill reports; a null screen reports none.
    void setBkgParamIds(const std::shared_ptr<COutputGroup>& screen, const std::vector<uint8_t>& imageIds);
    // Every image of the screen.
    void setBkgParamIds(const std::shared_ptr<COutputGroup>& screen);

protected:
    // "og<id> image<a>,<b>".
    std::string describeFill() const override;

private:
    mutable std::mutex m_imageMutex;
    std::vector<uint8_t> m_imageIds;
};

namespace Obsolete {
VORA_SCREEN_PUSH_STAND_IN(CUpload003c, CBackgroundImagePushStandIn, 0x003c);
}  // namespace Obsolete
VORA_SCREEN_PUSH_STAND_IN(CUpload06b9, CBackgroundImagePushStandIn, 0x06b9);
