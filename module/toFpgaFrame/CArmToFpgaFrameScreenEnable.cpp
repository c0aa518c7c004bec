// Screen enable, freeze and output-port disable frames.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <array>

namespace {
// Builds the frames that switch screens on or off, freeze them and disable output ports. The
// functions ending in _ex build a list and return it without sending; enableScreen,
// enableScreenDirectly and setDisableOutputPort hand such a list to
// sendNormalComposistSerialFrames. The two screen switches first wrap it in batch-start and
// batch-end frames, while setDisableOutputPort sends it bare. Screen frames carry a one-byte flag
// for a whole board, and port frames carry a bitmap for one chip of a board.
constexpr uint8_t kCommandScreenEnable = 0x81;
constexpr uint8_t kCommandFreeze = 0x26;
constexpr uint8_t kCommandPortDisable = 0x38;
constexpr uint16_t kFlagBodyLength = 2;
constexpr uint16_t kPortDisableBodyLength = 15;
// The bitmap begins 5 bytes after the command byte and takes 10 bytes, and 5 + 10 gives the 15 of
// kPortDisableBodyLength. Change the three together.
constexpr std::size_t kPortBitmapOffset = tagSA2FCmdDeal::kOffsetCommand + 5;
constexpr std::size_t kPortBitmapBytes = 10;
using PortBitmap = std::array<uint8_t, kPortBitmapBytes>;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

std::list<COutputBoardSimulator*> outputBoards(const std::list<SBoard>& boards)
{
    return device()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1);
}

// A two-byte frame (command, flag) to one output card.
std::shared_ptr<SFrameWrapper> flagFrame(const COutputBoardSimulator& board, uint8_t command, uint8_t flag,
                                         const COutputGroup* screen, const std::string& text)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    // A board without a screen is still addressable: the header then says that no screen is given
    // and carries index 0, so the null pointer is not followed.
    cmd.setHeader(board.GetSlotToFPGA(), board.GetBoardType(), 0, kFlagBodyLength, command, flag, 1, screen != nullptr,
                  screen != nullptr ? screen->getOutputGroupIdx().getValue() : 0);
    // Despite its name this call queues nothing. It returns a wrapper, or null when the frame
    // length is refused, and the caller decides when the list goes out.
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text);
}

std::shared_ptr<SFrameWrapper> portDisableFrame(const COutputBoardSimulator& board, SAllChipIdx chip,
                                                const PortBitmap& bitmap, const std::string& text)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(board.GetSlotToFPGA(), board.GetBoardType(), chip.getValue(), kPortDisableBodyLength,
                  kCommandPortDisable, 0);
    // The request names the card; the chip travels in the frame header.
    cmd.chipIdx = 0;
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        cmd.putU8(kPortBitmapOffset + i, bitmap[i]);
    }
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text);
}

// Takes the list by value because splice moves the nodes out of it. The order start, frames, end
// is the point of the function; with an empty list the two batch parts are still sent.
void sendBracketed(CArmToFpgaFrame::FrameList frames, const std::vector<std::shared_ptr<COutputGroup>>& outputGroups)
{
    CArmToFpgaFrame::FrameList all = CArmToFpgaFrame::setBatchStart_ex(outputGroups, BatchParamType_Normal);
    all.splice(all.end(), frames);
    all.splice(all.end(), CArmToFpgaFrame::setBatchEnd_ex(outputGroups, BatchParamType_Normal));
    CArmToFpgaFrame::sendNormalComposistSerialFrames(all);
}
}  // namespace

void CArmToFpgaFrame::enableScreen(std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    spdlog::info("{} ", "enableScreen");
    sendBracketed(enableScreen_ex(outputGroups), outputGroups);
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::enableScreen_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    spdlog::info("{} ", "enableScreen_ex");
    FrameList frames;
    for (const auto& screen : outputGroups) {
        if (screen != nullptr) {
            // Only the board keys come from this group. The overload below asks each board for its
            // own screen, and nothing removes duplicates, so a board listed by two groups is
            // handled twice.
            frames.splice(frames.end(), enableScreen_ex(screen->getOutputPort()->getOutputBoardKeys()));
        }
    }
    log("enableScreen_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::enableScreen_ex(const std::list<SBoard>& boards)
{
    spdlog::info("{} ", "enableScreen_ex");
    FrameList frames;
    for (COutputBoardSimulator* board : outputBoards(boards)) {
        const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        // The stored value goes out unchanged, and 1 means off, as the inversion in
        // enableScreenDirectly_ex shows. A board without a screen gets 0 here instead of being
        // skipped.
        const uint8_t screenOff = screen != nullptr ? screen->getRealTimeParam()->GetOGRealTimeParam().enable : 0;
        frames.push_back(flagFrame(*board, kCommandScreenEnable, screenOff, screen.get(), "enableScreen_ex"));
    }
    log("enableScreen_ex");
    return frames;
}

// Sends the state given by the caller and neither reads nor updates the stored enable value, so a
// later enableScreen sends whatever the record holds.
void CArmToFpgaFrame::enableScreenDirectly(std::vector<std::shared_ptr<COutputGroup>> outputGroups, bool enable)
{
    sendBracketed(enableScreenDirectly_ex(outputGroups, enable), outputGroups);
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::enableScreenDirectly_ex(
    std::vector<std::shared_ptr<COutputGroup>> outputGroups, bool enable)
{
    spdlog::info("{} ", "enableScreenDirectly_ex");
    FrameList frames;
    for (const auto& screen : outputGroups) {
        if (screen != nullptr) {
            frames.splice(frames.end(), enableScreenDirectly_ex(screen->getOutputPort()->getOutputBoardKeys(), enable));
        }
    }
    log("enableScreenDirectly_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::enableScreenDirectly_ex(const std::list<SBoard>& boards, bool enable)
{
    spdlog::info("{} ", "enableScreenDirectly_ex");
    FrameList frames;
    for (COutputBoardSimulator* board : outputBoards(boards)) {
        const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        // Unlike enableScreen_ex, a board without a screen gets no frame.
        if (screen != nullptr) {
            frames.push_back(
                flagFrame(*board, kCommandScreenEnable, enable ? 0 : 1, screen.get(), "enableScreenDirectly_ex"));
        }
    }
    log("enableScreenDirectly_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFreezeScreen_ex(const std::list<SBoard>& boards, bool freeze)
{
    FrameList frames;
    for (COutputBoardSimulator* board : outputBoards(boards)) {
        const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        const uint8_t stored = screen->getRealTimeParam()->GetOGRealTimeParam().freeze;
        // The stored freeze wins over the argument: with stored = 1 and freeze = false the frame
        // still carries 1. Passing false therefore releases only screens whose record is not
        // frozen.
        const uint8_t frozen = (freeze || stored != 0) ? 1 : 0;
        frames.push_back(flagFrame(*board, kCommandFreeze, frozen, screen.get(), "setFreezeScreen_ex"));
    }
    log("setFreezeScreen_ex");
    return frames;
}

void CArmToFpgaFrame::setDisableOutputPort()
{
    sendNormalComposistSerialFrames(setDisableOutputPort_ex());
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setDisableOutputPort_ex()
{
    spdlog::info("CArmToFpgaFrame::setDisableOutputPort_ex(void)");
    return setDisableOutputPort_ex(device()->getSubBoardSimulatorsKey<COutputBoardSimulator*>(1));
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setDisableOutputPort_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (COutputBoardSimulator* board : outputBoards(boards)) {
        const auto portsByChip = board->GetPortWithChipIdx();
        spdlog::info("setDisableOutputPort_ex: slot={}", board->GetSlot());
        for (const auto& [chip, ports] : portsByChip) {
            // Starts empty for each chip, and the frame is sent even when no bit gets set, so a
            // chip whose ports are all enabled is told so explicitly.
            PortBitmap bitmap{};
            for (const COutputPortSimulator* port : ports) {
                if (port == nullptr) {
                    continue;
                }
                const uint8_t disable = port->GetDisable();
                const uint8_t portIdx = port->GetPortIdxToBoard();
                spdlog::info("setDisableOutputPort_ex: portIdxToFpga={}, outputPortDisable={}", portIdx, disable);
                // The bitmap has 80 bits: a port numbered past them has no bit to set.
                if (portIdx < kPortBitmapBytes * 8 && disable != 0) {
                    // Eight ports to a byte, lowest bit first: port 13 sets bit 5 of byte 1, which
                    // is 0x20.
                    bitmap[portIdx / 8] |= static_cast<uint8_t>(1u << (portIdx % 8));
                }
            }
            frames.push_back(portDisableFrame(*board, chip, bitmap, "setDisableOutputPort_ex"));
        }
    }
    log("setDisableOutputPort_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::disableNetport_ex(uint8_t disable)
{
    // Collects the keys of all sub-board kinds, not just output boards; the per-slot overload
    // returns an empty list where its lookup as an output board gives null.
    return disableNetport_ex(device()->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1), disable);
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::disableNetport_ex(const std::list<SBoard>& boards, uint8_t disable)
{
    FrameList frames;
    for (const SBoard& key : boards) {
        frames.splice(frames.end(), disableNetport_ex(key.slot, key.type, disable));
    }
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::disableNetport_ex(uint16_t slot, ESubBoardID boardType, uint8_t disable)
{
    FrameList frames;
    auto* board = device()->getSubBoardSimulator<COutputBoardSimulator*>(slot, boardType, 1);
    if (board == nullptr) {
        return frames;
    }
    spdlog::info("disableNetport_ex: slot={}, disable={}", board->GetSlot(), disable);
    PortBitmap bitmap{};
    // Sets or clears all 80 bits whatever ports the chip has. The ports' own disable values are
    // not consulted, so setDisableOutputPort_ex has to run to bring those back.
    bitmap.fill(disable != 0 ? 0xFF : 0x00);
    // Only the chip numbers are used here; each chip gets the same bitmap in its own frame.
    for (const auto& entry : board->GetPortWithChipIdx()) {
        frames.push_back(portDisableFrame(*board, entry.first, bitmap, "disableNetport_ex"));
    }
    return frames;
}
