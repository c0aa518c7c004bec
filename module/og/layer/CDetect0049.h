#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x0049: the split-line settings of each named screen, one 136-byte block per screen.
class CDetect0049 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0049;
    static constexpr uint32_t kBlockLength = 136;

    explicit CDetect0049(std::string className);
    uint32_t doDetect() override;
};

class CUpload0049 : public CUploadOutputGroupAnswer<CDetect0049> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
