#pragma once

#include "module/base/detectAnswer/CDetect30b1.h"

#include <string>
#include <utility>

// Push of the device name (answer 0x30B1) after a host renamed the device.
class CUpload30b1 : public CDetect30b1 {
public:
    explicit CUpload30b1(std::string className = "CUpload30b1") : CDetect30b1(std::move(className)) {}
};
