#pragma once

#include "module/base/detectAnswer/CDetect00f1.h"

#include <list>
#include <string>
#include <utility>

// Push of the chip temperatures (answer 0x00F1) of the cards given through setSubBoards.
class CUpload00f1 : public CDetect00f1 {
public:
    explicit CUpload00f1(std::string className = "CUpload00f1") : CDetect00f1(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};
