#pragma once

#include "module/base/detectAnswer/CDetectInputBoard.h"

#include <memory>
#include <string>

class CUpload0005;
class CUpload0006;
class CUpload002a;

// The station-logo part of the input-card push: for every available card of the device, in
// order, the pushes 0x0005, 0x0006 and 0x002a of that card (a card that is not an input card gives
// them without items).
class CUploadStation : public CDetectInputBoard {
public:
    explicit CUploadStation(std::string className = "CUploadStation");
    ~CUploadStation() override;
    FrameList fillFrame(bool last) override;

private:
    std::unique_ptr<CUpload0005> m_text;
    std::unique_ptr<CUpload0006> m_picture;
    std::unique_ptr<CUpload002a> m_pictureItems;
};
