#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>

// The answers about the cards that drive LED receiving cards: fibre ports (0x00a0), net ports
// (0x00a1), net-port areas (0x00a2), the fibre output mode of every fibre card (0x00a5) and the
// transceiver error counters of one output card or preview card (0x00f4). In fibre modes 1 and 2
// the second half of a card's ports carry the mode in their flag byte.

// 0x00a0: per fibre port of the named fibre cards, its information (12-byte records).
class CDetect00a0 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00a0;
    explicit CDetect00a0(std::string className = "CDetect00a0");
    uint32_t doDetect() override;
    std::list<SBoard> _getSubBoards() override;
};

class CUpload00a0 : public CDetect00a0 {
public:
    explicit CUpload00a0(std::string className = "CUpload00a0") : CDetect00a0(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// The output cards a host names, a board type of 0xFF standing for the card in that slot whatever
// its type, keyed by their slot toward the FPGA.
class COutputCardKeys {
public:
    static std::list<SBoard> fromRequest(const SDetect* request);
};

// 0x00a1: per net port of the named output cards, its number, speed and state (12-byte records).
class CDetect00a1 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00a1;
    explicit CDetect00a1(std::string className = "CDetect00a1");
    uint32_t doDetect() override;
    std::list<SBoard> _getSubBoards() override;
};

class CUpload00a1 : public CDetect00a1 {
public:
    explicit CUpload00a1(std::string className = "CUpload00a1") : CDetect00a1(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// 0x00a2: per net port of the named output cards, its area (24-byte records).
class CDetect00a2 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00a2;
    explicit CDetect00a2(std::string className = "CDetect00a2");
    uint32_t doDetect() override;
    std::list<SBoard> _getSubBoards() override;
};

class CUpload00a2 : public CDetect00a2 {
public:
    explicit CUpload00a2(std::string className = "CUpload00a2") : CDetect00a2(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// 0x00a5: per online fibre card, its fibre output mode (8-byte records behind a 16-byte header).
// Reads no card list: query and push answer alike.
class CDetect00a5 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00a5;
    static constexpr std::size_t kHeaderLength = 16;
    explicit CDetect00a5(std::string className = "CDetect00a5");
    uint32_t doDetect() override;
};

class CUpload00a5 : public CDetect00a5 {
public:
    explicit CUpload00a5(std::string className = "CUpload00a5") : CDetect00a5(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// 0x00f4: the transceiver error counters of the first named card: an output card's table as it
// reported it, a preview card's sixteen entries always.
class CDetect00f4 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00f4;
    explicit CDetect00f4(std::string className = "CDetect00f4");
    uint32_t doDetect() override;
    std::list<SBoard> _getSubBoards() override;
};
