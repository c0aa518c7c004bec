#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>

// Answer 0x0056: the frequency multiplication of the named screens. Per screen a 16-byte head (id,
// enable, mode, multiple, automatic state), then one 20-byte entry per sub-frame in use (index,
// content byte, red, green, blue, x, y). The record size in the common head is the size of the
// last screen's block; the count is the screens whose block is complete.
class CDetect0056 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0056;
    static constexpr std::size_t kScreenHeadLength = 16;
    static constexpr std::size_t kEntryLength = 20;

    explicit CDetect0056(std::string className);
    uint32_t doDetect() override;
};
