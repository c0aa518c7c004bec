#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x0044: the saved custom layer split-line sets of each named screen, one 140-byte block
// per set; the answer ends where the buffer or the one-byte block count is full.
class CDetect0044 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0044;
    static constexpr uint32_t kBlockLength = 140;
    // What the one-byte block count can say.
    static constexpr uint8_t kMaxBlocks = 255;

    explicit CDetect0044(std::string className);
    uint32_t doDetect() override;
};

class CUpload0044 : public CUploadOutputGroupAnswer<CDetect0044> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
