#pragma once

// STAND-INS until the input answers land: the paired-port answer 0x002c (the
// active connector of each pair) and the VGA phase answer 0x002b, with their
// push twins. Each writes only its 8-byte answer sub-header and keeps the cards
// it was limited to, so that what a card pushes, and in which order, can be
// seen. The input answers replace these classes in place and keep the names.

#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include <string>
#include <utility>

class CDetect002b : public CDetectSubBoardStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x002b;
    explicit CDetect002b(std::string className) : CDetectSubBoardStandIn(std::move(className), kAnswerId) {}
};

class CUpload002b : public CDetect002b {
public:
    using CDetect002b::CDetect002b;
};

class CDetect002c : public CDetectSubBoardStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x002c;
    explicit CDetect002c(std::string className) : CDetectSubBoardStandIn(std::move(className), kAnswerId) {}
};

class CUpload002c : public CDetect002c {
public:
    using CDetect002c::CDetect002c;
};
