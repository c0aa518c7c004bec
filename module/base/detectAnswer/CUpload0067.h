#pragma once

#include "module/base/detectAnswer/CDetect0067.h"

#include <string>
#include <utility>

// Push of the serial number and the device's flags after a host changed a flag.
class CUpload0067 : public CDetect0067 {
public:
    explicit CUpload0067(std::string className = "CUpload0067") : CDetect0067(std::move(className)) {}
};
