#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>

// Answer 0x002e: the work mode of each named HDBaseT output card, 16 bytes a card behind a 32-byte
// header (record size at 8, record count at 28). Cards of other kinds are skipped.
class CDetect002e : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x002E;
    static constexpr uint32_t kRecordSize = 16;

    explicit CDetect002e(std::string className = "CDetect002e");
    uint32_t doDetect() override;
    // The cards of the host's request, in request order.
    std::list<SBoard> _getSubBoards() override;
};

// The push twin: the cards its pusher set, sorted and each once.
class CUpload002e : public CDetect002e {
public:
    explicit CUpload002e(std::string className = "CUpload002e") : CDetect002e(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};
