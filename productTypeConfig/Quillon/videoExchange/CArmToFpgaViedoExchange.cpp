/*
 * Builds the frames that tell two switch chips which input lane feeds each output lane.
 * setVideoExchange_ex first fills a table per chip with empty entries, then walks the live output
 * cards and their routed inputs: outputLaneOf picks the output lane and chip of a video channel,
 * arrive2inputSerdes finds the input lane that leads to that chip, and the pair replaces the empty
 * entry. The same loop hands each card its serdes mapping. The input-output and composition frames
 * come from shared helpers.
 */
#include "productTypeConfig/Quillon/videoExchange/CArmToFpgaViedoExchange.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <array>
#include <utility>

namespace Quillon {

static CDifferenceTypeFactory::Register<CArmToFpgaViedoExchange> registerCArmToFpgaViedoExchange0(
    EDeviceID::Quillon, "CArmToFpgaViedoExchange");

namespace {
constexpr uint16_t kFirstOutputSlot = 4096;
constexpr uint16_t kLastOutputSlot = 4134;
constexpr uint8_t kLanes = 16;
// Also the number of rows an output slot has in each chip's table, so it serves both to split the
// lanes and to index the rows.
constexpr uint8_t kLanesPerChip = 8;
constexpr uint16_t kInputSlots = 40;

constexpr uint8_t kSdiCard = 0x16;
constexpr uint8_t kHdmiCard = 0x38;
constexpr uint8_t kHDBaseTCard = 0x36;

// The lane counts across both chips, 0 to 15: lanes below 8 belong to chip 0, the rest to chip 1.
struct SLane {
    uint8_t lane;
    int chip;
};

// The output lane and switch chip that carry video channel g of a card. A 4K input's group of
// four channels 4b..4b+3 lands on lanes 2b, 2b+1 (chip 0) and 8+2b, 9+2b (chip 1); otherwise an
// even channel 2m lands on lane m of chip 0 and an odd one 2m+1 on lane 8+m of chip 1.
SLane outputLaneOf(int g, bool fourK)
{
    if (g < 0 || g >= kLanes) {
        // Keeps chip and lane valid as table indexes when the channel is outside 0 to 15.
        return {0, 0};
    }
    if (fourK) {
        const int b = g / 4;
        const int r = g % 4;
        // 4K channel 5 has b 1 and r 1 and takes lane 3 of chip 0; channel 6 has r 2 and takes
        // lane 8 + 2 + 2 - 2 = 10 of chip 1.
        return r < 2 ? SLane{static_cast<uint8_t>(2 * b + r), 0} : SLane{static_cast<uint8_t>(8 + 2 * b + r - 2), 1};
    }
    const int m = g / 2;
    return g % 2 == 0 ? SLane{static_cast<uint8_t>(m), 0} : SLane{static_cast<uint8_t>(8 + m), 1};
}

// Lane of port p (0-3) from a card numbered by port; 0 for another port.
int byPort(const std::array<int, 4>& lanes, uint8_t p)
{
    return p < lanes.size() ? lanes[p] : 0;
}
}  // namespace

CArmToFpgaViedoExchange::CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className)
    : ::CArmToFpgaViedoExchange(deviceId, std::move(className))
{
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setInputOutputExchange_ex(const std::list<SBoard>& boards)
{
    return inputOutputExchangeFrames(boards);
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex(
    const std::list<SBoard>& boards)
{
    return setGroupVideosrcComposition_ex(screensOfCards(boards, true));
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex(
    std::vector<std::shared_ptr<COutputGroup>> screens)
{
    return compositionFrames(screens, kInputSlots,
                             [](uint16_t slotIdx) { spdlog::error("slotIdx out of range {}", slotIdx); });
}

// Chooses the rule by card type first and signal class second. SDI and HDMI cards need only the
// port; the HDBaseT card uses the exchange index for 4K, the port and occupy for DL and the port
// for HD; other cards route 4K only. Lane 0 is a real lane as well as the fallback, so the result
// alone does not tell a caller which of the two it got.
int CArmToFpgaViedoExchange::arrive2inputSerdes(const tagSBoardPort& port, int occupy, int switchChip)
{
    const uint8_t p = port.portIdx;
    int exchangeIdx = 0;
    // A 4K input of a card numbered by exchange index sends lanes 0 and 1 of its group to chip 0
    // and lanes 2 and 3 to chip 1.
    const auto byExchange = [&]() {
        auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(
            port.slot, static_cast<ESubBoardID>(port.boardType), 1);
        auto* input = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(p) : nullptr;
        if (input == nullptr) {
            return 0;
        }
        exchangeIdx = input->getExchangeIdx();
        // Eight input lanes hold two groups of four, so only indexes 0 and 1 are usable; another
        // index is reset to 0 for the log line too.
        if (exchangeIdx != 0 && exchangeIdx != 1) {
            exchangeIdx = 0;
            return 0;
        }
        const bool onChip =
            (switchChip == 0 && (occupy == 0 || occupy == 1)) || (switchChip == 1 && (occupy == 2 || occupy == 3));
        // With exchange index 1, occupy 2 towards chip 1 gives lane 6; towards chip 0 it gives 0.
        return onChip ? 4 * exchangeIdx + occupy : 0;
    };
    const std::array<int, 4> chip0{0, 1, 4, 5};
    const std::array<int, 4> hdmiChip1{2, 3, 6, 7};
    int lane = 0;
    switch (port.boardType) {
        // Towards chip 1 this card has the lane pairs in the opposite order to the HDMI card: port
        // 0 uses lane 6, not 2.
        case kSdiCard: lane = byPort(switchChip == 0 ? chip0 : std::array<int, 4>{6, 7, 2, 3}, p); break;
        case kHdmiCard: lane = byPort(switchChip == 0 ? chip0 : hdmiChip1, p); break;
        case kHDBaseTCard:
            if (CInputPortSimulator::is4KSignal(port)) {
                lane = byExchange();
            } else if (CInputPortSimulator::isDLSignal(port)) {
                // The first lane of a DL input goes to chip 0 and the second to chip 1, which
                // agrees with outputLaneOf when the input starts on an even channel.
                lane = occupy == switchChip ? byPort(switchChip == 0 ? chip0 : hdmiChip1, p) : 0;
            } else if (CInputPortSimulator::isHDSignal(port)) {
                lane = byPort(switchChip == 0 ? chip0 : hdmiChip1, p);
            }
            break;
        default: lane = CInputPortSimulator::is4KSignal(port) ? byExchange() : 0; break;
    }
    spdlog::info("videoIdx={},exchangeIdx={}, occupy={},switchChip={},inputSerdes={}", p, exchangeIdx, occupy,
                 switchChip, lane);
    return lane;
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setVideoExchange_ex(const CframeIntervalMs& /*interval*/)
{
    const auto channelInfo = backBoardChannelInfo();
    // crossbarFrame needs the channel info, so without it no frame is built and the cards keep the
    // mappings they had.
    if (!channelInfo) {
        return {};
    }
    // One table per switch chip: lanes 0-7 of every output slot are switched by chip 0, lanes
    // 8-15 by chip 1.
    std::array<CCrossbarTable, 2> tables;
    // Adds eight rows per slot to each table in slot and lane order. The row index passed to put
    // below is computed from that order, so the two must change together.
    for (uint16_t slot = kFirstOutputSlot; slot <= kLastOutputSlot; slot += 2) {
        for (uint8_t lane = 0; lane < kLanes; ++lane) {
            tables[lane < kLanesPerChip ? 0 : 1].addEmpty(slot, lane);
        }
    }
    for (COutputBoardSimulator* card : liveOutputCards()) {
        // Cleared before the card's inputs are walked, so that inputs no longer routed leave no
        // mapping behind.
        card->clearSerdesMapping();
        const uint16_t outSlot = card->GetSlot();
        const long k = (static_cast<long>(outSlot) - kFirstOutputSlot) / 2;
        for (const SRoutedInput& input : routedInputs(*card)) {
            const ESignalClass signal = signalByAddress(input.address);
            const int occupy = occupyOf(signal);
            const uint16_t inSlot = input.card->GetSlot();
            for (int i = 0; i < occupy; ++i) {
                const int g = input.channel + i;
                const SLane out = outputLaneOf(g, signal == ESignalClass::k4K);
                const auto inLane = static_cast<uint8_t>(arrive2inputSerdes(input.address, i, out.chip));
                // Slot 4100 has k 2, so its lane 10 goes to row 8 * 2 + 10 % 8 = 18 of chip 1's
                // table, while the entry itself keeps the full lane number 10.
                tables[static_cast<std::size_t>(out.chip)].put(kLanesPerChip * k + out.lane % kLanesPerChip,
                                                               {1, inSlot, inLane, outSlot, out.lane});
                spdlog::debug("murvo, chip:{}, nOccupyCnt:{}, IN_CHN:{}, IN_Serdes:{}, OU_CHN:{}, OU_Serdes:{}",
                              out.chip, occupy, inSlot, inLane, outSlot, out.lane);
                card->setSerdesMapping(inSlot, static_cast<uint8_t>(g), out.lane);
            }
        }
    }
    return {crossbarFrame(tables[0], 0, 1, *channelInfo), crossbarFrame(tables[1], 1, 1, *channelInfo)};
}

}  // namespace Quillon
