#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

namespace Obsolete {
// Answer 0x003A, the older form of the layer list: one 68-byte record per layer of each named
// screen, the layer looked up by its position as id.
class CDetect003a : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x003A;
    static constexpr uint32_t kRecordLength = 68;
    // What the one-byte record count can say.
    static constexpr uint8_t kMaxRecords = 255;

    explicit CDetect003a(std::string className);
    uint32_t doDetect() override;
};

class CUpload003a : public CUploadOutputGroupAnswer<CDetect003a> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
}  // namespace Obsolete
