#pragma once

// The answers about the IP input cards and their cameras, each with its push twin: the network
// state of the cards' video ports (0x0020), the joint configuration ids (0x0021) and the joint
// configurations (0x0029), the SIP server (0x0023), the decode mode (0x0024), the verify results
// (0x0085), the camera ids (0x0086), the search results (0x0088) and the camera records (0x38b1).
// Every answer starts with the 32-byte header AB AB AB AB, id, total length, record size, count.

#include "module/base/detectAnswer/CDetectInputBoard.h"
#include "module/base/simulator/CIpcListData.h"
#include "module/subBoard/IO/input/IPx2/CIpcJointListData.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CInputBoardSimulator;

// The cameras of one IP input card.
struct tagSVibIpcs {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    std::vector<tagSVibIpcInfo> ipcs;
};

class CDetectIpInputBoard : public CDetectInputBoard {
protected:
    CDetectIpInputBoard(std::string className, uint16_t answerId);
    // The answer's cards: the available input cards that the list names, in the device's order.
    std::list<CInputBoardSimulator*> resolvedCards();
    // Header with the answer id; false when the buffer cannot hold it.
    bool writeHeader(uint32_t total, uint32_t recordSize, uint16_t count);
    bool fits(std::size_t offset, std::size_t size);

    uint16_t m_id;
};

class CDetect0020 : public CDetectIpInputBoard {
public:
    static constexpr uint32_t kRecordSize = 40;
    explicit CDetect0020(std::string className = "CDetect0020") : CDetectIpInputBoard(std::move(className), 0x0020) {}
    uint32_t doDetect() override;
};

class CDetect0021 : public CDetectIpInputBoard {
public:
    explicit CDetect0021(std::string className = "CDetect0021") : CDetectIpInputBoard(std::move(className), 0x0021) {}
    uint32_t doDetect() override;
};

class CDetect0023 : public CDetectIpInputBoard {
public:
    static constexpr uint32_t kRecordSize = 46;
    explicit CDetect0023(std::string className = "CDetect0023") : CDetectIpInputBoard(std::move(className), 0x0023) {}
    uint32_t doDetect() override;
};

class CDetect0024 : public CDetectIpInputBoard {
public:
    static constexpr uint32_t kRecordSize = 22;
    explicit CDetect0024(std::string className = "CDetect0024") : CDetectIpInputBoard(std::move(className), 0x0024) {}
    uint32_t doDetect() override;
};

class CDetect0029 : public CDetectIpInputBoard {
public:
    static constexpr std::size_t kMaxCameras = 64;
    static constexpr uint32_t kCameraEntrySize = 22;
    explicit CDetect0029(std::string className = "CDetect0029") : CDetectIpInputBoard(std::move(className), 0x0029) {}
    uint32_t doDetect() override;
    // The card the answer is about (the first of its list) and that card's joint configurations.
    virtual void getVibIpcJoints(tagSBoardKey& card, std::vector<tagSVibIpcJointInfo>& joints);
};

// Push twins of the card answers: they report the cards their pusher set.
#define VORA_IP_CARD_PUSH(Name, Base)                                                \
    class Name : public Base {                                                       \
    public:                                                                          \
        explicit Name(std::string className = #Name) : Base(std::move(className)) {} \
        std::list<SBoard> getInputBoards() override { return _getSubBoards(); }      \
    }
VORA_IP_CARD_PUSH(CUpload0020, CDetect0020);
VORA_IP_CARD_PUSH(CUpload0021, CDetect0021);
VORA_IP_CARD_PUSH(CUpload0023, CDetect0023);
VORA_IP_CARD_PUSH(CUpload0024, CDetect0024);
VORA_IP_CARD_PUSH(CUpload0029, CDetect0029);
#undef VORA_IP_CARD_PUSH

// The camera answers.
class CDetectIpCameras : public IDataToHost {
protected:
    CDetectIpCameras(std::string className, uint16_t answerId);
    bool writeHeader(uint32_t total, uint32_t recordSize, uint16_t count);
};

class CDetect0085 : public CDetectIpCameras {
public:
    static constexpr uint16_t kAnswerId = 0x0085;
    static constexpr uint32_t kRecordSize = 142;
    explicit CDetect0085(std::string className = "CDetect0085") : CDetectIpCameras(std::move(className), kAnswerId) {}
    uint32_t doDetect() override;
    // The cameras the answer reports; a query has none.
    virtual std::vector<tagSVibIpcInfo> GetVibIpcVerifyList() { return {}; }
};

class CDetect0086 : public CDetectIpCameras {
public:
    static constexpr uint16_t kAnswerId = 0x0086;
    static constexpr std::size_t kIdsOffset = 16;
    explicit CDetect0086(std::string className = "CDetect0086") : CDetectIpCameras(std::move(className), kAnswerId) {}
    uint32_t doDetect() override;
};

class CUpload0086 : public CDetect0086 {
public:
    CUpload0086() : CDetect0086("CUpload0086") {}
};

class CDetect0088 : public CDetectIpCameras {
public:
    static constexpr uint16_t kAnswerId = 0x0088;
    explicit CDetect0088(std::string className = "CDetect0088") : CDetectIpCameras(std::move(className), kAnswerId) {}
    uint32_t doDetect() override;
};

class CUpload0088 : public CDetect0088 {
public:
    explicit CUpload0088(std::string className = "CUpload0088") : CDetect0088(std::move(className)) {}
};

class CDetect38b1 : public CDetectIpCameras {
public:
    static constexpr uint16_t kAnswerId = 0x38b1;
    explicit CDetect38b1(std::string className = "CDetect38b1") : CDetectIpCameras(std::move(className), kAnswerId) {}
    uint32_t doDetect() override;
    // The card and cameras the answer reports; a query has none.
    virtual tagSVibIpcs GetVibIpcs() { return {}; }
};
