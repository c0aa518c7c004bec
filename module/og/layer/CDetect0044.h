#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x0044: the saved custom layer split-line sets of each named screen, one 140-byte block
// per set.
class CDetect0044 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0044;
    static constexpr uint32_t kBlockLength = 140;

    explicit CDetect0044(std::string className);
    uint32_t doDetect() override;
};

class CUpload0044 : public CUploadOutputGroupAnswer<CDetect0044> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
