#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <cstdint>
#include <list>
#include <string>

// Answer 0x00F0: for each listed card that is present, a 32-byte card block
// followed by the card's chip version records of 48 bytes each.
class CDetect00f0 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00F0;
    static constexpr uint32_t kElementSize = 48;

    explicit CDetect00f0(std::string className);
    uint32_t doDetect() override;
    // The cards of the host's request, in request order, repeats kept.
    std::list<SBoard> _getSubBoards() override;
};
