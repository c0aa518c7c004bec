// The layer sequence: every frame that carries a change of what the screens
// show, in the order the cards take it, inside one batch bracket.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>

namespace {
// A fade's routing frames go out slower, so that the cards follow the cross-fade.
constexpr int32_t kFadeExchangeIntervalMs = 100;
constexpr int32_t kExchangeIntervalMs = 1;
constexpr uint16_t kAllIpCards = 0xFFFF;

bool showsIpCameraLayers(const std::set<EFpgaParam>& params)
{
    return params.count(ogLayer) != 0 || params.count(og3DParam) != 0 || params.count(ipcCamera) != 0 ||
           params.count(ipcLayerLayout) != 0;
}

// The output cards a screen's port areas use, whether available or not, in
// the order of the screen's card set.
std::set<COutputBoardSimulator*> screenCards(COutputGroup& screen)
{
    const std::list<COutputBoardSimulator*> cards =
        CDeviceSimulator::getInstance()->getSubBoardSimulators<COutputBoardSimulator*>(
            screen.getOutputPort()->getOutputBoardKeys(), 0);
    return {cards.begin(), cards.end()};
}

// The output cards recompute their layers and video channels before any
// frame of the change is built, so that the frames carry the new layout.
std::vector<std::shared_ptr<COutputGroup>> recomputeLayers(const std::list<SBoard>& boards)
{
    const std::list<COutputBoardSimulator*> cards =
        CDeviceSimulator::getInstance()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1);
    COutputBoardSimulator::mutipleThreadCalInputParams(cards);
    std::vector<std::shared_ptr<COutputGroup>> screens;
    for (COutputBoardSimulator* card : cards) {
        std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen != nullptr && std::find(screens.begin(), screens.end(), screen) == screens.end()) {
            screens.push_back(std::move(screen));
        }
    }
    for (const auto& screen : screens) {
        const std::set<COutputBoardSimulator*> ofScreen = screenCards(*screen);
        // The first card that runs out of video channels marks the screen's fade.
        for (COutputBoardSimulator* card : ofScreen) {
            if (card->CalLayerAndInputUnderLoad()) {
                break;
            }
        }
        for (COutputBoardSimulator* card : ofScreen) {
            if (std::find(cards.begin(), cards.end(), card) != cards.end()) {
                card->CalLayerAndInputFadeinFadeoutVideoChannel();
            }
        }
    }
    return screens;
}
}  // namespace

void CArmToFpgaFrame::setSequenceTraceForTesting(std::vector<std::string>* trace)
{
    std::lock_guard<std::mutex> lock(m_dispatchMutex);
    m_sequenceTrace = trace;
}

std::unique_ptr<CArmToFpgaViedoExchange> CArmToFpgaFrame::setVideoExchangeForTesting(
    std::unique_ptr<CArmToFpgaViedoExchange> exchange)
{
    std::lock_guard<std::mutex> lock(m_dispatchMutex);
    std::swap(m_videoExchange, exchange);
    return exchange;
}

void CArmToFpgaFrame::traceSequence(std::string step)
{
    if (m_sequenceTrace != nullptr) {
        m_sequenceTrace->push_back(std::move(step));
    }
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::sendLayer_ex(const std::set<EFpgaParam>& params,
                                                         const std::list<SBoard>& boards)
{
    spdlog::info("tarvik CArmToFpgaFrame::sendLayer_ex");
    for (const SBoard& key : boards) {
        spdlog::info("CArmToFpgaFrame::sendLayer_ex {}", key.debugStr());
    }
    FrameList frames;
    const auto add = [&](const char* step, FrameList built) {
        traceSequence(step);
        frames.splice(frames.end(), built);
    };
    add("setSubBoardInfoGrouping_ex", setSubBoardInfoGrouping_ex(boards));
    add("setBatchStart_ex", setBatchStart_ex(boards, BatchParamType_Normal));
    spdlog::info("{} 00, subBoards.size={}", "sendLayer_ex", boards.size());
    const auto start = std::chrono::steady_clock::now();

    if (!boards.empty()) {
        const std::vector<std::shared_ptr<COutputGroup>> screens = recomputeLayers(boards);
        if (m_videoExchange != nullptr) {
            const CframeIntervalMs interval(params.count(fadeStartup) != 0 ? kFadeExchangeIntervalMs
                                                                           : kExchangeIntervalMs);
            traceSequence("setVideoExchange_ex " + std::to_string(interval.getValue()));
            frames.splice(frames.end(), m_videoExchange->setVideoExchange_ex(interval));
            add("setGroupVideosrcComposition_ex", m_videoExchange->setGroupVideosrcComposition_ex(boards));
        }
        // One hot-standby group per screen, however many of its cards the change names.
        for (const auto& screen : screens) {
            traceSequence("setDualMachineHotStandby og" + std::to_string(screen->getOutputGroupIdx().getValue()));
            frames.splice(frames.end(), setDualMachineHotStandby({screen}));
        }
    }
    spdlog::info("{} 01", "sendLayer_ex");

    add("setVsync_ex", setVsync_ex(boards));
    add("setTagCoefficient_ex", setTagCoefficient_ex(boards));
    add("setBackground_ex", setBackground_ex(boards));
    add("setScalerParam_ex", setScalerParam_ex(boards));
    if (m_videoExchange != nullptr) {
        add("setInputOutputExchange_ex", m_videoExchange->setInputOutputExchange_ex(boards));
    }
    add("setVirtualPixel_ex", setVirtualPixel_ex(boards));
    if (showsIpCameraLayers(params)) {
        add("setIpcLayerInfos_ex", setIpcLayerInfos_ex(kAllIpCards, 0, 0));
    }
    add("setBatchEnd_ex", setBatchEnd_ex(boards, BatchParamType_Normal));

    spdlog::info(
        "sendLayer_ex end time {} ",
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    spdlog::debug("{}: frames.size={}", "sendLayer_ex", frames.size());
    return frames;
}
