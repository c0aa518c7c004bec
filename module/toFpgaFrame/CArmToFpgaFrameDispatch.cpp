// The dispatcher: a set of changed parameter kinds and the board keys of a
// change in, the frames that bring those cards up to date out, in the one
// order the cards expect them.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/IPx2/CIpcHandle.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <initializer_list>

namespace {
using Params = std::set<EFpgaParam>;

// Stops at the first kind that is present. An empty group gives false.
bool hasAny(const Params& params, std::initializer_list<EFpgaParam> group)
{
    return std::any_of(group.begin(), group.end(), [&](EFpgaParam p) { return params.count(p) != 0; });
}

// Kinds whose change moves or reshapes layers.
constexpr std::initializer_list<EFpgaParam> kLayerGroup = {
    ogOutputPortPos, ogVideoOutputArea, ogNetPortArea,   ogOutputArea, ogCanvas,  ogLayer,   ogFreqMultFrame,
    og3DEnable,      og3DParam,         og3DRightEyePos, hotStandby,   inputClip, ipcCamera, ipcLayerLayout};
// Kinds after which the input cards' brightness is sent again.
constexpr std::initializer_list<EFpgaParam> kInputBrightnessGroup = {ogVideoOutputArea, ogNetPortArea, ogOutputArea,
                                                                     ogFreqMultFrame,   ogBrightness,  inputBrightness};
// Kinds after which the net ports' and video outputs' brightness is sent again.
constexpr std::initializer_list<EFpgaParam> kOutputBrightnessGroup = {ogNetPortArea, ogOutputArea, ogFreqMultFrame,
                                                                      ogBrightness};
// Kinds after which the input video frames are built again.
constexpr std::initializer_list<EFpgaParam> kInputVideoGroup = {ogLayer, og3DEnable, og3DParam};

constexpr uint16_t kAllSlots = 0xFFFF;
constexpr uint8_t kAllFreqMultAreas = 0xFF;
constexpr uint8_t kAllPreviewPorts = 0xFF;

void append(CArmToFpgaFrame::FrameList& result, CArmToFpgaFrame::FrameList frames)
{
    // Moves the list nodes to the end of the result without copying frames, so frames stay in the
    // order in which the steps run.
    result.splice(result.end(), frames);
}
}  // namespace

void CArmToFpgaFrame::setStepTraceForTesting(std::vector<std::string>* trace)
{
    // Taking the dispatch lock means the trace cannot be switched in the middle of a dispatch. The
    // vector is not owned: it must outlive the dispatches that write to it, and null turns tracing
    // off.
    std::lock_guard<std::mutex> lock(m_dispatchMutex);
    m_stepTrace = trace;
}

void CArmToFpgaFrame::traceStep(const char* step)
{
    // The trace is read without locking because the dispatcher already holds the mutex when it
    // traces. A std::mutex is not recursive, so locking here again would not work.
    if (m_stepTrace != nullptr) {
        m_stepTrace->emplace_back(step);
    }
}

void CArmToFpgaFrame::traceStep(const char* step, uint16_t slot, ESubBoardID type)
{
    if (m_stepTrace != nullptr) {
        // Slot 3 with type 0xA8 is written as "step 3/0xa8"; the type is padded to two hex digits.
        m_stepTrace->push_back(fmt::format("{} {}/{:#04x}", step, slot, static_cast<unsigned>(type)));
    }
}

void CArmToFpgaFrame::traceStep(const char* step, const std::list<SBoard>& boards)
{
    if (m_stepTrace != nullptr) {
        std::string text = step;
        // Keys are written in list order, each after a space, so an empty list leaves just the
        // step's name.
        for (const SBoard& key : boards) {
            text += fmt::format(" {}/{:#04x}", key.slot, static_cast<unsigned>(key.type));
        }
        m_stepTrace->push_back(std::move(text));
    }
}

void CArmToFpgaFrame::traceStep(const char* step, const std::set<EFpgaParam>& params)
{
    if (m_stepTrace != nullptr) {
        // A set iterates in sorted order, so the text does not depend on the order in which kinds
        // were added: kinds 4 and 1 give "step {1,4}".
        std::vector<unsigned> values(params.begin(), params.end());
        m_stepTrace->push_back(fmt::format("{} {{{}}}", step, fmt::join(values, ",")));
    }
}

// Runs the steps in a fixed order, whatever the order of the kinds in the set, and holds the
// dispatch lock from start to end. Most steps add frames to the returned list, which the caller
// still has to send, while the echo, preview and background steps call functions whose results are
// not added. The set of kinds is changed as well: it may gain outputVideoTiming and it is empty on
// return.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::SetParamToFpga_ex(std::set<EFpgaParam>& params,
                                                              const std::list<SBoard>& subBoards, bool bPowon)
{
    std::lock_guard<std::mutex> lock(m_dispatchMutex);
    // Without a hub or device the board lists stay empty and the loops over them do nothing, but
    // the steps that take the board keys still run.
    CDeviceSimulator* device = m_hub != nullptr ? m_hub->getDeviceSimulator() : nullptr;
    FrameList result;

    // A screen of video-output ports may need its cards' EDIDs changed to fit
    // its output areas; the new EDIDs only take effect with their timing.
    if (device != nullptr) {
        std::vector<std::shared_ptr<COutputGroup>> videoScreens;
        for (CVideoOutputBoardSimulator* board :
             device->getSubBoardSimulators<CVideoOutputBoardSimulator*>(subBoards, 1)) {
            std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
            if (screen != nullptr && screen->GetOGScreenType() == 0 &&
                std::find(videoScreens.begin(), videoScreens.end(), screen) == videoScreens.end()) {
                // Several cards can serve one screen; keeping each screen once makes the EDID
                // check run once per screen.
                videoScreens.push_back(std::move(screen));
            }
        }
        bool edidChanged = false;
        for (const auto& screen : videoScreens) {
            // The check stands left of the || so that it runs for each screen. The other way
            // round, the first change would short-circuit the checks of the remaining screens.
            edidChanged = screen->getOutputPort()->CheckOgOpAreaAndOpBoardEdid() || edidChanged;
        }
        if (edidChanged) {
            // Has to be added before sendDisplayRelateFrames_ex is called, as that is where this
            // kind produces the timing frames.
            params.insert(outputVideoTiming);
        }
    }

    // The board lists of the call: boards that come or go from here on are
    // seen by the next dispatch.
    std::list<COutputBoardSimulator*> outputBoards;
    std::list<CInputBoardSimulator*> inputBoards;
    std::list<CSubBoardSimulator*> allBoards;
    std::list<CVideoOutputBoardSimulator*> videoOutputBoards;
    if (device != nullptr) {
        outputBoards = device->getSubBoardSimulators<COutputBoardSimulator*>(subBoards, 1);
        inputBoards = device->getSubBoardSimulators<CInputBoardSimulator*>(subBoards, 1);
        allBoards = device->getSubBoardSimulators<CSubBoardSimulator*>(subBoards, 1);
        videoOutputBoards = device->getSubBoardSimulators<CVideoOutputBoardSimulator*>(subBoards, 1);
    }

    // At power-on the default PLL frames go in before the frames of any other step.
    if (bPowon) {
        traceStep("setPLLConfig_ex_vora_5345_03_default");
        append(result, setPLLConfig_ex_vora_5345_03_default());
    }
    if (params.count(inputEdid) != 0) {
        for (CInputBoardSimulator* board : inputBoards) {
            // The EDID is sent port by port, so a card with 4 input ports adds 4 steps.
            for (CInputPortSimulator* port : board->getPortSimulators<CInputPortSimulator*>()) {
                traceStep("setInputVideoEDID_ex", board->GetSlotToFPGA(), board->GetBoardType());
                append(result, setInputVideoEDID_ex(board->GetSlotToFPGA(), board->GetBoardType(),
                                                    static_cast<uint8_t>(port->GetPortIdxToBoard() & 0xFF)));
            }
        }
    }

    // The screens of the call, each once.
    std::vector<std::shared_ptr<COutputGroup>> screens;
    for (COutputBoardSimulator* board : outputBoards) {
        std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        traceStep("calculate3DParam", board->GetSlotToFPGA(), board->GetBoardType());
        // Runs on every dispatch, whatever kinds changed, and once per card: a screen served by
        // two cards is calculated twice.
        calculate3DParam(*screen);
        screens.push_back(std::move(screen));
    }
    // std::unique removes only neighbouring duplicates, so the sort is needed to bring equal
    // pointers together. The resulting order follows addresses and carries no meaning. The echo
    // sample steps further down use this list.
    std::sort(screens.begin(), screens.end());
    screens.erase(std::unique(screens.begin(), screens.end()), screens.end());

    if (params.count(ipcLayerLayout) != 0 && m_hub != nullptr) {
        if (CIpcHandle* ipc = m_hub->getIpcHandle(); ipc != nullptr && ipc->getIpcRealTimeDeal() != nullptr) {
            traceStep("CalIPCLayerLayoutInfoTemp");
            // The temporary layout is calculated ahead of the layer step. The same kind is also in
            // kLayerGroup, so sendLayer_ex always follows in this dispatch.
            ipc->getIpcRealTimeDeal()->CalIPCLayerLayoutInfoTemp();
        }
    }
    if (hasAny(params, kLayerGroup)) {
        traceStep("sendLayer_ex");
        append(result, sendLayer_ex(params, subBoards));
    }
    // Called without a condition: the callee tests the kinds itself and returns an empty list when
    // none of them concerns it.
    traceStep("sendDisplayRelateFrames_ex", params);
    append(result, sendDisplayRelateFrames_ex(params, subBoards, bPowon));
    if (params.count(ipBoardNetwork) != 0) {
        // Every IP input card's network settings, whatever the keys.
        traceStep("setIpBoardNetwork_ex");
        append(result, setIpBoardNetwork_ex(kAllSlots, EBoard_IPx2In, 0));
    }
    if (params.count(inputBalance) != 0) {
        // Balance goes to each board found for the keys, outputs included, and not just to the
        // input cards.
        for (CSubBoardSimulator* board : allBoards) {
            traceStep("setBalance_ex", board->GetSlotToFPGA(), board->GetBoardType());
            append(result, setBalance_ex(board->GetSlotToFPGA(), board->GetBoardType(), 0));
        }
    }
    if (params.count(ogPictureAdjust) != 0) {
        for (CInputBoardSimulator* board : inputBoards) {
            traceStep("setVideoPictureAdjust_ex", board->GetSlotToFPGA(), board->GetBoardType());
            append(result, setVideoPictureAdjust_ex(board->GetSlotToFPGA(), board->GetBoardType()));
        }
    }
    if (params.count(ogColorGamut) != 0) {
        traceStep("setGamutConversionCoefficient_ex");
        append(result, setGamutConversionCoefficient_ex(subBoards));
    }
    if (params.count(ogOutputHdr) != 0) {
        traceStep("setOutputVideoHDR_ex");
        append(result, setOutputVideoHDR_ex(subBoards));
    }
    if (hasAny(params, kInputBrightnessGroup)) {
        for (CInputBoardSimulator* board : inputBoards) {
            traceStep("setInputVideoBright_ex", board->GetSlotToFPGA(), board->GetBoardType());
            append(result, setInputVideoBright_ex(board->GetSlotToFPGA(), board->GetBoardType()));
        }
    }
    if (hasAny(params, kOutputBrightnessGroup)) {
        traceStep("setNetportBright_ex");
        // One call covers the net-port cards of all the keys, whereas video output cards are
        // handled one by one below.
        append(result, setNetportBright_ex(subBoards));
        for (CVideoOutputBoardSimulator* board : videoOutputBoards) {
            traceStep("setOutputVideoBright_ex", board->GetSlotToFPGA(), board->GetBoardType());
            append(result, setOutputVideoBright_ex(board->GetSlotToFPGA(), board->GetBoardType(), 0));
        }
    }
    if (params.count(ogLayoutConnectionData) != 0) {
        // Every port, from the stored layouts.
        traceStep("setLayoutConnectionData_ex");
        append(result,
               setLayoutConnectionData_ex(subBoards, SGlobalPort(SGlobalPort::getMaxValue()), 0, nullptr, 0, 1));
    }
    if (params.count(ogLayoutConnectionEnable) != 0) {
        traceStep("EnableLayoutConnection_ex");
        append(result, EnableLayoutConnection_ex(subBoards));
    }
    if (params.count(inputGrayRangeExtend) != 0) {
        // The keys themselves: the builder finds the input card of each.
        for (const SBoard& key : subBoards) {
            traceStep("setGrayRangeExtend_ex", key.slot, key.type);
            append(result, setGrayRangeExtend_ex(key.slot, key.type, 0));
        }
    }
    if (params.count(netportBackup) != 0) {
        // At power-on every output card's backup, whatever the keys.
        std::list<SBoard> backupBoards = subBoards;
        if (bPowon) {
            // If there is no device at power-on the list becomes empty rather than falling back to
            // the call's keys.
            backupBoards =
                device != nullptr ? device->getSubBoardSimulatorsKey<COutputBoardSimulator*>(1) : std::list<SBoard>{};
        }
        traceStep("setNetportBackup_ex", backupBoards);
        append(result, setNetportBackup_ex(backupBoards));
    }
    if (params.count(outputPortDisable) != 0) {
        traceStep("setDisableOutputPort_ex");
        append(result, setDisableOutputPort_ex(subBoards));
    }
    if (hasAny(params, kInputVideoGroup)) {
        traceStep("setInputVideo_ex");
        append(result, setInputVideo_ex(subBoards));
    }
    // The display step above has already built these 3D, area and frequency frames for the same
    // kind. Here they come again after the input video frames, in a batch of their own and in a
    // different order. The start and end frames must enclose all five builders and use the same
    // batch type.
    if (params.count(og3DEnable) != 0) {
        traceStep("setBatchStart_ex");
        append(result, setBatchStart_ex(subBoards, BatchParamType_Normal));
        traceStep("enable3D_ex");
        append(result, enable3D_ex(subBoards));
        traceStep("setFreqMultParam_ex");
        append(result, setFreqMultParam_ex(subBoards));
        traceStep("setOutputPortArea_ex");
        append(result, setOutputPortArea_ex(subBoards));
        traceStep("setFreqMultArea_ex");
        append(result, setFreqMultArea_ex(subBoards, kAllFreqMultAreas));
        traceStep("set3DParam_ex");
        append(result, set3DParam_ex(subBoards));
        traceStep("setBatchEnd_ex");
        append(result, setBatchEnd_ex(subBoards, BatchParamType_Normal));
        traceStep("setEchoSample");
        // Nothing is added to the result here, so this step is not part of the batch above.
        setEchoSample(screens);
    }
    if (params.count(previewEchoParam) != 0) {
        traceStep("setEchoParam_ex");
        append(result, setEchoParam_ex());
    }
    // At power-on the background pictures go with the display frames.
    if (!bPowon) {
        // The two kinds are tested separately, so if both are set, the data step runs first and
        // the parameter step follows.
        if (params.count(ogBackgroundImageData) != 0) {
            traceStep("sendBackGroundImageParamAndData");
            sendBackGroundImageParamAndData(subBoards);
        }
        if (params.count(ogBackgroundImage) != 0) {
            traceStep("sendBackGroundImageParam");
            sendBackGroundImageParam(subBoards);
        }
    }
    if (params.count(previewEchoMode) != 0) {
        // Sent at once; the frames it also returns are not sent again.
        traceStep("setPreviewEchoMode");
        setPreviewEchoMode();
    }
    if (params.count(previewLayout) != 0) {
        traceStep("setPreviewSample");
        // The sample settings are made before the layout is sent; the echo layout below keeps the
        // same order.
        setPreviewSample();
        traceStep("sendPreviewLayout");
        sendPreviewLayout();
    }
    if (params.count(previewEchoLayout) != 0) {
        traceStep("setEchoSample");
        // If og3DEnable is set too, this is the second call in the same dispatch, with the same
        // screens.
        setEchoSample(screens);
        traceStep("sendEchoLayout");
        sendEchoLayout(true);
    }
    if (params.count(previewDisplayMode) != 0) {
        traceStep("sendDisplayMode");
        sendDisplayMode(kAllPreviewPorts);
    }
    if (params.count(previewEchoName) != 0) {
        traceStep("sendEchoName");
        sendEchoName();
    }
    if (params.count(ogFade) != 0) {
        traceStep("setFadeinFadeout");
        // Fade frames close the returned list, behind the frames of the other steps.
        append(result, setFadeinFadeout(subBoards));
    }

    // Emptying the caller's set marks the changes as handled; kinds left in it would be sent again
    // by the next dispatch. Kinds that matched no step are dropped as well.
    params.clear();
    spdlog::info("SetParamToFpga end");
    return result;
}
