/*
 * Turns query answers into pushes by changing one thing: where the list of cards comes from. The
 * CDetect bases bring the answer itself, and the overrides of getInputBoards return the list kept
 * by CDetectSubBoard. The cards therefore have to be set before a fill. CUploadInputBoardManager
 * does this with one card at a time, filling each answer before it moves on to the next card.
 */
#pragma once

#include "module/subBoard/IO/input/detectAnswer/CInputCardAnswers.h"
#include "module/subBoard/IO/input/detectAnswer/CInputPictureAnswers.h"

#include <list>
#include <string>
#include <utility>

// Push twins of the input answers: the same bytes, for the cards the pusher names with
// setSubBoards (sorted by slot and board type, each once) instead of a query's cards.
class CUpload0001 : public CDetect0001 {
public:
    explicit CUpload0001(std::string className = "CUpload0001") : CDetect0001(std::move(className)) {}
    // The list is returned by value, so a caller walks its own copy even if setSubBoards is called
    // again meanwhile.
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload0003 : public CDetect0003 {
public:
    explicit CUpload0003(std::string className = "CUpload0003") : CDetect0003(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload0004 : public CDetect0004 {
public:
    explicit CUpload0004(std::string className = "CUpload0004") : CDetect0004(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload0007 : public CDetect0007 {
public:
    explicit CUpload0007(std::string className = "CUpload0007") : CDetect0007(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload0008 : public CDetect0008 {
public:
    explicit CUpload0008(std::string className = "CUpload0008") : CDetect0008(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload000c : public CDetect000c {
public:
    explicit CUpload000c(std::string className = "CUpload000c") : CDetect000c(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload000d : public CDetect000d {
public:
    explicit CUpload000d(std::string className = "CUpload000d") : CDetect000d(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// In the manager's push this answer follows directly after CUpload0001 and precedes the signal
// state, although its number is higher.
class CUpload0026 : public CDetect0026 {
public:
    explicit CUpload0026(std::string className = "CUpload0026") : CDetect0026(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// The manager sends this one between CUpload000c and CUpload000d, so the sending order does not
// follow the numbers here either.
class CUpload0027 : public CDetect0027 {
public:
    explicit CUpload0027(std::string className = "CUpload0027") : CDetect0027(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload002b : public CDetect002b {
public:
    explicit CUpload002b(std::string className = "CUpload002b") : CDetect002b(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// The signal-state twin also logs how many cards it reports.
class CUpload0002 : public CDetect0002 {
public:
    explicit CUpload0002(std::string className = "CUpload0002") : CDetect0002(std::move(className)) {}
    std::list<SBoard> getInputBoards() override;
};

// Answer 0x0063 names no cards: its twin answers as it does.
class CUpload0063 : public CDetect0063 {
public:
    // There is no getInputBoards override here. The manager still fills this answer once for each
    // card, as the first of that card's answers.
    explicit CUpload0063(std::string className = "CUpload0063") : CDetect0063(std::move(className)) {}
};
