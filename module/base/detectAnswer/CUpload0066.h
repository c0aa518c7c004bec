#pragma once

#include "module/base/detectAnswer/CDetect0066.h"

#include <string>
#include <utility>

// Push of the genlock state (answer 0x0066) after the back board reported a change.
class CUpload0066 : public CDetect0066 {
public:
    explicit CUpload0066(std::string className = "CUpload0066") : CDetect0066(std::move(className)) {}
};
