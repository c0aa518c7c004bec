#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x01B9: id and whole name (any length) per named screen.
class CDetect01b9 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x01B9;
    static constexpr std::size_t kRecordHeadLength = 12;

    explicit CDetect01b9(std::string className);
    uint32_t doDetect() override;
};

class CUpload01b9 : public CUploadOutputGroupAnswer<CDetect01b9> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
