#pragma once

#include "core/interface/ESubBoardID.h"
#include "core/vprotocal/fta_frame/CFpgaToArmBaseFrame.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SFrameWrapper;

// Reports of the IP input cards (FPGA answer 0x0801). A report comes in
// numbered packets; they are collected per report type and card, and a
// report whose packets arrived whole and in order is handed to the IP-card
// report reader. One object serves every IP card.
//
// Packet layout behind the FPGA header: transfer length at 22-23, packet kind
// at 24, packet count at 32-33, packet index at 34-35, report type at 36,
// payload length at 40-41, payload from 42.
class CFpgaToArmFrame0801 : public CFpgaToArmBaseFrame {
public:
    static constexpr std::size_t kMinFrameLength = 42;
    static constexpr std::size_t kOffsetTransLen = 22;
    static constexpr std::size_t kOffsetPacketKind = 24;
    static constexpr std::size_t kOffsetPacketCount = 32;
    static constexpr std::size_t kOffsetPacketIndex = 34;
    static constexpr std::size_t kOffsetReportType = 36;
    static constexpr std::size_t kOffsetPayloadLength = 40;
    static constexpr uint16_t kMaxTransLen = 3432;
    static constexpr uint16_t kMaxPayloadLength = 3414;
    static constexpr uint8_t kPacketKindIndexed = 2;

    using PacketList = std::vector<std::shared_ptr<SFrameWrapper>>;

    explicit CFpgaToArmFrame0801(std::string className);
    ~CFpgaToArmFrame0801() override;

    // Checks the packet and adds it to the packets of its report type and
    // card; a bad packet is logged and ignored. The frame is not kept as the
    // current frame.
    void setFrameWrapper(std::shared_ptr<SFrameWrapper> frame) override;
    // Whether the report of the last accepted packet is whole. A report whose
    // final packet arrived with packets missing, doubled or out of order is
    // dropped.
    bool isComplete() override;
    // Hands the whole report to the IP-card report reader and forgets it.
    FrameList process() override;

    // The packets collected for a report type and card, in arrival order.
    PacketList getPackets(uint8_t reportType, tagSBoardKey card) const;

private:
    // The packets of one report so far. A report can only come out whole when
    // every packet's index equals its place in the list; once one does not,
    // the report is broken and only waits for its final packet to be dropped,
    // so its packets are no longer kept: a card that keeps sending a broken
    // report cannot make the list grow.
    struct SReportPackets {
        PacketList packets;
        bool broken = false;
        uint16_t lastIndex = 0;
        uint16_t lastCount = 0;
    };

    bool isFrameValid(const SFrameWrapper& frame) const;
    SReportPackets* currentReport();
    void dropCurrent();

    std::map<uint8_t, std::map<tagSBoardKey, SReportPackets>> m_packets;
    tagSBoardKey m_currentCard;
    uint8_t m_currentReportType = 0;
};
