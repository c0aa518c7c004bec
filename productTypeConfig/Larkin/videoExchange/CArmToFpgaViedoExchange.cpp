/*
 * Builds the frames that tell the FPGA side which input lane feeds which output lane. The crossbar
 * frame starts as a full table of empty entries, one for each lane of each output slot; the routed
 * inputs of the live output cards then fill their places, and the whole table goes out as one
 * frame. Each routed lane is also noted in the output card's serdes mapping, so table and card
 * have to be updated together. The other frames come from base class helpers, given this chassis's
 * slot count.
 */
#include "productTypeConfig/Larkin/videoExchange/CArmToFpgaViedoExchange.h"

#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <array>
#include <utility>

namespace Larkin {

static CDifferenceTypeFactory::Register<CArmToFpgaViedoExchange> registerCArmToFpgaViedoExchange0(
    EDeviceID::Larkin, "CArmToFpgaViedoExchange");

namespace {
constexpr uint16_t kFirstOutputSlot = 4102;
constexpr uint16_t kLastOutputSlot = 4110;
constexpr uint8_t kLanes = 16;
constexpr uint16_t kInputSlots = 15;
constexpr uint8_t kHDBaseTCard = 0x36;
constexpr uint8_t kSwitchChip = 1;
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
    // Turns the cards into their screens and hands over to the overload below, so both entry
    // points build the frames in the same way.
    return setGroupVideosrcComposition_ex(screensOfCards(boards, false));
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex(
    std::vector<std::shared_ptr<COutputGroup>> screens)
{
    return compositionFrames(screens, kInputSlots, [](uint16_t slotIdx) {
        spdlog::error("slotIdx > IO_SUBBOARD_SLOT_CNT {} {}", slotIdx, __LINE__);
    });
}

// Without an HDBaseT card a 4K input takes four lanes per exchange index, so index 2 with j = 3
// gives 4 * 2 + 3 = 11, while other signals start at the index itself. On the HDBaseT card 4K
// ports 0 and 1 share lanes 0 to 3, ports 2 and 3 share 4 to 7, and dual link on port 2 uses lanes
// 4 and 6. A port or signal outside these tables gives lane 0.
uint8_t CArmToFpgaViedoExchange::inputLane(const SRoutedInput& input, ESignalClass signal, int j)
{
    if (input.address.boardType != kHDBaseTCard) {
        const auto x = static_cast<uint8_t>(input.port->getExchangeIdx());
        return static_cast<uint8_t>(signal == ESignalClass::k4K ? 4 * x + j : x + j);
    }
    // The HDBaseT card's lanes follow the port's place on the card.
    const uint8_t p = input.port->GetPortIdxToBoard();
    switch (signal) {
        case ESignalClass::k4K: return static_cast<uint8_t>(p <= 1 ? j : p <= 3 ? j + 4 : 0);
        case ESignalClass::kDualLink: {
            static constexpr std::array<std::array<uint8_t, 2>, 4> kLanesOf{{{0, 2}, {1, 3}, {4, 6}, {5, 7}}};
            return p < kLanesOf.size() && j >= 0 && j < 2 ? kLanesOf[p][static_cast<std::size_t>(j)] : 0;
        }
        case ESignalClass::kHD: {
            static constexpr std::array<uint8_t, 4> kLanesOf{0, 1, 4, 5};
            return p < kLanesOf.size() ? kLanesOf[p] : 0;
        }
        case ESignalClass::kNone: break;
    }
    return 0;
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setVideoExchange_ex(const CframeIntervalMs& interval)
{
    // Without channel info no frame is sent, and the return comes before any card's serdes mapping
    // is cleared.
    const auto channelInfo = backBoardChannelInfo();
    if (!channelInfo) {
        return {};
    }
    CCrossbarTable table;
    // Unrouted lanes keep these 5 * 16 = 80 empty entries, so the frame describes them too.
    for (uint16_t slot = kFirstOutputSlot; slot <= kLastOutputSlot; slot += 2) {
        for (uint8_t lane = 0; lane < kLanes; ++lane) {
            table.addEmpty(slot, lane);
        }
    }
    const std::list<COutputBoardSimulator*> cards = liveOutputCards();
    spdlog::info("{} outBoards.size:{}", "setVideoExchange_ex", cards.size());
    for (COutputBoardSimulator* card : cards) {
        // Drops the mapping of the previous run, or lanes that are no longer routed would stay in
        // it.
        card->clearSerdesMapping();
        const uint16_t outSlot = card->GetSlot();
        const long k = (static_cast<long>(outSlot) - kFirstOutputSlot) / 2;
        for (const SRoutedInput& input : routedInputs(*card)) {
            const ESignalClass signal = signalByAddress(input.address);
            const uint16_t inSlot = input.card->GetSlot();
            routeLanes(signal, [&](int j, const char* what) {
                const auto lane = static_cast<uint8_t>(input.channel + j);
                const uint8_t inLane = inputLane(input, signal, j);
                // The index counts sixteen lanes per output slot: slot 4106 has k = 2, so its lane
                // 5 goes to 16 * 2 + 5 = 37. The remainder keeps the index within the slot's own
                // sixteen entries. A refused entry returns before the mapping is set, so the card
                // records only lanes the table took.
                if (!table.put(kLanes * k + lane % kLanes, {1, inSlot, inLane, outSlot, lane})) {
                    return false;
                }
                card->setSerdesMapping(inSlot, lane, lane);
                spdlog::info("{}, {}, IN_Channel:{}, IN_Serdes:{}, OU_Channel:{}, OU_Serdes:{}", "setVideoExchange_ex",
                             what, inSlot, inLane, outSlot, lane);
                return true;
            });
        }
    }
    const auto intervalMs = static_cast<uint32_t>(interval.getValue());
    return {crossbarFrame(table, kSwitchChip, intervalMs, *channelInfo, true)};
}

}  // namespace Larkin
