#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>

// 0x002c: for the cards whose ports come in pairs (one port of a pair carries the picture), each
// port with its select flag and its partner. A 32-byte header (magic, id, length, entry size 32,
// and the entry count at offset 28) and one 32-byte entry per port; an HDBaseT card in work mode
// 0 or 1 has no pairs and contributes nothing. A full buffer ends that card's entries, and the
// count and length describe what was written.
class CDetect002c : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x002c;
    static constexpr uint32_t kHeaderLength = 32;
    static constexpr uint32_t kEntryLength = 32;
    static constexpr std::size_t kCountOffset = 28;

    explicit CDetect002c(std::string className);
    uint32_t doDetect() override;
    // The cards of the query, the first kMaxRequestedBoards of them, in its order.
    std::list<SBoard> _getSubBoards() override;

    static constexpr std::size_t kMaxRequestedBoards = 45;
};

// The push twin: the cards given with setSubBoards, sorted, each once.
class CUpload002c : public CDetect002c {
public:
    explicit CUpload002c(std::string className = "CUpload002c") : CDetect002c(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};
