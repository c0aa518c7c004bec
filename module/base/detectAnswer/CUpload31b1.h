#pragma once

#include "module/base/detectAnswer/CDetect31b1.h"

#include <string>
#include <utility>

// Push twin of answer 0x31B1 (custom product type name as text).
class CUpload31b1 : public CDetect31b1 {
public:
    explicit CUpload31b1(std::string className = "CUpload31b1") : CDetect31b1(std::move(className))
    {
        m_answerId = kAnswerId;
    }
};
