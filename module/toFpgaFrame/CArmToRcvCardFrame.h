#pragma once

// Frames to the receiving cards behind the output cards' net ports. The ARM
// cannot reach those cards itself: it hands the output card's FPGA a
// transparent frame (command 0xCC) whose payload the FPGA passes on through
// the addressed port or ports.

#include "core/interface/SBoardHotPlug.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <list>
#include <memory>

struct SFrameWrapper;

// The host's header in front of a receiving-card payload.
#pragma pack(push, 1)
struct tagSSendToRcvHeader {
    uint16_t port;    // device-wide output port; 0xFFFF: every port
    uint8_t screen;   // screen id, passed on with the frame
    uint8_t flags;    // bit 0: address by screen; bits 2 and 3: broadcast through the back board
    uint16_t length;  // payload bytes
};
#pragma pack(pop)
static_assert(sizeof(tagSSendToRcvHeader) == 6, "the host's pass-through header is 6 bytes");

class CArmToRcvCardFrame {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;

    static constexpr uint8_t kCommand = 0xCC;
    // The payload that keeps the frame within the frame area of a request.
    static constexpr uint16_t kMaxPayload = 3433;
    // What a host may hand over in one piece; more is not even looked at.
    static constexpr uint16_t kMaxHostPayload = 16384;

    // The raw-link wrapper of a transparent frame, not sent: always of the
    // receiving-card control type, with the wrapper's own priority.
    static std::shared_ptr<SFrameWrapper> SendFrameTransParentToRcv_ex(const tagSA2FCmdDeal& deal);
    // The same, queued at once as a single frame.
    static void SendFrameTransParentToRcv(const tagSA2FCmdDeal& deal);
    // The frames that make the receiving cards behind the given output cards
    // load their parameters: each port's index to every chip of its card.
    static FrameList loadRcvCardParam_ex(const std::list<SBoard>& boards);
    // Hands `payload` to the receiving cards behind one port (`port`), behind
    // the output cards of `screen` (header flag bit 0), behind every output
    // card, or through the back board to all (flag bits 2 and 3). Refused
    // without a word for a port beyond the product's, no payload or more than
    // 16384 bytes; with an error above 3433 bytes.
    static void sendToRcv(SGlobalPort port, SScreenGroupId screen, tagSSendToRcvHeader* header, unsigned char* payload,
                          unsigned short n, CframeIntervalUs interval);
};
