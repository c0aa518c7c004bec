#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x0046: the preset ids of each named screen, in the store's order, placeholders included.
// Entry per screen: its id, the count, then the 16-bit ids.
class CDetect0046 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0046;

    explicit CDetect0046(std::string className = "CDetect0046");
    uint32_t doDetect() override;
};

class CUpload0046 : public CUploadOutputGroupAnswer<CDetect0046> {
public:
    explicit CUpload0046(std::string className = "CUpload0046") : CUploadOutputGroupAnswer(std::move(className)) {}
};
