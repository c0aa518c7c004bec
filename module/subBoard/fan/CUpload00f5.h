#pragma once

#include "module/subBoard/fan/CDetect00f5.h"

#include <list>
#include <string>
#include <utility>

// Push of answer 0x00F5 for every available fan-control board, then every available back board.
class CUpload00f5 : public CDetect00f5 {
public:
    explicit CUpload00f5(std::string className = "CUpload00f5") : CDetect00f5(std::move(className)) {}
    std::list<SBoard> getFanBoards() override;
};
