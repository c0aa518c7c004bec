#pragma once

// STAND-IN until the station-logo answers land: the push of the station-logo state of the inputs.
// For every available board of the device, in board-list order, it sends the 8-byte answer
// sub-headers of 0x0005, 0x0006 and 0x002a, so that where the station-logo state goes in a push
// can be seen. The station-logo subsystem replaces this class in place and keeps its name.

#include "core/interface/IDataToHost.h"

#include <string>

class CUploadStation : public IDataToHost {
public:
    explicit CUploadStation(std::string className = "CUploadStation");
    FrameList fillFrame(bool last) override;
};
