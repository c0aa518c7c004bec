#pragma once

#include "core/interface/SFrameWrapper.h"

#include <list>
#include <memory>
#include <vector>

class COutputGroup;

// FPGA frames of the preview (echo) sampling of the screens.
//
// STAND-IN until the preview boards land: builds no frame and records the request in
// CStandInRequests. The preview-board code replaces this class and keeps its names.
class CA2FPreviewFrame {
public:
    // The frames that switch the echo sampling of `screen` on or off.
    static std::list<std::shared_ptr<SFrameWrapper>> enableEchoSample_ex(const std::shared_ptr<COutputGroup>& screen,
                                                                         bool enable);
    // Sends the echo-sampling setting of `screens` to the preview board.
    static void setEchoSample(const std::vector<std::shared_ptr<COutputGroup>>& screens, bool enable);
};
