// What the engine does when cards come, go or report a new signal: a started
// card gets all its parameters again (with its net ports dark meanwhile, so
// the LED cabinets never show a half-configured picture), and the screens that
// use a changed card get their layers, colour and clock settings again.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CParamInitWorker.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/audio/CAudioWorker.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/log/CLog.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <typeinfo>

namespace {
using Screens = std::vector<std::shared_ptr<COutputGroup>>;
using ChangeFlags = std::set<ESubBoardChangeFlag>;

// Change kinds of the hot-plug message that have no name of their own in the board model.
constexpr auto kPreviewInfo = static_cast<ESubBoardChangeFlag>(4);
// The cast gives a local name to a raw flag value, so the number must stay equal to the one the
// sender of the hot-plug message puts into the card's flag set.
constexpr auto kEchoInfo = static_cast<ESubBoardChangeFlag>(5);
constexpr auto kHdrChange = SubBoardChange_Video8;
// Counted in handleBoardHotPlug for cards of the BoardSet_Back kind alone, just as kHdrChange is
// counted for input cards alone; the same flag on another kind of card starts nothing there.
constexpr auto kGenlockChange = SubBoardChange_Video10;

// Cards whose link modes are set after their parameters.
constexpr auto kHdbtInputCard = static_cast<ESubBoardID>(0x36);
constexpr auto kHdbtOutputCard = static_cast<ESubBoardID>(0xA8);
constexpr auto kFibreOutputCard = static_cast<ESubBoardID>(0x92);

constexpr uint8_t kAllPreviewPorts = 255;

// Bytes of the screen's real-time record.
constexpr std::size_t kTestModeByte = 3;
// Both numbers index the array that RealTimeParam toBytes() returns, and a non-zero byte there
// means the feature is on. They must follow any change to that byte layout.
constexpr std::size_t kTrimmingEnableByte = 16;

bool has(const ChangeFlags& flags, ESubBoardChangeFlag flag)
{
    return flags.count(flag) != 0;
}

// The video source a layer shows; null when its card (available), port or source is missing.
CVideoSource* layerSource(CDeviceSimulator& device, const tagSOGLayerVideo& video)
{
    // Each step is tried only when the one before it gave a pointer, so a card without the port or
    // a port without a source ends in null instead of a crash. The result is a plain pointer that
    // the callers use during one pass and do not own.
    auto* card = device.getSubBoardSimulator<CInputBoardSimulator*>(video.boardSlot,
                                                                    static_cast<ESubBoardID>(video.boardType), 1);
    auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(video.videoIdx) : nullptr;
    return port != nullptr ? port->getVideoSource() : nullptr;
}

void addOnce(Screens& screens, const std::shared_ptr<COutputGroup>& screen)
{
    // Compares the shared pointers themselves, so a screen with three changed layers is listed
    // once and its layer frames go out once. The order of first appearance is kept.
    if (std::find(screens.begin(), screens.end(), screen) == screens.end()) {
        screens.push_back(screen);
    }
}
}  // namespace

// The try block spans the whole message: an exception raised for one card is logged here and also
// ends the handling of the cards that follow it in the same message.
void CArmToFpgaFrame::onBoardHotPlug(Message::tagSBoardHotPlug& message)
{
    // The delivery thread serves every subscriber of the payload type: nothing may escape to it.
    try {
        handleBoardHotPlug(message);
    } catch (const std::exception& error) {
        spdlog::error("CArmToFpgaFrame::onBoardHotPlug failed: {}", error.what());
    }
}

// Walks the cards of the message one by one. A started card is configured first, then come the
// layers of the affected screens, the preview and echo pictures, and last the changes that depend
// on signal, HDR, audio or genlock. Several of these blocks can run for one card, because a card
// may carry more than one flag.
void CArmToFpgaFrame::handleBoardHotPlug(const Message::tagSBoardHotPlug& message)
{
    // Until the start-up parameters are sent, the power-on sequence covers every card anyway.
    if (m_hub == nullptr || !m_hub->getInitThreadFlag()) {
        // The message is dropped here, not stored for later.
        return;
    }
    CDeviceSimulator* device = m_hub->getDeviceSimulator();
    COutputGroupManger* screensModel = m_hub->getOgManger();
    if (device == nullptr || screensModel == nullptr) {
        return;
    }
    const char* typeName = typeid(*this).name();
    for (const auto& [key, change] : message) {
        // A card being flashed must not hear anything else until its upgrade ends.
        auto* board = device->getSubBoardSimulator<CSubBoardSimulator*>(key.slot, key.type, 1);
        // A card that is not found does not end the handling, since a pulled card still needs the
        // layer and preview work below. Only a card that is found and has a chip in upgrade is
        // passed over.
        if (board != nullptr && board->hasChipInUpgradeCheck()) {
            continue;
        }
        spdlog::info("who{} m_BoardHotPlugCallback slot{} board{} boardSet{} ", typeName, key.slot,
                     static_cast<unsigned>(key.type), static_cast<unsigned>(change.boardSet));
        const Screens affected = screensModel->getVectorOutputGroupByHotPlug(message);
        const ChangeFlags& flags = change.flags;
        const bool started = has(flags, SubBoardChange_StartDone);
        const bool pulled = has(flags, SubBoardChange_PullOut);

        // This must come before the layer and refresh steps below, so that a started card already
        // holds its own parameters when they run. Other kinds of card skip the step.
        if (started && (change.boardSet == BoardSet_Input || change.boardSet == BoardSet_Output)) {
            startInputOrOutputCard(key, change, affected);
        }
        if (started || pulled) {
            // Layers are sent again both when a card starts and when it is pulled, because either
            // event changes what the affected screens can show.
            std::set<EFpgaParam> layer{ogLayer};
            SetParamToFpga(layer, affected, false);
            // What is refreshed depends on the card: a preview card renews both the preview and
            // the echo, an output card the echo, an input card the preview. Other kinds of card
            // stop at the layers.
            if (change.boardSet == BoardSet_Preview) {
                spdlog::info("qmd_preview insert or pullOut EPreviewOutBoard");
                // Sends its frames itself; the copies it returns are not sent again.
                setPreviewEchoMode();
                previewRefresh();
                echoRefresh();
            } else if (change.boardSet == BoardSet_Output) {
                spdlog::info("qmd_preview insert or pullOut EVideoOutputBoard");
                echoRefresh();
            } else if (change.boardSet == BoardSet_Input) {
                spdlog::info("qmd_preview insert or pullOut EVideoInputBoard");
                previewRefresh();
            }
        } else if (change.boardSet == BoardSet_Input && has(flags, SubBoardChange_Signal)) {
            // Reached only when the card neither started nor was pulled, since the branch above
            // has already refreshed the preview for such an input card.
            spdlog::info("qmd_preview EVideoInputBoard VIDEO_INFO_SIZE change slot is {}", key.slot);
            previewRefresh();
        }
        if (has(flags, kPreviewInfo)) {
            spdlog::info("qmd_preview PREVIEW_INFO");
            previewRefresh();
        }
        if (has(flags, kEchoInfo)) {
            spdlog::info("qmd_preview ECHO_INFO");
            echoRefresh();
        }
        // One call serves both flags, so a card that reports video information and a signal
        // together has its layers examined once.
        if (has(flags, SubBoardChange_VideoInfo) || has(flags, SubBoardChange_Signal)) {
            onBoardVideoInfoChange(key);
        }
        if (change.boardSet == BoardSet_Input && has(flags, kHdrChange)) {
            onBoardHdrChange({key.slot, key.type});
        }
        // Input cards are absent here because startInputOrOutputCard has already run their audio
        // command. For an output card this comes after its net ports are back on.
        if (started && (change.boardSet == BoardSet_Audio || change.boardSet == BoardSet_Output)) {
            spdlog::info("qmd_audio audioBoard insert");
            runAudioHotPlug("audioOutBoardHotPlug", key);
        }
        if (started && change.boardSet == BoardSet_Input) {
            Screens showing;
            // Here the screens are found by the cards their layers name, not taken from the
            // affected list, so the colour settings reach the screens that show this input and no
            // others.
            for (const auto& screen : screensModel->getVectorOutputGroup()) {
                const std::list<SBoard> inputs = screen->getLayer()->getInputBoardKeysInLayerInfo();
                if (std::find(inputs.begin(), inputs.end(), key) != inputs.end()) {
                    showing.push_back(screen);
                }
            }
            std::set<EFpgaParam> colour{ogColorGamut, ogOutputHdr};
            SetParamToFpga(colour, showing, false);
        }
        if (change.boardSet == BoardSet_Back && has(flags, kGenlockChange)) {
            Screens genlocked;
            for (const auto& screen : screensModel->getVectorOutputGroup()) {
                // Both conditions must hold: a screen on video ports that takes its vsync from
                // another source keeps its clock setting, and so does a genlocked screen of
                // another type.
                if (screen->GetOGScreenType() == OgScreenType_VideoPort &&
                    screen->getVsync()->GetVsyncInfo().vsync == from_genlock) {
                    genlocked.push_back(screen);
                }
            }
            spdlog::debug("qmd_lcd_fixPllConfig genlock lcdOutputGroups size is {}", genlocked.size());
            if (!genlocked.empty()) {
                std::set<EFpgaParam> pll{pllConfig};
                SetParamToFpga(pll, genlocked, false);
            }
        }
    }
}

// Brings a started card into service in a fixed order: net ports dark, power-on parameters, logos
// and audio or backgrounds and displays, link mode, net ports lit, notice to the subscribers.
// Anything that affects the picture belongs between the two disableNetport_ex calls, otherwise the
// cabinets would show it half done.
void CArmToFpgaFrame::startInputOrOutputCard(const SBoard& key, const Message::tagSBoardHotPlug::SChangeFlag& change,
                                             const Screens& screens)
{
    const bool input = change.boardSet == BoardSet_Input;
    traceStep("disableNetport_ex 1", key.slot, key.type);
    // The _ex call only builds the frames and hands them back; they are sent at once so that the
    // ports go dark ahead of the parameters. The last argument is 1 for dark and 0 for lit.
    sendNormalComposistSerialFrames(disableNetport_ex(key.slot, key.type, 1));
    spdlog::info("tarvik CArmToFpgaFrame::SetParamToFpga start");

    std::set<EFpgaParam> params;
    if (input) {
        params = getInputBoardPowerOnParamFlag();
    } else {
        // Test patterns and trimming follow per screen below, only where they are on.
        params = getPowerOnParamFlag();
        // The two erased parameters would otherwise go out for the card as a whole; the loop over
        // the screens further down sends them again where the real-time record has them on.
        params.erase(ogTestMode);
        params.erase(ogTrimming);
        params.insert(ogEnable);
    }
    // The card's background pictures are sent on their own below; the whole picture data would
    // hold the queue for every other card.
    params.erase(ogBackgroundImageData);
    params.insert(ogColorGamut);
    // The list holds just this card, so the power-on set goes to it and the other cards are not
    // configured again.
    SetParamToFpga(params, std::list<SBoard>{key}, false);

    if (input) {
        runStationLogoHotPlug(key);
        runAudioHotPlug("inputBoardHotPlug", key);
    } else {
        traceStep("sendBackGroundImageParamAndData", key.slot, key.type);
        sendBackGroundImageParamAndData({key});
        initOsdEvents(screens);
        for (const auto& screen : screens) {
            // A copy is taken once per screen, so both bytes checked below come from the same
            // state of the record.
            const COutputGroupRealTimeParam::RealTimeParam realTime =
                screen->getRealTimeParam()->GetOGRealTimeParam().toBytes();
            std::set<EFpgaParam> shown;
            if (realTime[kTestModeByte] != 0) {
                shown.insert(ogTestMode);
            }
            if (realTime[kTrimmingEnableByte] != 0) {
                shown.insert(ogTrimming);
            }
            // The set holds what is on: with test byte 1 and trimming byte 0 it is ogTestMode
            // alone, and with both bytes 0 it is empty.
            SetParamToFpga(shown, Screens{screen}, false);
            spdlog::info("getOgManger()->getVectorOutputGroupByHotPlug(data); ogId{}",
                         screen->getOutputGroupIdx().getValue());
        }
    }
    // These three card types need the extra step after their parameters but before their net ports
    // are lit, so the place between the two is part of the sequence.
    if (key.type == kHdbtInputCard || key.type == kHdbtOutputCard || key.type == kFibreOutputCard) {
        traceStep("setFiberOutputMode", key.slot, key.type);
        setFiberOutputMode(key.slot, key.type);
    }
    traceStep("disableNetport_ex 0", key.slot, key.type);
    sendNormalComposistSerialFrames(disableNetport_ex(key.slot, key.type, 0));
    // Published last, so subscribers hear of the card once its parameters have been handed on and
    // its net ports switched back. Card type and board set are narrowed to one byte each for the
    // message.
    CMessageCenter::instance()->publish(std::make_shared<CMesssgHotplug>(
        "MSG_Hotplug_Notify", key.slot, static_cast<uint8_t>(key.type), static_cast<uint8_t>(change.boardSet)));
}

// The card's logos go back to it on this thread, right behind its power-on parameters.
void CArmToFpgaFrame::runStationLogoHotPlug(const SBoard& key)
{
    traceStep("CStationLogoEvent", key.slot, key.type);
    // The inline mode makes the logos finish before this method returns, which keeps them ahead of
    // the audio command that startInputOrOutputCard runs next.
    CStationLogoEvent::queue(
        std::make_shared<CStationLogoEvent>(boardHotPlug, key.slot, key.type, 0, tagSInterface{}, nullptr),
        EventRunMode_Inline);
}

// The audio command of a started card (command id 0, no interface, addressed to the card): an
// input card ("inputBoardHotPlug") rebuilds the connections it feeds, an audio or output card
// ("audioOutBoardHotPlug") gets its ports' audio and its own connections back. Run on this thread.
void CArmToFpgaFrame::runAudioHotPlug(const char* command, const SBoard& key)
{
    traceStep(command, key.slot, key.type);
    // The string_view makes this a comparison of the text and not of two pointers. Any text other
    // than inputBoardHotPlug selects the command for audio and output cards, so a misspelt name is
    // not reported.
    const tagEAudioCmdType type =
        std::string_view(command) == "inputBoardHotPlug" ? eAudio_inputBoardHotPlug : eAudio_audioOutBoardHotPlug;
    // The worker lives on the stack and works inside run(), so its target has to be set with
    // setOpInfo before that call.
    CAudioWorker worker(type, 0, tagSInterface{});
    worker.setOpInfo({key.slot, static_cast<uint8_t>(key.type), 0, 0, 0});
    worker.run();
}

// The picture and text displays of the card's screens go back to it on this thread, right behind
// its background pictures, as at power-on.
void CArmToFpgaFrame::initOsdEvents(const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    traceStep("initOsdEvents");
    const CParamInitWorker::Events events = CParamInitWorker::initOsdEvents(screens, nullptr);
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    // The check for an empty list also protects events.front() below, which would be undefined
    // without an element.
    if (events.empty() || workers == nullptr) {
        return;
    }
    // Only the first event is handed to the worker manager, so the events must be chained before
    // the run for the later ones to follow it.
    CParamInitWorker::chain(events);
    // A failure is caught here and not left to onBoardHotPlug, because startInputOrOutputCard must
    // still go on to light the net ports of the card.
    try {
        workers->run(events.front(), EventRunMode_Inline);
    } catch (const std::exception& e) {
        spdlog::error("CArmToFpgaFrame::initOsdEvents: a display event failed: {}", e.what());
    }
}

void CArmToFpgaFrame::previewRefresh()
{
    traceStep("previewRefresh");
    setPreviewSample();
    sendPreviewLayout();
    sendDisplayMode(kAllPreviewPorts);
}

void CArmToFpgaFrame::echoRefresh()
{
    traceStep("echoRefresh");
    COutputGroupManger* screensModel = m_hub != nullptr ? m_hub->getOgManger() : nullptr;
    // Without a screen manager the sample is set for an empty list of screens, and the echo
    // parameters, layout and names are still refreshed.
    setEchoSample(screensModel != nullptr ? screensModel->getVectorOutputGroup() : Screens{});
    // setEchoParam_ex returns its frames to the caller, so they have to be passed on here or they
    // would be lost.
    sendNormalComposistSerialFrames(setEchoParam_ex());
    sendEchoLayout(true);
    sendEchoName();
}

// Works in three passes: collect the changed sources and the screens that show them, clear the
// change flags, then send the layers of each collected screen. The board argument serves the log
// line only.
void CArmToFpgaFrame::onBoardVideoInfoChange(const SBoard& board)
{
    spdlog::info("{}, slot:0x{:02x}, boardType:0x{:x}", "onBoardVideoInfoChange", board.slot,
                 static_cast<unsigned>(board.type));
    CDeviceSimulator* device = m_hub != nullptr ? m_hub->getDeviceSimulator() : nullptr;
    COutputGroupManger* screensModel = m_hub != nullptr ? m_hub->getOgManger() : nullptr;
    if (device == nullptr || screensModel == nullptr) {
        return;
    }
    // Any input card may be the one whose size changed: every screen's layers are looked at.
    std::vector<CVideoSource*> changedSources;
    Screens changedScreens;
    for (const auto& screen : screensModel->getVectorOutputGroup()) {
        for (const SOGLayerInfoData& layer : screen->getLayer()->getLayersToFpga()) {
            const tagSOGLayerVideo& video = layer.OGLayerVideo;
            CVideoSource* source = layerSource(*device, video);
            if (source == nullptr) {
                spdlog::error("onBoardVideoInfoChange cant find layer slot{} board{} videoIdx{}", video.boardSlot,
                              video.boardType, video.videoIdx);
                continue;
            }
            const tagSVibEachSignalInfo signal = source->GetSignalInfo();
            // Both conditions are needed. A source whose size changed but which has no signal now
            // is passed over with its flag still set, so a later call can pick it up once the
            // signal is there.
            if (!source->isSignalSizeChanged() || !signal.hasSignal()) {
                continue;
            }
            spdlog::info("{}, slot:0x{:02x}, boardType:{}, videoIdx:{}, w:{}, h:{}", "onBoardVideoInfoChange",
                         video.boardSlot, video.boardType, video.videoIdx, uint16_t{signal.width},
                         uint16_t{signal.height});
            if (std::find(changedSources.begin(), changedSources.end(), source) == changedSources.end()) {
                changedSources.push_back(source);
            }
            addOnce(changedScreens, screen);
        }
    }
    // The flags are cleared after the loop over all screens, not inside it. If two screens show
    // the same source, clearing it at the first would make the second look unchanged and leave it
    // with the old layer geometry.
    for (CVideoSource* source : changedSources) {
        source->setSignalSizeChangeFlag(false);
    }
    for (const auto& screen : changedScreens) {
        std::set<EFpgaParam> layer{ogLayer};
        sendNormalComposistSerialFrames(SetParamToFpga_ex(layer, Screens{screen}, false));
    }
}

// Unlike the size change, this looks only at screens whose first layer shows the named card, and
// it sends the new conversion coefficients screen by screen during the search.
void CArmToFpgaFrame::onBoardHdrChange(const std::pair<unsigned short, ESubBoardID>& board)
{
    CLog::app_info("CArmToFpgaFrame::onBoardHdrChange, slot:{}, boardType:{}", board.first,
                   static_cast<unsigned>(board.second));
    CDeviceSimulator* device = m_hub != nullptr ? m_hub->getDeviceSimulator() : nullptr;
    COutputGroupManger* screensModel = m_hub != nullptr ? m_hub->getOgManger() : nullptr;
    if (device == nullptr || screensModel == nullptr) {
        return;
    }
    // Only the first layer decides the screen's colour conversion.
    std::vector<CVideoSource*> handled;
    for (const auto& screen : screensModel->getVectorOutputGroup()) {
        // The list is held by value, so the reference to its first layer taken below stays valid
        // until the end of this turn of the loop.
        const COutputGroupLayer::Layers layers = screen->getLayer()->getLayersToFpga();
        if (layers.empty()) {
            continue;
        }
        const tagSOGLayerVideo& video = layers.front().OGLayerVideo;
        if (video.boardSlot != board.first || video.boardType != static_cast<uint8_t>(board.second)) {
            continue;
        }
        CVideoSource* source = layerSource(*device, video);
        if (source == nullptr || !source->getHdrInfoChangeFlag()) {
            continue;
        }
        // Several screens may have the same source in their first layer; each gets its own frames,
        // while the source is noted once and keeps its flag until all screens are done.
        if (std::find(handled.begin(), handled.end(), source) == handled.end()) {
            handled.push_back(source);
        }
        sendNormalComposistSerialFrames(setGamutConversionCoefficient_ex(Screens{screen}));
        CLog::app_info("CArmToFpgaFrame::onBoardHdrChange, groupIdx:{}, slot:{}, boardType:{}, videoIdx:{}",
                       screen->getOutputGroupIdx().getValue(), video.boardSlot, video.boardType, video.videoIdx);
    }
    for (CVideoSource* source : handled) {
        source->clearHdrInfoChangeFlag();
    }
}
