#pragma once

#include "module/base/detectAnswer/CDetect00f0.h"

#include <list>
#include <string>
#include <utility>

// Push of the chip versions (answer 0x00F0) of the cards given through setSubBoards.
class CUpload00f0 : public CDetect00f0 {
public:
    explicit CUpload00f0(std::string className = "CUpload00f0") : CDetect00f0(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};
