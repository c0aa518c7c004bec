/*
 * Pairs an empty answer with its push form, which is the upload template applied to the same
 * answer class.
 */
#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x004C: carries no data; its length is 0.
class CDetect004c : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x004C;

    explicit CDetect004c(std::string className = "CDetect004c");
    // Puts nothing into the buffer, not even a head.
    uint32_t doDetect() override { return 0; }
};

class CUpload004c : public CUploadOutputGroupAnswer<CDetect004c> {
public:
    explicit CUpload004c(std::string className = "CUpload004c") : CUploadOutputGroupAnswer(std::move(className)) {}
};
