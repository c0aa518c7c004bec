#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <cstdint>
#include <list>
#include <string>

// Answer 0x00F1: for each listed card that is present and has temperature
// records, a 32-byte card block followed by one 16-byte record per chip.
class CDetect00f1 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00F1;
    static constexpr uint32_t kElementSize = 16;

    explicit CDetect00f1(std::string className);
    uint32_t doDetect() override;
    // The cards of the host's request, in request order, repeats kept.
    std::list<SBoard> _getSubBoards() override;
};
