#pragma once

// STAND-IN until the fan models land: answer 0x00F5 (the state of the fan boards) and its push
// twin, reduced to the sub-header and the boards a push was limited to (setSubBoards), so that a
// fan refresh can be seen. The fan models replace both classes in place and keep the names.

#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include <string>
#include <utility>

class CDetect00f5 : public CDetectSubBoardStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x00f5;
    explicit CDetect00f5(std::string className = "CDetect00f5")
        : CDetectSubBoardStandIn(std::move(className), kAnswerId)
    {
    }
};

class CUpload00f5 : public CDetect00f5 {
public:
    explicit CUpload00f5(std::string className = "CUpload00f5") : CDetect00f5(std::move(className)) {}
};
