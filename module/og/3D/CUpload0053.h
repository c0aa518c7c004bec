#pragma once

#include "module/og/outputGroup/CScreenPushStandIn.h"

#include <cstdint>
#include <string>

// Push of answer 0x0053 (3D parameters of screens), limited to the screens given to
// setOutputGroups.
//
// STAND-IN until the screens' 3D answer lands with the screen picture features: a fill records
// the chosen screens in CStandInRequests and pushes no packet. Replaced in place by the class of
// this name (bases CDetect0053 and CUploadOutputGrpoup).
class CUpload0053 : public CScreenPushStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x0053;

    explicit CUpload0053(std::string className = "CUpload0053");
};
