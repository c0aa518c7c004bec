/*
 * Builds the crossbar frame for the one switch chip of Tessel and gets the input-output and
 * composition frames from shared helpers. setVideoExchange_ex adds an empty row for each lane of
 * each output slot, then overwrites the rows that the inputs of live output cards occupy. An
 * output lane is simply the channel number, so unlike on Quillon the cards are told no mapping.
 */
#include "productTypeConfig/Tessel/videoExchange/CArmToFpgaViedoExchange.h"

#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace Tessel {

static CDifferenceTypeFactory::Register<CArmToFpgaViedoExchange> registerCArmToFpgaViedoExchange0(
    EDeviceID::Tessel, "CArmToFpgaViedoExchange");

namespace {
constexpr uint16_t kFirstOutputSlot = 4116;
constexpr uint16_t kLastOutputSlot = 4134;
constexpr uint8_t kLanes = 16;
constexpr uint16_t kInputSlots = 40;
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
    return setGroupVideosrcComposition_ex(screensOfCards(boards, false));
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex(
    std::vector<std::shared_ptr<COutputGroup>> screens)
{
    // Quillon passes a logging callback as the last argument; this chassis passes none.
    return compositionFrames(screens, kInputSlots, nullptr);
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setVideoExchange_ex(const CframeIntervalMs& /*interval*/)
{
    const auto channelInfo = backBoardChannelInfo();
    // No channel info means no frame, since crossbarFrame takes it as an argument.
    if (!channelInfo) {
        return {};
    }
    CCrossbarTable table;
    // Sixteen rows per slot, in slot and lane order; the row index given to put below depends on
    // this layout.
    for (uint16_t slot = kFirstOutputSlot; slot <= kLastOutputSlot; slot += 2) {
        for (uint8_t lane = 0; lane < kLanes; ++lane) {
            table.addEmpty(slot, lane);
        }
    }
    const std::list<COutputBoardSimulator*> cards = liveOutputCards();
    spdlog::info("{} outBoards.size:{}", "setVideoExchange_ex", cards.size());
    for (COutputBoardSimulator* card : cards) {
        const uint16_t outSlot = card->GetSlot();
        const long k = (static_cast<long>(outSlot) - kFirstOutputSlot) / 2;
        for (const SRoutedInput& input : routedInputs(*card)) {
            const uint16_t inSlot = input.card->GetSlot();
            const auto x = static_cast<uint8_t>(input.port->getExchangeIdx());
            const uint8_t ch = input.channel;
            const ESignalClass signal = signalByKind(input.address);
            // routeLanes supplies the lane offset j and the log text, and gets back whether put
            // wrote the row.
            routeLanes(signal, [&](int j, const char* what) {
                // A 4K input uses a group of four lanes, so exchange index 1 with j 2 gives lane
                // 6. Other signals count on from the index itself, so index 1 with j 1 gives lane
                // 2.
                const auto inLane = static_cast<uint8_t>(signal == ESignalClass::k4K ? j + 4 * x : x + j);
                const auto outLane = static_cast<uint8_t>(ch + j);
                // Slot 4120 has k 2, so channel 4 with j 1 goes to row 16 * 2 + 4 + 1 = 37.
                const bool written = table.put(kLanes * k + ch + j, {1, inSlot, inLane, outSlot, outLane});
                spdlog::info("{}, {}, IN_Channel:{}, IN_Serdes:{}, OU_Channel:{}, OU_Serdes:{}", "setVideoExchange_ex",
                             what, inSlot, inLane, outSlot, outLane);
                return written;
            });
        }
    }
    return {crossbarFrame(table, 0, 1, *channelInfo)};
}

}  // namespace Tessel
