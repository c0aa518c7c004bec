#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x004b: the real-time parameters of each named screen (enable, freeze, test pattern and
// the measuring colour space), one 18-byte record per screen.
class CDetect004b : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x004b;
    static constexpr uint32_t kBlockLength = 18;

    explicit CDetect004b(std::string className);
    uint32_t doDetect() override;
};

class CUpload004b : public CUploadOutputGroupAnswer<CDetect004b> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
