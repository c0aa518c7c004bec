#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <cstdint>
#include <list>
#include <string>

// Answer 0x002d: the work mode of each HDBaseT input card among the cards a
// request names: a 32-byte header (magic, id, total length, element size 16,
// element count at byte 28), then per card its slot, type and mode.
class CDetect002d : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x002d;
    static constexpr uint32_t kHeaderLength = 32;
    static constexpr uint32_t kElementLength = 16;

    explicit CDetect002d(std::string className);
    uint32_t doDetect() override;
    // The cards the host's query names, in its order.
    std::list<SBoard> _getSubBoards() override;
};

// Push twin of 0x002d, sent after a work-mode change; reports the cards given with setSubBoards.
class CUpload002d : public CDetect002d {
public:
    using CDetect002d::CDetect002d;
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};
