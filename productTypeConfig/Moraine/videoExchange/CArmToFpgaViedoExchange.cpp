/*
 * Builds the frames that connect input lanes to output lanes, with the outputs addressed by lane
 * group instead of by slot. The back board's channel info gives the geometry, from which an empty
 * table is laid out; the routed inputs of the live output cards then overwrite their entries, and
 * one crossbar frame carries the result. Input lanes are numbered by the Larkin class's static
 * function, so a change there alters this chassis too.
 */
#include "productTypeConfig/Moraine/videoExchange/CArmToFpgaViedoExchange.h"

#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "productTypeConfig/Larkin/videoExchange/CArmToFpgaViedoExchange.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace Moraine {

static CDifferenceTypeFactory::Register<CArmToFpgaViedoExchange> registerCArmToFpgaViedoExchange0(
    EDeviceID::Moraine, "CArmToFpgaViedoExchange");

namespace {
constexpr uint16_t kInputSlots = 20;
// The crossbar numbers the output lanes from the first output slot's group on, four lanes a
// group, 160 entries before the first group.
constexpr long kFirstEntry = 160;
constexpr long kLanesPerEntryGroup = 4;
// A dual-link entry from this index on no longer fits the frame.
constexpr long kDualLinkLimit = 427;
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
    return compositionFrames(screens, kInputSlots, [](uint16_t slotIdx) {
        spdlog::error("slotIdx > IO_SUBBOARD_SLOT_CNT {} {}", slotIdx, __LINE__);
    });
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setVideoExchange_ex(const CframeIntervalMs& /*interval*/)
{
    const auto channelInfo = backBoardChannelInfo();
    // The geometry comes from this info, so without it no table can be laid out and no frame is
    // sent.
    if (!channelInfo) {
        return {};
    }
    // The back board tells the geometry: g lane groups per output slot, s lanes per group.
    const long groupsPerSlot = CBackBoardSimulator::channelInfoByte(*channelInfo, 7);
    const uint8_t lanesPerGroup = CBackBoardSimulator::channelInfoByte(*channelInfo, 6);
    CCrossbarTable table;
    // Groups are counted from the first card slot, and the output slots are the eleventh to the
    // twentieth, hence 10 to 20 times the groups per slot. With four groups a slot this covers
    // groups 40 to 79.
    for (long group = 10 * groupsPerSlot; group < 20 * groupsPerSlot; ++group) {
        for (uint8_t lane = 0; lane < lanesPerGroup; ++lane) {
            table.addEmpty(static_cast<uint16_t>(group), lane);
        }
    }
    const std::list<COutputBoardSimulator*> cards = liveOutputCards();
    spdlog::info("{} outBoards.size:{}", "setVideoExchange_ex", cards.size());
    for (COutputBoardSimulator* card : cards) {
        const long baseGroup = (static_cast<long>(card->GetSlot()) - kFirstCardSlot) * groupsPerSlot;
        for (const SRoutedInput& input : routedInputs(*card)) {
            const ESignalClass signal = signalByAddress(input.address);
            // A channel splits into a group and a lane within it: channel 6 lies in the card's
            // second group, at lane 2.
            const long group = baseGroup + input.channel / 4;
            const auto inSlot = static_cast<uint16_t>(input.card->GetSlot() - kFirstCardSlot);
            routeLanes(signal, [&](int j, const char* what) {
                const auto lane = static_cast<uint8_t>(input.channel % 4 + j);
                // With four groups a slot, slot 4107 has base group 44; channel 6 with j = 1 then
                // gives group 45, lane 3 and index 4 * 45 - 160 + 3 = 23.
                const long idx = kLanesPerEntryGroup * group - kFirstEntry + lane;
                spdlog::info("tempIdx:{}", idx);
                // Tested before the entry is put, so a dual-link lane past the limit never reaches
                // the table; other signal classes are not held to it.
                if (signal == ESignalClass::kDualLink && idx >= kDualLinkLimit) {
                    return false;
                }
                const uint8_t inLane = Larkin::CArmToFpgaViedoExchange::inputLane(input, signal, j);
                table.put(idx, {1, inSlot, inLane, static_cast<uint16_t>(group), lane});
                spdlog::info("{}, {}, IN_Channel:{}, IN_Serdes:{}, OU_Channel:{}, OU_Serdes:{}", "setVideoExchange_ex",
                             what, inSlot, inLane, group, lane);
                return true;
            });
        }
    }
    // The caller's interval is not used: the frame goes to switch chip 0 with a fixed interval of
    // 1.
    return {crossbarFrame(table, 0, 1, *channelInfo)};
}

}  // namespace Moraine
