#pragma once

#include "module/base/detectAnswer/CDetectInputBoard.h"

#include <cstdint>
#include <list>
#include <string>

// The station-logo settings of the input sources as the hosts read them: the text logo in fixed
// items (0x0005) and in items of variable size (0x0015), the picture logo likewise (0x0006,
// 0x002a). One item per input port of each card named, from the source's current settings. The
// CUpload twins answer the cards given to setSubBoards and are pushed after a change.

// 0x0005: text logo, 610-byte items.
class CDetect0005 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0005;
    static constexpr uint32_t kItemLength = 610;
    explicit CDetect0005(std::string className);
    uint32_t doDetect() override;
};

// 0x0015: text logo, items carrying the font name, the text and the thumbnail path whole. The
// header is 28 bytes and names the answer 5. Only whole items are written and counted.
class CDetect0015 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0015;
    static constexpr uint16_t kHeaderAnswerId = 0x0005;
    static constexpr uint32_t kHeaderLength = 28;
    static constexpr uint32_t kFixedLength = 40;
    static constexpr uint32_t kTextBlockLength = 162;
    explicit CDetect0015(std::string className);
    uint32_t doDetect() override;
};

// 0x0006: picture logo, 358-byte items.
class CDetect0006 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0006;
    static constexpr uint32_t kItemLength = 358;
    explicit CDetect0006(std::string className);
    uint32_t doDetect() override;
};

// 0x002a: picture logo, items carrying the file name and the thumbnail path whole. Only whole
// items are written and counted; the answer ends at the first that does not fit.
class CDetect002a : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x002a;
    static constexpr uint32_t kFixedLength = 50;
    explicit CDetect002a(std::string className);
    uint32_t doDetect() override;
};

class CUpload0005 : public CDetect0005 {
public:
    explicit CUpload0005(std::string className = "CUpload0005") : CDetect0005(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload0015 : public CDetect0015 {
public:
    explicit CUpload0015(std::string className = "CUpload0015") : CDetect0015(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload0006 : public CDetect0006 {
public:
    explicit CUpload0006(std::string className = "CUpload0006") : CDetect0006(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};

class CUpload002a : public CDetect002a {
public:
    explicit CUpload002a(std::string className = "CUpload002a") : CDetect002a(std::move(className)) {}
    std::list<SBoard> getInputBoards() override { return CDetectSubBoard::_getSubBoards(); }
};
