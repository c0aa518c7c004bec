#pragma once

#include "module/base/detectAnswer/CDetect007e.h"

#include <string>
#include <utility>

// Push twin of answer 0x007E (custom product type).
class CUpload007e : public CDetect007e {
public:
    explicit CUpload007e(std::string className = "CUpload007e") : CDetect007e(std::move(className)) {}
};
