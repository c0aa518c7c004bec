#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x0057: layout enable, no-signal display, fade, maximum frame rate, bit width, seam and
// virtual pixel of each named screen.
class CDetect0057 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0057;
    static constexpr uint32_t kRecordLength = 68;

    explicit CDetect0057(std::string className);
    uint32_t doDetect() override;
};

class CUpload0057 : public CUploadOutputGroupAnswer<CDetect0057> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
