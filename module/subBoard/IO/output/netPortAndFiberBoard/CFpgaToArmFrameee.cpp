/*
 * Relays an answer of a receiving card from the FPGA to a host. process() reads slot, board type,
 * chip and port from the received frame, swaps the port index for the device-wide one, settles the
 * length and copies out what lies behind the FPGA header. The device helper supplies the
 * destination. A frame that is too short, or for which no destination is known, yields an empty
 * list.
 */
#include "module/subBoard/IO/output/netPortAndFiberBoard/CFpgaToArmFrameee.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/fta_frame/CFpgaFrameHeader.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CFpgaToArmFrameee> s_register("CFpgaToArmFrameee");

using H = CFpgaFrameHeader;

constexpr uint8_t kCommandRcvReply = 0xee;
constexpr uint8_t kFlagPortValid = 0x01;
// Both bits are compared, not just one: flags 0x03 mark a valid index and a fixed reply, while
// 0x07 gives 0x06 and is relayed at its full length.
constexpr uint8_t kReplyKindMask = 0x06;
constexpr uint8_t kReplyKindFixed = 0x02;
}  // namespace

CFpgaToArmFrameee::CFpgaToArmFrameee(std::string className) : CFpgaToArmBaseFrame(std::move(className)) {}

CFpgaToArmFrameee::~CFpgaToArmFrameee() = default;

void CFpgaToArmFrameee::setFrameWrapper(std::shared_ptr<SFrameWrapper> frame)
{
    CFpgaToArmBaseFrame::setFrameWrapper(std::move(frame));
}

CBaseFrame::FrameList CFpgaToArmFrameee::process()
{
    if (!m_frame || m_frame->bufferSize <= H::kHeaderLength) {
        return {};
    }
    SFrameWrapper& frame = *m_frame;
    const uint16_t slot = H::slot(frame);
    const uint8_t boardType = H::boardType(frame);
    const uint16_t chipPort = H::u16(frame, kOffsetPortIdx);
    const uint8_t flags = H::u8(frame, kOffsetFlags);
    const bool portValid = (flags & kFlagPortValid) != 0;
    spdlog::debug("a1 1 slot={}, baordType={}, netportIdx={}, valid={}", slot, boardType, chipPort, portValid ? 1 : 0);

    CDeviceSimulator* device = getDeviceSimulator();
    if (device == nullptr) {
        // Without the device model there is no port to renumber and no host to answer.
        return {};
    }
    if (portValid) {
        auto* board = device->getSubBoardSimulator<CIOBoardSimluator*>(slot, static_cast<ESubBoardID>(boardType), 1);
        COutputPortSimulator* port = board != nullptr ? board->getPortSimulator<COutputPortSimulator*>(
                                                            SAllChipIdx(H::chipIdx(frame)), SFpgaChipPort(chipPort))
                                                      : nullptr;
        if (port != nullptr) {
            // Overwrites the index in the received buffer, inside the part relayed below, so it
            // must come before the reply is built. Running process() again on the same frame would
            // take the device-wide index for a chip-local one. If the port is not found, the index
            // goes out as received.
            H::putU16(frame, kOffsetPortIdx, port->GetGlobalPortIdx().getValue());
        }
    }

    // Cannot wrap below zero, because frames no longer than the header were turned away at the
    // top.
    std::size_t length = frame.bufferSize - H::kHeaderLength;
    if (H::command(frame) == kCommandRcvReply && (flags & kReplyKindMask) == kReplyKindFixed) {
        if (length < kFixedReplyLength) {
            // The host reads a fixed reply as 64 bytes; a shorter one would
            // hand it bytes that never came from the card.
            spdlog::error("CFpgaToArmFrameee fixed reply cut short, slot={}, len={}", slot, frame.bufferSize);
            return {};
        }
        // Cuts off anything behind the fixed part: a 200-byte frame has 184 bytes after the
        // 16-byte header, of which 64 are sent.
        length = kFixedReplyLength;
    }

    auto reply = std::make_shared<SFrameWrapper>();
    reply->setData(frame.data.get() + H::kHeaderLength, length);
    // The channel type doubles as the test for a destination; with an unknown one the finished
    // reply is dropped.
    reply->channelType = device->getDeviceSimulatorHelper()->getRcvTransparentAddress(reply->interface);
    if (reply->channelType == FrameChannelType_UNKNOW) {
        spdlog::warn("CFpgaToArmFrameee no host asked for receiving-card data, slot={}", slot);
        return {};
    }
    return {reply};
}
