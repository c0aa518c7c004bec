/*
 * Declares the EDID answer and its push form, which takes its behaviour from a shared template.
 */
#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x0039: id and 266-byte EDID record per named screen.
class CDetect0039 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0039;
    // Three leading bytes, of which the first is the id, plus the EDID part: 3 + 266 = 269.
    static constexpr uint32_t kRecordLength = 269;
    static constexpr std::size_t kEdidLength = 266;

    explicit CDetect0039(std::string className);
    uint32_t doDetect() override;
};

class CUpload0039 : public CUploadOutputGroupAnswer<CDetect0039> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
