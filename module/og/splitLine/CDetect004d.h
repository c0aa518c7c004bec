#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x004d: the output-port split lines of each named screen, one 136-byte record per screen
// (the layout of answer 0x0049).
class CDetect004d : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x004d;
    static constexpr uint32_t kBlockLength = 136;

    explicit CDetect004d(std::string className);
    uint32_t doDetect() override;
};

class CUpload004d : public CUploadOutputGroupAnswer<CDetect004d> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
