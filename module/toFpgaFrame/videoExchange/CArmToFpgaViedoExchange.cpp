/*
 * Builds the frames that route video inputs to output cards: crossbar frames and per-screen
 * composition frames for the back board, and exchange frames for the output cards. The
 * screen-level entry points here delegate to virtual overloads, while the protected helpers hold
 * the common frame layouts. For a crossbar, a table is first listed with empty entries, lanes from
 * routedInputs() are written over them through routeLanes(), and crossbarFrame() serialises the
 * result with the back board's channel information. Cards, ports and screens are looked up in the
 * device singleton on each call, so no routing state is kept between calls.
 */
#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"

#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
constexpr uint16_t kBackBoardSlot = 241;
constexpr uint16_t kMainBoardSlot = 240;
// Equals the header size, 16, so the command is body byte 0 and the body offsets below count from
// it.
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;

// Crossbar frame: the fixed part behind the header, then 8 bytes per entry.
constexpr uint8_t kCommandCrossbar = 0x11;
constexpr std::size_t kCrossbarFixedBody = 31;
// Entries start at frame byte 16 + 31 = 47, and 426 of them bring the frame to 3455 of its 3456
// bytes. That is where CCrossbarTable::kCapacity comes from, so a change to either size must be
// carried over to it.
constexpr std::size_t kCrossbarEntrySize = 8;

constexpr uint8_t kCommandOutputExchange = 0x03;
constexpr uint8_t kSubCommandOutputExchange = 0x02;
constexpr uint16_t kOutputExchangeBody = 144;

constexpr uint8_t kCommandComposition = 0x05;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}
}  // namespace

CArmToFpgaViedoExchange::CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className)
    : IDifferenceTypeItem(deviceId, std::move(className))
{
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setInputOutputExchange_ex(
    std::vector<std::shared_ptr<COutputGroup>> screens)
{
    FrameList frames;
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            // The call goes to the virtual overload for boards, and splice moves the list nodes,
            // so frames keep screen order without being copied.
            frames.splice(frames.end(), setInputOutputExchange_ex(screen->getOutputPort()->getOutputBoardKeys()));
        }
    }
    return frames;
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex()
{
    // With no helper or no group manager there are no screens to describe, and the result is an
    // empty list rather than an error.
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    if (hub == nullptr || hub->getOgManger() == nullptr) {
        return {};
    }
    return setGroupVideosrcComposition_ex(hub->getOgManger()->getVectorOutputGroup());
}

// ---- Signal classes

CArmToFpgaViedoExchange::ESignalClass CArmToFpgaViedoExchange::signalByKind(const tagSBoardPort& port)
{
    // The tests run from the widest class down and the first match wins, so a port that met
    // several of them would count as the widest.
    if (CInputPortSimulator::is4KSignal(port.portType)) {
        return ESignalClass::k4K;
    }
    if (CInputPortSimulator::isDLSignal(port.portType)) {
        return ESignalClass::kDualLink;
    }
    return CInputPortSimulator::isHDSignal(port.portType) ? ESignalClass::kHD : ESignalClass::kNone;
}

CArmToFpgaViedoExchange::ESignalClass CArmToFpgaViedoExchange::signalByAddress(const tagSBoardPort& port)
{
    if (CInputPortSimulator::is4KSignal(port)) {
        return ESignalClass::k4K;
    }
    if (CInputPortSimulator::isDLSignal(port)) {
        return ESignalClass::kDualLink;
    }
    return CInputPortSimulator::isHDSignal(port) ? ESignalClass::kHD : ESignalClass::kNone;
}

int CArmToFpgaViedoExchange::occupyOf(ESignalClass signal)
{
    // These numbers match the lanes that routeLanes() visits for each class; keep the two in step.
    // A port with no recognised signal takes no channel.
    switch (signal) {
        case ESignalClass::k4K: return 4;
        case ESignalClass::kDualLink: return 2;
        case ESignalClass::kHD: return 1;
        case ESignalClass::kNone: break;
    }
    return 0;
}

// ---- Crossbar

bool CArmToFpgaViedoExchange::CCrossbarTable::addEmpty(uint16_t output, uint8_t outputLane)
{
    if (m_count >= kCapacity) {
        return false;
    }
    // The entry's valid byte stays 0 but its output and lane are already filled in, so an output
    // lane that is never routed still goes out, marked as unused.
    m_entries[m_count++] = SCrossbarEntry{0, 0, 0, output, outputLane};
    return true;
}

bool CArmToFpgaViedoExchange::CCrossbarTable::put(long n, const SCrossbarEntry& entry)
{
    // The index is signed so that a position computed below zero is refused instead of wrapping to
    // a huge one. The count is left alone: an entry put at or beyond count() is stored, yet
    // crossbarFrame() does not send it.
    if (n < 0 || n >= static_cast<long>(kCapacity)) {
        return false;
    }
    m_entries[static_cast<std::size_t>(n)] = entry;
    return true;
}

std::list<COutputBoardSimulator*> CArmToFpgaViedoExchange::liveOutputCards()
{
    return device()->getSubBoardSimulators<COutputBoardSimulator*>(1);
}

std::vector<CArmToFpgaViedoExchange::SRoutedInput> CArmToFpgaViedoExchange::routedInputs(
    const COutputBoardSimulator& card)
{
    std::vector<SRoutedInput> inputs;
    // An input survives only if its address is valid, its card is found and its port is valid and
    // attached to a card. Later steps can therefore use the port and card pointers without
    // checking them; both are borrowed from the device, not owned.
    for (const auto& [channel, address] : card.getFadeInputPorts()) {
        if (!address.isValid()) {
            continue;
        }
        auto* inputCard = device()->getSubBoardSimulator<CInputBoardSimulator*>(
            address.slot, static_cast<ESubBoardID>(address.boardType), 1);
        if (inputCard == nullptr) {
            continue;
        }
        auto* port = inputCard->getPortSimulator<CInputPortSimulator*>(address.portIdx);
        if (port == nullptr || !port->getPortValid() || port->getInputBoardSimulator() == nullptr) {
            continue;
        }
        inputs.push_back(SRoutedInput{channel, address, port, inputCard});
    }
    return inputs;
}

std::optional<std::array<uint16_t, 5>> CArmToFpgaViedoExchange::backBoardChannelInfo()
{
    auto* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    if (backBoard == nullptr) {
        spdlog::error("{}, {}, murvo, ", "setVideoExchange_ex", __LINE__);
        return std::nullopt;
    }
    return backBoard->getChannelInfo();
}

std::shared_ptr<SFrameWrapper> CArmToFpgaViedoExchange::crossbarFrame(const CCrossbarTable& table, uint8_t switchChip,
                                                                      uint32_t intervalMs,
                                                                      const std::array<uint16_t, 5>& channelInfo,
                                                                      bool restBeforeToo)
{
    const std::size_t count = table.count();
    // For 100 entries this is 8 x 100 + 31 = 831 bytes of body, and setHeader() adds 16 for a
    // frame length of 847.
    const auto bodyLength = static_cast<uint16_t>(kCrossbarEntrySize * count + kCrossbarFixedBody);
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(kBackBoardSlot, Board_Back, 0, bodyLength, kCommandCrossbar, 0, static_cast<uint8_t>(intervalMs));
    // Replaces the value setHeader() derived from the truncated byte. For 300 ms the frame byte
    // holds 44, while the record still rests the full 300000 microseconds. It must be set before
    // previousInterval copies it.
    cmd.interval = intervalMs * 1000u;
    if (restBeforeToo) {
        cmd.previousInterval = cmd.interval;
    }
    const auto infoByte = [&channelInfo](std::size_t i) {
        return CBackBoardSimulator::channelInfoByte(channelInfo, i);
    };
    cmd.putU8(kBody + 8, switchChip);
    cmd.putU8(kBody + 9, infoByte(0));
    cmd.putU8(kBody + 10, infoByte(1));
    cmd.putU8(kBody + 11, infoByte(2));
    cmd.putU8(kBody + 17, infoByte(4));
    cmd.putU8(kBody + 18, infoByte(5));
    cmd.putU8(kBody + 19, infoByte(6));
    cmd.putU16(kBody + 25, 1);
    cmd.putU8(kBody + 30, static_cast<uint8_t>(count));
    for (std::size_t n = 0; n < count; ++n) {
        const SCrossbarEntry& e = table.at(n);
        // Entry n starts at 47 + 8n, so entry 2 starts at byte 63. Byte 1 of each entry is not
        // written and keeps the zero from make().
        const std::size_t at = tagSA2FCmdDeal::kHeaderSize + kCrossbarFixedBody + kCrossbarEntrySize * n;
        cmd.putU8(at, e.valid);
        cmd.putU16(at + 2, e.inputSlot);
        cmd.putU8(at + 4, e.inputLane);
        cmd.putU16(at + 5, e.output);
        cmd.putU8(at + 7, e.outputLane);
    }
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setVideoExchange_ex");
}

void CArmToFpgaViedoExchange::logEntryOutsideFrame(int line)
{
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "videoExchange/CArmToFpgaViedoExchange", line);
}

void CArmToFpgaViedoExchange::routeLanes(ESignalClass signal, const std::function<bool(int, const char*)>& route)
{
    switch (signal) {
        case ESignalClass::k4K:
            for (int j = 0; j < 4; ++j) {
                // The result is ignored here, so all four lanes are tried even if one is refused,
                // and a refusal is not logged by this function.
                route(j, "4k");
            }
            break;
        case ESignalClass::kDualLink:
            for (int j = 0; j < 2; ++j) {
                if (!route(j, "DL")) {
                    logEntryOutsideFrame(__LINE__);
                    break;
                }
            }
            break;
        case ESignalClass::kHD: route(0, "hd"); break;
        case ESignalClass::kNone: break;
    }
}

// ---- Output-card exchange and composition

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::inputOutputExchangeFrames(const std::list<SBoard>& boards)
{
    spdlog::info("{} 01", "setInputOutputExchange_ex");
    FrameList frames;
    for (COutputBoardSimulator* card : device()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1)) {
        const tagSA2FOutputExchangeData data = card->getOutputExchangeDataForFpga();
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        // A card without a screen still gets its frame, with screen index 0.
        const uint8_t screenIdx = screen != nullptr ? screen->getOutputGroupIdx().getValue() : 0;
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(card->GetSlot(), card->GetBoardType(), 0, kOutputExchangeBody, kCommandOutputExchange,
                      kSubCommandOutputExchange, 1, true, screenIdx);
        // The card's record starts at body byte 6; the four bytes between it and the sub-command
        // stay zero.
        std::copy(data.bytes.begin(), data.bytes.end(), cmd.frame + kBody + 6);
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setInputOutputExchange_ex"));
    }
    return frames;
}

std::vector<std::shared_ptr<COutputGroup>> CArmToFpgaViedoExchange::screensOfCards(const std::list<SBoard>& boards,
                                                                                   bool orLastScreen)
{
    std::vector<std::shared_ptr<COutputGroup>> screens;
    for (COutputBoardSimulator* card : device()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1)) {
        std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        // The earlier screen is asked for only when the card has no current one, so a current
        // screen takes precedence.
        if (screen == nullptr && orLastScreen) {
            screen = card->getLastOutputGroup();
        }
        // Screens are compared by pointer, so several cards of one screen add it once. The linear
        // search keeps the order of first appearance.
        if (screen != nullptr && std::find(screens.begin(), screens.end(), screen) == screens.end()) {
            screens.push_back(std::move(screen));
        }
    }
    return screens;
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::compositionFrames(
    const std::vector<std::shared_ptr<COutputGroup>>& screens, uint16_t inputSlots,
    const std::function<void(uint16_t)>& outOfRange)
{
    constexpr std::size_t kMainBoardByte = kBody + 10;
    // One mask byte per input slot follows the 11 fixed body bytes, which is why the body length
    // is 11 + inputSlots.
    constexpr std::size_t kMasks = kBody + 11;
    FrameList frames;
    for (const auto& screen : screens) {
        if (screen == nullptr) {
            continue;
        }
        const uint8_t screenIdx = screen->getOutputGroupIdx().getValue();
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(kBackBoardSlot, Board_Back, 0, static_cast<uint16_t>(11 + inputSlots), kCommandComposition, 0, 1,
                      true, screenIdx);
        cmd.putU8(kBody + 2, 1);
        // Equals the number of body bytes from byte 8 to the end: with 20 input slots the body is
        // 31 bytes and this is 23.
        cmd.putU8(kBody + 6, static_cast<uint8_t>(3 + inputSlots));
        for (COutputBoardSimulator* outputCard : screen->getOutputPort()->getOutputBoards()) {
            for (const tagSBoardPort& input : outputCard->getInputVideoChannel()) {
                auto* inputCard = device()->getSubBoardSimulator<CInputBoardSimulator*>(
                    input.slot, static_cast<ESubBoardID>(input.boardType), 1);
                auto* port =
                    inputCard != nullptr ? inputCard->getPortSimulator<CInputPortSimulator*>(input.portIdx) : nullptr;
                CInputBoardSimulator* owner = port != nullptr ? port->getInputBoardSimulator() : nullptr;
                if (owner == nullptr) {
                    continue;
                }
                // Main board inputs have no mask byte; a single flag marks that the screen uses
                // them. This test must precede the slot arithmetic, since slot 240 lies below the
                // first card slot.
                if (owner->GetSlot() == kMainBoardSlot) {
                    cmd.putU8(kMainBoardByte, 1);
                    continue;
                }
                const uint8_t idx = port->GetPortIdxToBoard();
                // An invalid port, or one numbered 8 or higher, gives an empty mask and so leaves
                // the slot's byte unchanged.
                const uint8_t bit = port->getPortValid() && idx < 8 ? static_cast<uint8_t>(1u << idx) : 0;
                // A slot below 4096 wraps to a large unsigned value, so the single upper-bound
                // test normally rejects it as well.
                const auto slotIdx = static_cast<uint16_t>(owner->GetSlot() - kFirstCardSlot);
                if (slotIdx >= inputSlots) {
                    // The callback is optional; an input out of range is skipped with or without
                    // it.
                    if (outOfRange) {
                        outOfRange(slotIdx);
                    }
                    continue;
                }
                // OR gathers the ports of one card, whichever output cards use them, and relies on
                // make() having zeroed the byte. Port 3 of the card in slot 4098 has slot index 2
                // and sets 0x08 in frame byte 29.
                cmd.frame[kMasks + slotIdx] |= bit;
            }
        }
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setGroupVideosrcComposition_ex"));
    }
    return frames;
}
