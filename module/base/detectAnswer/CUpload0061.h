#pragma once

#include "module/base/detectAnswer/CDetect0061.h"

#include <string>
#include <utility>

// Push of the network settings (answer 0x0061): when the LAN port's state or settings change,
// and after a host changed them.
class CUpload0061 : public CDetect0061 {
public:
    explicit CUpload0061(std::string className = "CUpload0061") : CDetect0061(std::move(className)) {}
};
