#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x0053: the 3D settings of each named screen, 17 bytes and 10 more per right-eye input.
class CDetect0053 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0053;
    static constexpr uint32_t kFixedLength = 17;
    static constexpr uint32_t kInputLength = 10;

    explicit CDetect0053(std::string className);
    uint32_t doDetect() override;
};

class CUpload0053 : public CUploadOutputGroupAnswer<CDetect0053> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
