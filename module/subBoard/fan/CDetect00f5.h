#pragma once

#include "module/base/detectAnswer/CDetectSubBoard.h"

#include <cstdint>
#include <list>
#include <string>

// Answer 0x00F5: every fan of the listed fan-control boards and back boards with its speed, work
// mode and limits, and the device-wide fan change reason.
class CDetect00f5 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00F5;
    static constexpr uint32_t kRecordSize = 32;

    explicit CDetect00f5(std::string className = "CDetect00f5");
    uint32_t doDetect() override;
    // The boards of the host's request, in request order.
    virtual std::list<SBoard> getFanBoards();
};

// Answer 0x00F6: the board temperatures that the listed fan-control boards report.
class CDetect00f6 : public CDetectSubBoard {
public:
    static constexpr uint16_t kAnswerId = 0x00F6;
    static constexpr uint32_t kRecordSize = 24;

    explicit CDetect00f6(std::string className = "CDetect00f6");
    uint32_t doDetect() override;
    virtual std::list<SBoard> getFanBoards();
};
