#pragma once

#include "module/subBoard/fan/CDetect00f5.h"

#include <list>
#include <string>
#include <utility>

// Push of answer 0x00F6 for every available fan-control board, then every available back board.
class CUpload00f6 : public CDetect00f6 {
public:
    explicit CUpload00f6(std::string className = "CUpload00f6") : CDetect00f6(std::move(className)) {}
    std::list<SBoard> getFanBoards() override;
};
