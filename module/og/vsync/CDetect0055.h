#pragma once

// Answer 0x0055: the vsync of each named screen, configured and current, with the rate the back
// board measures; and its push twin.

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <cstddef>
#include <cstdint>
#include <string>

class COutputGroup;

class CDetect0055 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0055;
    static constexpr uint32_t kRecordLength = 39;

    explicit CDetect0055(std::string className);
    uint32_t doDetect() override;

    // Writes the record of `screen` at `offset` (the buffer holds it).
    void writeRecord(std::size_t offset, COutputGroup& screen);
};

class CUpload0055 : public CUploadOutputGroupAnswer<CDetect0055> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
