#pragma once

#include "module/og/outputGroup/CScreenPushStandIn.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// Push of answer 0x0055 (vsync information of screens), limited to the screens given to
// setOutputGroups.
//
// STAND-IN until the screens' vsync answer lands: the answer's bytes belong to the screen output
// mapping, so a fill records the chosen screens in CStandInRequests and pushes no packet.
// Replaced in place by the class of this name (whose screen list comes from its screen-push
// mix-in).
class CUpload0055 : public CScreenPushStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x0055;

    explicit CUpload0055(std::string className = "CUpload0055");

    // The screens to report, by index.
    std::vector<SScreenGroupId> getOutputGroups() const { return _getOutputGroups(); }
};
