#pragma once

#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"

#include <list>
#include <string>
#include <utility>

// Push twins of the card answers that the board hot-plug push sends. Each
// answers like its base answer; where it overrides the card list, it reports
// only the cards given by setSubBoards. The input cards' twins live with the
// input answers.

class CUpload0064 : public CDetect0064 {
public:
    explicit CUpload0064(std::string className = "CUpload0064") : CDetect0064(std::move(className)) {}
};

class CUpload0090 : public CDetect0090 {
public:
    explicit CUpload0090(std::string className = "CUpload0090") : CDetect0090(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload00a0 : public CDetect00a0 {
public:
    explicit CUpload00a0(std::string className = "CUpload00a0") : CDetect00a0(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload00a1 : public CDetect00a1 {
public:
    explicit CUpload00a1(std::string className = "CUpload00a1") : CDetect00a1(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};
