#pragma once

#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include <list>
#include <string>

// Push of answer 0x07d8 (audio ports of the input cards) for exactly the cards
// given through setSubBoards, where the answer reports every input card.
class CUpload07d8 : public CDetect07d8 {
public:
    explicit CUpload07d8(std::string className = "CUpload07d8");
    std::list<SBoard> getInputBoards() override { return _getSubBoards(); }
};
