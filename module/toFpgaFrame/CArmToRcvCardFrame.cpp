/*
 * Wraps payloads for the receiving cards in transparent frames and works out which output-card or
 * back-board chips must carry them. The sending paths share one pattern: transparentFrame builds a
 * request without a destination, the port fields of its body are filled in, address points it at a
 * chip, and SendFrameTransParentToRcv_ex turns it into a raw-link wrapper. One request is
 * re-addressed for chip after chip, so port fields, address and interval must be set before each
 * wrapper is built. loadRcvCardParam_ex only returns its wrappers, while sendToRcv sends its own,
 * one by one or as a parallel batch.
 */
#include "module/toFpgaFrame/CArmToRcvCardFrame.h"

#include "core/interface/SFrameWrapper.h"
#include "core/output/COutputBaseFrame.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;
// The body starts with the command byte, then three 16-bit fields: port at +1, a port selector at
// +3 and payload length at +5. That makes 1 + 2 + 2 + 2 = 7 bytes, so the payload starts at +7 and
// kBodyOverhead must change together with this offset.
constexpr std::size_t kPayload = kBody + 7;
constexpr uint16_t kBodyOverhead = 7;

constexpr uint16_t kBroadcastSlot = 0xFFFF;
constexpr auto kBroadcastBoardType = static_cast<ESubBoardID>(0xF1);
constexpr uint8_t kFlagByScreen = 0x01;
constexpr uint8_t kFlagsBroadcast = 0x0C;
// The pause every chip but the last of a card gets; the last one takes the
// rest of the caller's interval.
constexpr uint32_t kChipPauseUs = 1000;

constexpr uint16_t kLoadPayloadLength = 132;
// The same 1 ms pause in two units: microseconds for the request's own interval, milliseconds for
// the header.
constexpr uint32_t kLoadIntervalUs = 1000;
constexpr uint8_t kLoadIntervalMs = 1;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// A request with the transparent frame's header; slot, board type and chip are the caller's.
tagSA2FCmdDeal transparentFrame(uint16_t payloadLength, uint8_t intervalMs, bool screenFlag, uint8_t screenIdx)
{
    tagSA2FCmdDeal deal = tagSA2FCmdDeal::make();
    // The header counts the whole body, the field at +5 the payload alone: a 132-byte payload
    // announces 139 in the header and 132 in the body.
    deal.setHeader(0, Board_Invalid, 0, static_cast<uint16_t>(payloadLength + kBodyOverhead),
                   CArmToRcvCardFrame::kCommand, 0, intervalMs, screenFlag, screenIdx);
    deal.putU16(kBody + 5, payloadLength);
    return deal;
}

// Slot and board type are kept twice, in the request's members and in the frame bytes, and both
// must agree after re-addressing. The chip goes into the frame bytes only; the member stays 0.
void address(tagSA2FCmdDeal& deal, uint16_t slot, ESubBoardID boardType, uint8_t chip)
{
    deal.slot = slot;
    deal.boardType = static_cast<uint8_t>(boardType);
    deal.chipIdx = 0;
    deal.putU16(tagSA2FCmdDeal::kOffsetSlot, slot);
    deal.putU8(tagSA2FCmdDeal::kOffsetBoardType, static_cast<uint8_t>(boardType));
    deal.putU8(tagSA2FCmdDeal::kOffsetChipIdx, chip);
}

// True once one net port of the chip reports a connection. Ports of other kinds are ignored, and a
// chip without ports counts as having no receivers.
bool chipHasReceivers(const std::vector<COutputPortSimulator*>& ports)
{
    return std::any_of(ports.begin(), ports.end(), [](COutputPortSimulator* port) {
        const auto* net = dynamic_cast<CNetportSimulator*>(port);
        return net != nullptr && net->GetPortInfo().connect();
    });
}

// The available net-port and fibre cards the port areas of `screen` use; empty without that screen.
std::list<CNetportOrFiberBoardSimulator*> screenCards(SScreenGroupId screen)
{
    COutputGroupManger* screens = device()->getDeviceSimulatorHelper()->getOgManger();
    const std::shared_ptr<COutputGroup> group = screens != nullptr ? screens->getOutputGroup(screen) : nullptr;
    if (group == nullptr) {
        return {};
    }
    return device()->getSubBoardSimulators<CNetportOrFiberBoardSimulator*>(group->getOutputPort()->getOutputBoardKeys(),
                                                                           1);
}
}  // namespace

std::shared_ptr<SFrameWrapper> CArmToRcvCardFrame::SendFrameTransParentToRcv_ex(const tagSA2FCmdDeal& deal)
{
    std::shared_ptr<SFrameWrapper> wrapper = CArmToFpgaFrame::sendSFrameWrapper_ex(deal, "");
    if (wrapper == nullptr) {
        return nullptr;
    }
    wrapper->ctlType = FrameControlType_TRANSPARENT_RCV;
    wrapper->priority = 1;
    wrapper->sendEnable = deal.sendFlag;
    wrapper->debug.clear();
    // The receiving cards read the body length the frame really has, not the
    // one a short FPGA frame announces for its padding.
    const std::size_t bodyLength = CArmToFpgaFrame::kRawHeaderSize + tagSA2FCmdDeal::kOffsetBodyLength;
    // Both length bytes must lie inside the buffer, which starts with the raw-link header; a
    // shorter wrapper keeps the length it has.
    if (wrapper->bufferSize >= bodyLength + 2) {
        wrapper->data[bodyLength] = deal.frame[tagSA2FCmdDeal::kOffsetBodyLength];
        wrapper->data[bodyLength + 1] = deal.frame[tagSA2FCmdDeal::kOffsetBodyLength + 1];
    }
    return wrapper;
}

void CArmToRcvCardFrame::SendFrameTransParentToRcv(const tagSA2FCmdDeal& deal)
{
    CArmToFpgaFrame::sendNormalComposistSerialFrames({SendFrameTransParentToRcv_ex(deal)});
}

// Builds one frame per pair of port and chip: a card with 4 ports and 2 chips yields 8 frames. The
// port index is the one within its chip, yet it goes to every chip of the card.
CArmToRcvCardFrame::FrameList CArmToRcvCardFrame::loadRcvCardParam_ex(const std::list<SBoard>& boards)
{
    tagSA2FCmdDeal deal = transparentFrame(kLoadPayloadLength, kLoadIntervalMs, false, 0);
    static constexpr uint8_t kLoadPayloadHead[] = {0x06, 0x00, 0x00, 0xFF, 0xFF, 0x77,
                                                   0x00, 0x00, 0x00, 0x00, 0x01, 0x01};
    std::copy(std::begin(kLoadPayloadHead), std::end(kLoadPayloadHead), deal.frame + kPayload);
    deal.interval = kLoadIntervalUs;

    FrameList frames;
    for (COutputBoardSimulator* board : device()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1)) {
        const std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> chips = board->GetPortWithChipIdx();
        for (COutputPortSimulator* port : board->getPortSimulators<COutputPortSimulator*>()) {
            deal.putU16(kBody + 1, port->GetPortIdxToChip().getValue());
            for (const auto& entry : chips) {
                address(deal, board->GetSlotToFPGA(), board->GetBoardType(), entry.first.getValue());
                frames.push_back(SendFrameTransParentToRcv_ex(deal));
            }
        }
    }
    return frames;
}

void CArmToRcvCardFrame::sendToRcv(SGlobalPort port, SScreenGroupId screen, tagSSendToRcvHeader* header,
                                   unsigned char* payload, unsigned short n, CframeIntervalUs interval)
{
    // The highest port number stands for all ports and skips the range check. Without a slot
    // configuration the count is 0, so every single port is refused.
    const bool allPorts = port.getValue() == SGlobalPort::getMaxValue();
    if (!allPorts) {
        CDeviceSlotConfig* slots = device()->getSlotConfig();
        const int portCount = slots != nullptr ? slots->GetAllOutputBoardMaxNetportCnt() : 0;
        if (port.getValue() >= portCount) {
            return;
        }
    }
    if (payload == nullptr || n == 0 || n > kMaxHostPayload) {
        return;
    }
    // Without a header the flags are 0, which leads an all-ports call to every available net-port
    // and fibre card.
    const uint8_t flags = header != nullptr ? header->flags : 0;
    if (n > kMaxPayload) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", __FILE__, __LINE__);
        CLog::app_error("CArmToRcvCardFrame::sendToRcv len{}", n);
        return;
    }
    tagSA2FCmdDeal deal = transparentFrame(n, 0, (flags & kFlagByScreen) != 0, screen.getValue());
    std::memcpy(deal.frame + kPayload, payload, n);
    // A back board is required on every path, even for a single port; the broadcast branch below
    // relies on this check when it uses the pointer.
    if (device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return;
    }

    if (!allPorts) {
        auto* card = device()->getGlobalNetportFiberBoardSimulator(port, 1);
        auto* target = card != nullptr ? card->getPortSimulator<COutputPortSimulator*>(port) : nullptr;
        if (target == nullptr) {
            return;
        }
        deal.putU16(kBody + 1, target->GetPortIdxToChip().getValue());
        // 1 here goes with a single named port; the all-ports path below writes 0.
        deal.putU16(kBody + 3, 1);
        address(deal, card->GetSlot(), card->GetBoardType(), target->GetChipIdx().getValue());
        deal.interval = interval.getValue();
        SendFrameTransParentToRcv(deal);
        return;
    }

    // Both bits must be set: 0x04 alone falls through to the card loop. Broadcast is tested first,
    // so flags of 0x0D go through the back board, with the screen flag still in the header.
    if ((flags & kFlagsBroadcast) == kFlagsBroadcast) {
        static constexpr uint8_t kBroadcastPorts[] = {0xFF, 0x00, 0x03, 0xFF};
        // These four bytes fill the port and selector fields, +1 to +4, and leave the length at +5
        // intact.
        std::copy(std::begin(kBroadcastPorts), std::end(kBroadcastPorts), deal.frame + kBody + 1);
        deal.interval = interval.getValue();
        auto* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
        for (uint8_t chip : backBoard->getChipIdxToFpga(kCommand, 0)) {
            address(deal, kBroadcastSlot, kBroadcastBoardType, chip);
            SendFrameTransParentToRcv(deal);
        }
        return;
    }

    deal.putU16(kBody + 1, SFpgaChipPort::getMaxValue());
    deal.putU16(kBody + 3, 0);
    const std::list<CNetportOrFiberBoardSimulator*> cards =
        (flags & kFlagByScreen) != 0 ? screenCards(screen)
                                     : device()->getSubBoardSimulators<CNetportOrFiberBoardSimulator*>(1);
    FrameWrapperList frames;
    for (CNetportOrFiberBoardSimulator* card : cards) {
        const std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> chips = card->GetPortWithChipIdx();
        // Compared with chip indexes below, so it names the last chip only while a card's chips
        // are numbered from 0 without gaps. For a card without chips the value wraps, but the loop
        // then never runs.
        const std::size_t lastChip = chips.size() - 1;
        for (const auto& [chip, ports] : chips) {
            if (!chipHasReceivers(ports)) {
                continue;
            }
            address(deal, card->GetSlotToFPGA(), card->GetBoardType(), chip.getValue());
            // A lone chip gets the caller's whole interval. With two chips and 5000 us, chip 0
            // gets 1000 and chip 1 the remaining 4000; with 600 us they get 1000 and 0.
            if (chips.size() < 2) {
                deal.interval = interval.getValue();
            } else if (chip.getValue() != lastChip) {
                deal.interval = kChipPauseUs;
            } else {
                // An interval under the other chips' pause would wrap to a stall of over an hour.
                deal.interval = std::max(interval.getValue(), kChipPauseUs) - kChipPauseUs;
            }
            if (std::shared_ptr<SFrameWrapper> wrapper = SendFrameTransParentToRcv_ex(deal)) {
                frames.push_back(std::move(wrapper));
            }
        }
    }
    // The frames of all cards are handed over together, after the loop, rather than queued one at
    // a time as on the two paths above.
    CArmToFpgaFrame::sendParallelFrames(frames);
}
