#pragma once

// STAND-IN until the device answers land: answer 0x0096 (the output cards' sizes) and its push
// twin, reduced to the sub-header and the cards a push was limited to (setSubBoards), so that the
// push can be seen. The device answers replace both classes in place and keep the names.

#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include <string>
#include <utility>

class CDetect0096 : public CDetectSubBoardStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x0096;
    explicit CDetect0096(std::string className = "CDetect0096")
        : CDetectSubBoardStandIn(std::move(className), kAnswerId)
    {
    }
};

class CUpload0096 : public CDetect0096 {
public:
    explicit CUpload0096(std::string className = "CUpload0096") : CDetect0096(std::move(className)) {}
};
