#pragma once

#include "core/interface/SFrameWrapper.h"

#include <cstdint>
#include <memory>

class COutputGroup;
class CEventCreator;

// What a background-image operation does.
enum EImageOperate : uint8_t {
    ImageOperate_Import = 0,
    ImageOperate_Apply = 1,
    ImageOperate_Delete = 2,
    ImageOperate_ApplyToBoards = 3,
};

// A background-image operation on one screen.
//
// STAND-IN until the screen picture features land: running it only records the request in
// CStandInRequests; no image file is touched and nothing goes through the worker pool. The
// background-image code replaces this class and keeps its names.
class CBackgroundImageProcess {
public:
    // Image id 255 names every image of the screen.
    CBackgroundImageProcess(std::shared_ptr<COutputGroup> screen, uint8_t imageId, uint16_t cmdId,
                            const tagSInterface& from, CEventCreator* creator);

    void setOperate(EImageOperate operate) { m_operate = operate; }
    // Runs the operation on the caller's thread.
    void runInline();

private:
    std::shared_ptr<COutputGroup> m_screen;
    uint8_t m_imageId;
    uint16_t m_cmdId;
    EImageOperate m_operate = ImageOperate_Import;
};
