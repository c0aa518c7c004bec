#pragma once

#include "core/interface/ESubBoardID.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct SFrameWrapper;

// Reads the reports of the IP input cards (FPGA answer 0x0801), already collected per card: the
// frames of one report in index order. Each frame's payload starts at byte 42, its length at bytes
// 40-41; the first payload opens with an 8-byte head whose first word is the item count, and the
// items run on across the frames without gaps. Search results, verification results and the
// cameras' decode status go to the hub's card-report store; a decode-status report also binds the
// screens' camera layers to the card that decodes them and tells the hosts.
class CIpBoardInfoProcessor {
public:
    using PacketList = std::vector<std::shared_ptr<SFrameWrapper>>;

    // Report kinds, as byte 36 of a frame carries them.
    static constexpr uint8_t kReportOnvifVerify = 1;
    static constexpr uint8_t kReportSearchOnvif = 2;
    static constexpr uint8_t kReportIpcInfo = 3;

    static constexpr std::size_t kOffsetPayloadLength = 40;
    static constexpr std::size_t kOffsetPayload = 42;
    static constexpr std::size_t kReportHead = 8;
    static constexpr std::size_t kSearchItemSize = 4;
    static constexpr std::size_t kIpcItemSize = 14;

    static void processIpBoardSearchOnvifInfo(PacketList packets);
    static void processIpBoardOnvifVerifyInfo(PacketList packets);
    // False when the report was dropped (a first frame too short for the head).
    static bool processIpBoardIpcInfo(PacketList packets);

    static bool updateIpBoardSearchOnvifInfo(const PacketList& packets);
    static bool updateIpBoardOnvifVerifyInfo(const PacketList& packets);
    static bool updateIpBoardIpcInfo(const PacketList& packets);
    // Pushes the device's camera list (0x38b1) at once.
    static void uploadBoardInfo();
    // Binds or unbinds the screens' camera layers after the card's decode status changed, tells the
    // hosts and sends the layers of the screens that are not fading.
    static void updateIpcLayerInfo(tagSBoardKey card);

    // Joins the frames of one report: `onItem` gets each complete item of `itemSize` bytes in
    // report order; `card` is the card of the last frame. False when the first frame carries fewer
    // than 8 payload bytes (the report is dropped, no item is handed out).
    static bool joinReport(const PacketList& packets, std::size_t itemSize, tagSBoardKey& card,
                           const std::function<void(const uint8_t*)>& onItem);
};
