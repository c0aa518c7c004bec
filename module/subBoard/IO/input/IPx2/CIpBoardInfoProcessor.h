#pragma once

#include "core/interface/ESubBoardID.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SFrameWrapper;

// Reads the reports of the IP input cards (FPGA answer 0x0801), already joined
// per card: the packets of one report in index order. Each report payload
// starts at byte 42 of its packet, its length at bytes 40-41.
//
// STAND-IN: the camera records inside the reports and the IP card's data they
// fill belong to the IP-camera code, which is not written yet. Until then the
// joined payload of the last report of each kind is kept per card.
class CIpBoardInfoProcessor {
public:
    using PacketList = std::vector<std::shared_ptr<SFrameWrapper>>;

    // Report kinds, as byte 36 of a packet carries them.
    static constexpr uint8_t kReportOnvifVerify = 1;
    static constexpr uint8_t kReportSearchOnvif = 2;
    static constexpr uint8_t kReportIpcInfo = 3;

    static constexpr std::size_t kOffsetPayloadLength = 40;
    static constexpr std::size_t kOffsetPayload = 42;

    // Camera decode status.
    static void processIpBoardIpcInfo(PacketList packets);
    // Camera search results.
    static void processIpBoardSearchOnvifInfo(PacketList packets);
    // Camera verification results.
    static void processIpBoardOnvifVerifyInfo(PacketList packets);

    struct SReport {
        // Payloads of the packets, in list order.
        std::vector<uint8_t> payload;
        uint32_t packetCount = 0;
        // How many reports of this kind the card has delivered.
        uint32_t reportCount = 0;
    };
    // The last report of `reportType` from `card`; empty when there was none.
    static SReport getReport(uint8_t reportType, tagSBoardKey card);
    static void clearReports();

private:
    static void keepReport(uint8_t reportType, const PacketList& packets);
};
