#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>

// The answers about the output cards: the kinds of output card with their ports (0x0064), the
// output-port overview (0x006a), and the video-output cards' port signal state (0x0090),
// brightness (0x0094), output timing and EDID (0x0096) and display-lock counters (0x00f7). Each
// writes one block from offset 0; its push twin (CUpload + id) answers for the cards its pusher set.

// 0x0064: per kind of online output card, the type and index of each port of its first fault-free
// card. Reads no card list.
class CDetect0064 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0064;
    explicit CDetect0064(std::string className = "CDetect0064");
    uint32_t doDetect() override;
};

class CUpload0064 : public CDetect0064 {
public:
    explicit CUpload0064(std::string className = "CUpload0064") : CDetect0064(std::move(className)) {}
};

// 0x006a: a 20-byte record per main output port of every online output card, then two bytes per
// fibre port of every online fibre card.
class CDetect006a : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x006a;
    explicit CDetect006a(std::string className = "CDetect006a");
    uint32_t doDetect() override;
};

// 0x0090: per port of the named video-output cards, its signal state (16-byte records).
class CDetect0090 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0090;
    explicit CDetect0090(std::string className = "CDetect0090");
    uint32_t doDetect() override;
    std::list<SBoard> _getSubBoards() override;
};

class CUpload0090 : public CDetect0090 {
public:
    explicit CUpload0090(std::string className = "CUpload0090") : CDetect0090(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// 0x0094: per port of the named video-output cards, its brightness (16-byte records).
class CDetect0094 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0094;
    explicit CDetect0094(std::string className = "CDetect0094");
    uint32_t doDetect() override;
    std::list<SBoard> _getSubBoards() override;
};

class CUpload0094 : public CDetect0094 {
public:
    explicit CUpload0094(std::string className = "CUpload0094") : CDetect0094(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// 0x0096: per named video-output card, its output timing and EDID (272-byte records).
class CDetect0096 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0096;
    explicit CDetect0096(std::string className = "CDetect0096");
    uint32_t doDetect() override;
    std::list<SBoard> _getSubBoards() override;
};

class CUpload0096 : public CDetect0096 {
public:
    explicit CUpload0096(std::string className = "CUpload0096") : CDetect0096(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

// 0x00f7: per named video-output card, the display-lock counters of its first 16 ports (24 bytes).
class CDetect00f7 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00f7;
    explicit CDetect00f7(std::string className = "CDetect00f7");
    uint32_t doDetect() override;
    std::list<SBoard> _getSubBoards() override;
};

class CUpload00f7 : public CDetect00f7 {
public:
    explicit CUpload00f7(std::string className = "CUpload00f7") : CDetect00f7(std::move(className)) {}
    std::list<SBoard> _getSubBoards() override { return CDetectSubBoard::_getSubBoards(); }
};
