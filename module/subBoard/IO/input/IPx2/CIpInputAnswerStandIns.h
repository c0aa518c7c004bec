#pragma once

// STAND-INS until the IP input cards' answers land: the IP input card answers 0x0020, 0x0021,
// 0x0029, 0x0023 and 0x0024 (push twins), the camera verification list 0x0085 and the camera
// list 0x38b1. Each answers only the 8-byte answer sub-header (AB AB AB AB, answer id, total
// length 8) and keeps the cards or cameras it was given, so that the order of an input card's
// pushes and the parts of a camera list can be seen. The IP subsystem replaces these classes in
// place and keeps the names, the setters and the list getters.

#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"
#include "module/base/simulator/CIpcListData.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CUpload0020 : public CDetectSubBoardStandIn {
public:
    explicit CUpload0020(std::string className = "CUpload0020") : CDetectSubBoardStandIn(std::move(className), 0x0020)
    {
    }
};

class CUpload0021 : public CDetectSubBoardStandIn {
public:
    explicit CUpload0021(std::string className = "CUpload0021") : CDetectSubBoardStandIn(std::move(className), 0x0021)
    {
    }
};

class CUpload0029 : public CDetectSubBoardStandIn {
public:
    explicit CUpload0029(std::string className = "CUpload0029") : CDetectSubBoardStandIn(std::move(className), 0x0029)
    {
    }
};

class CUpload0023 : public CDetectSubBoardStandIn {
public:
    explicit CUpload0023(std::string className = "CUpload0023") : CDetectSubBoardStandIn(std::move(className), 0x0023)
    {
    }
};

class CUpload0024 : public CDetectSubBoardStandIn {
public:
    explicit CUpload0024(std::string className = "CUpload0024") : CDetectSubBoardStandIn(std::move(className), 0x0024)
    {
    }
};

// The cameras of one IP input card.
struct tagSVibIpcs {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    std::vector<tagSVibIpcInfo> ipcs;
};

// 0x0085: the card's verification information per camera of GetVibIpcVerifyList (empty here).
class CDetect0085 : public CDetectStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x0085;
    explicit CDetect0085(std::string className = "CDetect0085") : CDetectStandIn(std::move(className), kAnswerId) {}
    virtual std::vector<tagSVibIpcInfo> GetVibIpcVerifyList() { return {}; }
};

// 0x38b1: the cameras of the IP input card GetVibIpcs names (an empty record here).
class CDetect38b1 : public CDetectStandIn {
public:
    static constexpr uint16_t kAnswerId = 0x38b1;
    explicit CDetect38b1(std::string className = "CDetect38b1") : CDetectStandIn(std::move(className), kAnswerId) {}
    virtual tagSVibIpcs GetVibIpcs() { return {}; }
};
