#pragma once

// Answers 0x0034 and its older form 0x0037: canvas, output-port joint, screen type and layout mode
// of each named screen, and their push twins.

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <cstdint>
#include <string>

class COutputGroup;

// Answer 0x0034: one 76-byte record per named screen.
class CDetect0034 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0034;
    static constexpr uint32_t kRecordLength = 76;

    explicit CDetect0034(std::string className);
    uint32_t doDetect() override;

    // Writes the record of `screen` at `offset` (the buffer holds it).
    void writeRecord(std::size_t offset, COutputGroup& screen);
};

class CUpload0034 : public CUploadOutputGroupAnswer<CDetect0034> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};

namespace Obsolete {
// Answer 0x0037, the older form of 0x0034: one 32-byte record per named screen.
class CDetect0037 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0037;
    static constexpr uint32_t kRecordLength = 32;

    explicit CDetect0037(std::string className);
    uint32_t doDetect() override;

    void writeRecord(std::size_t offset, COutputGroup& screen);
};

class CUpload0037 : public CUploadOutputGroupAnswer<CDetect0037> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
}  // namespace Obsolete
