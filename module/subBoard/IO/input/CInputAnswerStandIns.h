#pragma once

// STAND-IN until the paired-port answer lands: answer 0x002c (the active
// connector of each pair) with its push twin. It writes only its 8-byte answer
// sub-header and keeps the cards it was limited to, so that what a card
// pushes, and in which order, can be seen. The real answer replaces these
// classes in place and keeps the names.

#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include <string>
#include <utility>

class CDetect002c : public CDetectSubBoardStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x002c;
    explicit CDetect002c(std::string className) : CDetectSubBoardStandIn(std::move(className), kAnswerId) {}
};

class CUpload002c : public CDetect002c {
public:
    using CDetect002c::CDetect002c;
};
