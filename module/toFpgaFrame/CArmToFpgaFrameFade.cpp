// The fade path: a preset scene loaded on a screen whose fade is on cross-fades
// from the old picture to the new one. Only what a cross-fade changes is built,
// and the change ends with the fade's own batch end, or, when an output card
// cannot hold the old and new inputs at once, with an ending that keeps the
// picture whole at the cost of the fade.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/fade/CFadeProcess.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/IPx2/CIpcHandle.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {
using Params = std::set<EFpgaParam>;
using Screens = std::vector<std::shared_ptr<COutputGroup>>;

bool hasAny(const Params& params, std::initializer_list<EFpgaParam> group)
{
    return std::any_of(group.begin(), group.end(), [&](EFpgaParam p) { return params.count(p) != 0; });
}

// Kinds that change what the fading screen shows. Narrower than the ordinary
// dispatcher's layer kinds: 3D parameters, hot standby and IP cameras do not fade.
constexpr std::initializer_list<EFpgaParam> kFadeLayerGroup = {
    ogOutputPortPos, ogVideoOutputArea, ogNetPortArea, ogOutputArea,    ogCanvas,
    ogLayer,         ogFreqMultFrame,   og3DEnable,    og3DRightEyePos, inputClip};
// Inside the layer group only.
constexpr std::initializer_list<EFpgaParam> kFreqMultAreaGroup = {ogCanvas, ogFreqMultFrame, og3DEnable,
                                                                  og3DRightEyePos};
constexpr std::initializer_list<EFpgaParam> kFreqMultParamGroup = {ogFreqMult, ogFreqMultParam, og3DEnable};
constexpr std::initializer_list<EFpgaParam> kInputBrightnessGroup = {ogNetPortArea, ogOutputArea, ogFreqMultFrame,
                                                                     ogBrightness, inputBrightness};
constexpr std::initializer_list<EFpgaParam> kInputVideoGroup = {ogLayer, og3DEnable};

constexpr uint16_t kAllSlots = 0xFFFF;
constexpr uint8_t kAllFreqMultAreas = 0xFF;
constexpr int32_t kExchangeIntervalMs = 1;
constexpr int32_t kFadePauseMs = 200;
constexpr int32_t kUnderLoadPauseMs = 50;
constexpr auto kUnderLoadSleep = std::chrono::milliseconds(200);

constexpr uint8_t kTextOsd = 0;
constexpr uint8_t kPictureOsd = 1;

std::mutex g_sleepMutex;
std::function<void(std::chrono::milliseconds)> g_sleep;  // guarded by g_sleepMutex

void append(CArmToFpgaFrame::FrameList& result, CArmToFpgaFrame::FrameList frames)
{
    result.splice(result.end(), frames);
}

// What the screens' enabled displays do: a display that is see-through or
// rolls changes every frame, so it cannot wait for a fade that has to be cut.
struct SOsdState {
    uint8_t opacity = 0;
    uint8_t rollState = 0;
    bool effect() const { return opacity != 0 || rollState != 0; }
};

void addOsd(SOsdState& state, uint8_t flag, uint32_t roll, uint8_t opacity)
{
    state.opacity = static_cast<uint8_t>(state.opacity + opacity);
    if (flag != 0 && roll != 0) {
        state.rollState = 1;
    }
}

SOsdState osdState(const Screens& screens)
{
    SOsdState state;
    for (const auto& screen : screens) {
        if (screen == nullptr) {
            continue;
        }
        tagSOGOsdSubtitleInfo text;
        if (const std::set<SOsdId> ids = screen->getOsd()->getEnabledOsd(kTextOsd); !ids.empty()) {
            screen->getOsd()->getOsdInfo(*ids.begin(), text);
        }
        tagSOGOsdPicInfo picture;
        if (const std::set<SOsdId> ids = screen->getOsdPic()->getEnabledOsd(kPictureOsd); !ids.empty()) {
            screen->getOsdPic()->getOsdInfo(*ids.begin(), picture);
        }
        // A display rolls with its scroll switch and speed; its opacity is its transparency.
        addOsd(state, text.osdAttr.scroll.enable, text.osdAttr.scroll.speed, text.osdAttr.transparency);
        addOsd(state, picture.osdAttr.scroll.enable, picture.osdAttr.scroll.speed, picture.osdAttr.transparency);
    }
    return state;
}
}  // namespace

void CArmToFpgaFrame::setFadeSleepForTesting(std::function<void(std::chrono::milliseconds)> sleep)
{
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_sleep = std::move(sleep);
}

void CArmToFpgaFrame::SetFadeParamToFpga(std::set<EFpgaParam>& params,
                                         std::vector<std::shared_ptr<COutputGroup>> outputGroups, bool bPowon)
{
    const char* typeName = typeid(*this).name();
    spdlog::debug("{}::{}, outputGroups.size={}, bPowon={}", typeName, "SetFadeParamToFpga", outputGroups.size(),
                  bPowon);
    const auto start = std::chrono::steady_clock::now();
    bool underLoad = false;
    sendNormalComposistSerialFrames(SetParamToFpgaFade_ex(params, underLoad, outputGroups, false));
    if (underLoad) {
        // The cards switch their inputs after the fade's batch end: give them the time before
        // anything else reaches them.
        std::function<void(std::chrono::milliseconds)> sleep;
        {
            std::lock_guard<std::mutex> lock(g_sleepMutex);
            sleep = g_sleep;
        }
        if (sleep) {
            sleep(kUnderLoadSleep);
        } else {
            std::this_thread::sleep_for(kUnderLoadSleep);
        }
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    spdlog::debug("{}::{} durTime={} ms, underLoad={}", typeName, "SetFadeParamToFpga", ms, underLoad);
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::SetParamToFpgaFade_ex(
    std::set<EFpgaParam>& params, bool& underLoad, std::vector<std::shared_ptr<COutputGroup>> outputGroups,
    bool /*bPowon*/)
{
    std::lock_guard<std::mutex> lock(m_dispatchMutex);
    FrameList result;
    std::erase(outputGroups, nullptr);
    const Screens& screens = outputGroups;

    bool edidChanged = false;
    for (const auto& screen : screens) {
        if (screen->GetOGScreenType() == OgScreenType_VideoPort) {
            edidChanged = screen->getOutputPort()->CheckOgOpAreaAndOpBoardEdid() || edidChanged;
        }
    }
    if (edidChanged) {
        // Nothing on this path builds the timing; the kind only travels in the set.
        params.insert(outputVideoTiming);
    }

    std::vector<std::set<COutputBoardSimulator*>> cardsOfScreens;
    std::set<COutputBoardSimulator*> boards;
    for (const auto& screen : screens) {
        cardsOfScreens.push_back(screen->getOutputPort()->getOutputBoards());
        boards.insert(cardsOfScreens.back().begin(), cardsOfScreens.back().end());
    }
    const SOsdState osd = osdState(screens);

    for (COutputBoardSimulator* board : boards) {
        board->calAllInputParams();
    }
    // Each card's answer overwrites its screen's under-load flag: a screen stops at its first card
    // under load, so that one full card is enough to drop the screen's previous inputs.
    for (const std::set<COutputBoardSimulator*>& ofScreen : cardsOfScreens) {
        for (COutputBoardSimulator* board : ofScreen) {
            if (board->CalLayerAndInputUnderLoad()) {
                spdlog::warn("CArmToFpgaFrame::SetParamToFpgaFade_ex, underLoad, slot={}, boardType={}",
                             board->GetSlotToFPGA(), static_cast<unsigned>(board->GetBoardType()));
                underLoad = true;
                break;
            }
        }
    }

    if (params.count(ipcLayerLayout) != 0 && m_hub != nullptr) {
        if (CIpcHandle* ipc = m_hub->getIpcHandle(); ipc != nullptr && ipc->getIpcRealTimeDeal() != nullptr) {
            traceStep("CalIPCLayerLayoutInfoTemp");
            ipc->getIpcRealTimeDeal()->CalIPCLayerLayoutInfoTemp();
        }
    }

    // The routing frames of the cross-fade: sent in the middle of the change, or
    // after the fade's batch end when a card is under load and nothing on
    // screen needs the fade kept.
    FrameList heldExchange;
    const bool exchangeAfterEnd = underLoad && !osd.effect();
    if (!params.empty()) {
        if (hasAny(params, kFadeLayerGroup)) {
            traceStep("setSubBoardInfoGrouping_ex");
            append(result, setSubBoardInfoGrouping_ex());
            if (!screens.empty()) {
                for (COutputBoardSimulator* board : boards) {
                    board->CalLayerAndInputFadeinFadeoutVideoChannel();
                }
                if (m_videoExchange != nullptr) {
                    heldExchange = m_videoExchange->setVideoExchange_ex(CframeIntervalMs(kExchangeIntervalMs));
                    if (!exchangeAfterEnd) {
                        traceStep("setVideoExchange_ex");
                        append(result, std::move(heldExchange));
                        heldExchange.clear();
                        traceStep("setGroupVideosrcComposition_ex");
                        append(result, m_videoExchange->setGroupVideosrcComposition_ex());
                    }
                }
            }
            traceStep("setVsync_ex");
            append(result, setVsync_ex(screens));
            traceStep("setTagCoefficient_ex");
            append(result, setTagCoefficient_ex(screens));
            traceStep("setBackground_ex");
            append(result, setBackground_ex(screens));
            traceStep("setScalerParam_ex");
            append(result, setScalerParam_ex(screens));
            if (m_videoExchange != nullptr) {
                traceStep("setInputOutputExchange_ex");
                append(result, m_videoExchange->setInputOutputExchange_ex(screens));
            }
            traceStep("setFadeinFadeoutCut_ex");
            append(result, setFadeinFadeoutCut_ex(screens));
            traceStep("setIpcLayerInfos_ex");
            append(result, setIpcLayerInfos_ex(kAllSlots, 0, 0));
            if (hasAny(params, kFreqMultAreaGroup)) {
                traceStep("setFreqMultArea_ex");
                append(result, setFreqMultArea_ex(screens, kAllFreqMultAreas));
            }
            if (hasAny(params, kFreqMultParamGroup)) {
                traceStep("setFreqMultParam_ex");
                append(result, setFreqMultParam_ex(screens));
            }
        }
        if (params.count(ogPictureAdjust) != 0) {
            traceStep("setVideoPictureAdjust_ex");
            append(result, setVideoPictureAdjust_ex(kAllSlots, Board_Invalid));
        }
        if (params.count(ogColorGamut) != 0) {
            traceStep("setGamutConversionCoefficient_ex");
            append(result, setGamutConversionCoefficient_ex(screens));
        }
        if (params.count(ogOutputHdr) != 0) {
            traceStep("setOutputVideoHDR_ex");
            append(result, setOutputVideoHDR_ex(screens));
        }
        if (hasAny(params, kInputBrightnessGroup)) {
            traceStep("setInputVideoBright_ex");
            append(result, setInputVideoBright_ex(kAllSlots, Board_Invalid));
        }
        if (hasAny(params, kInputVideoGroup)) {
            traceStep("setInputVideo_ex");
            append(result, setInputVideo_ex(screens));
        }
    }

    if (!underLoad) {
        traceStep("delay 200");
        append(result, setDelayFrame_ex_Ms(CframeIntervalMs(kFadePauseMs)));
        traceStep("setBatchEnd_ex 2");
        append(result, setBatchEnd_ex(screens, BatchParamType_Fade));
        traceStep("delay 200");
        append(result, setDelayFrame_ex_Ms(CframeIntervalMs(kFadePauseMs)));
    } else if (!osd.effect()) {
        spdlog::warn("CArmToFpgaFrame::SetParamToFpgaFade_ex, cond1, underLoad={}, opacity={}, rollState={}", underLoad,
                     osd.opacity, osd.rollState);
        traceStep("setBatchEnd_ex 2");
        append(result, setBatchEnd_ex(screens, BatchParamType_Fade));
        traceStep("delay 50");
        append(result, setDelayFrame_ex_Ms(CframeIntervalMs(kUnderLoadPauseMs)));
        if (m_videoExchange != nullptr) {
            traceStep("setVideoExchange_ex");
            append(result, std::move(heldExchange));
            traceStep("setGroupVideosrcComposition_ex");
            append(result, m_videoExchange->setGroupVideosrcComposition_ex());
        }
    } else {
        // The display on screen cannot wait for a fade that the card has to cut: the fade ends
        // now, so that the ordinary batch end is not held back for it.
        for (const auto& screen : screens) {
            CFadeProcess::setWorking(screen->getOutputGroupIdx(), false);
        }
        spdlog::warn("CArmToFpgaFrame::SetParamToFpgaFade_ex, cond2, underLoad={}, opacity={}, rollState={}", underLoad,
                     osd.opacity, osd.rollState);
        traceStep("setBatchEnd_ex 0");
        append(result, setBatchEnd_ex(screens, BatchParamType_Normal));
    }

    params.clear();
    return result;
}
