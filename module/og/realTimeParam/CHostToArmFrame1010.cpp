/*
 * Carries out four real-time commands that share one path. Each copies its payload, looks up the
 * live screen and hands the new value to that screen's real-time parameters; a missing screen or a
 * false result ends the command without frames or push. Otherwise freeze, test pattern and test
 * colour add their frame kinds to the set from getSendParamFlagToFpga and send it, while enable
 * calls the frame engine directly. The 0x004b push comes last, after the new value has been stored
 * and sent.
 */
#include "module/og/realTimeParam/CHostToArmFrame1010.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/og/realTimeParam/CDetect004b.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame101000> s_register101000("CHostToArmFrame101000");
CObjectFactory::Register1<CHostToArmFrame101100> s_register101100("CHostToArmFrame101100");
CObjectFactory::Register1<CHostToArmFrame101200> s_register101200("CHostToArmFrame101200");
CObjectFactory::Register1<CHostToArmFrame101300> s_register101300("CHostToArmFrame101300");

// Freezing a screen or showing a test pattern ends its zero-delay mode: its output-port positions
// go out again with the zero-delay frames.
bool leaveZeroDelay(COutputGroup& screen, uint8_t value, std::set<EFpgaParam>& kinds)
{
    COutputGroupBasePara* base = screen.getBasePara();
    // Releasing a freeze or switching the pattern off (value 0) does not touch the zero-delay
    // state, and a screen that is not in that mode has nothing to leave. In both cases `kinds`
    // stays unchanged.
    if (base->GetOG0Delay() == 0 || value == 0) {
        return false;
    }
    // Clearing the state makes this a one-time step: freezing and then showing a pattern adds the
    // three kinds for the freeze only, unless zero delay was switched on again in between.
    base->SetOG0DelayStaute(0);
    kinds.insert({ogOutputPortPos, ogNetPortArea, ogZeroDelay});
    return true;
}
}  // namespace

CHostToArmFrame101000::CHostToArmFrame101000(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame101000::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("{}:SEnableScreen groupIdx={},enable={}", getClassName(), payload[0], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // The null test has to come first, because the second operand uses the screen. The call both
    // hands over the value and tells whether to go on.
    if (screen == nullptr || !screen->getRealTimeParam()->EnableScreen(payload[1])) {
        return {};
    }
    // No frame kinds are collected for this command, so neither the shared set nor the zero-delay
    // state is involved.
    CArmToFpgaFrame::enableScreen({screen});
    ScreenCommand::pushForScreen<CUpload004b>(*this, id);
    return {};
}

CHostToArmFrame101100::CHostToArmFrame101100(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame101100::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={},enable={}", payload[0], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr || !screen->getRealTimeParam()->FreezeScreen(payload[1])) {
        return {};
    }
    // A reference, not a copy: kinds already in the set are sent along with those added here.
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    // Has to run before the filter below, since it may add the output-port positions the filter
    // deals with. The result is not needed here; the kinds it inserts are enough.
    leaveZeroDelay(*screen, payload[1], kinds);
    kinds.insert(ogFreeze);
    screen->fitlerOutPosByScreenType(kinds);
    SendParamToFpga(screen, kinds);
    ScreenCommand::pushForScreen<CUpload004b>(*this, id);
    return {};
}

CHostToArmFrame101200::CHostToArmFrame101200(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame101200::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(3, 0);
    dumpFrame();
    // The mode comes before the measuring colour space in the payload, although the log line
    // prints them the other way round.
    const uint8_t mode = payload[1];
    const uint8_t measuring = payload[2];
    spdlog::info("CHostToArmFrame101200 groupIdx={},measuringColorSpace={},mode={}", payload[0], measuring, mode);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr) {
        return {};
    }
    COutputGroupRealTimeParam* realTime = screen->getRealTimeParam();
    // The measuring colour space is compared with this screen's own last value: the input cards'
    // picture and brightness frames depend on it, and a program-wide memory would leave a screen
    // whose value changed after another screen's with stale frames.
    const uint8_t measuringBefore = realTime->GetOGRealTimeParam().measuringColorSpace;
    // This call receives the new measuring value, which is why the old one is read before it.
    if (!realTime->SetTestMode(mode, measuring)) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    // If only the mode goes from 0 to 2, these four kinds stay out and ogTestMode goes alone, plus
    // the zero-delay kinds if that mode was on. If only the measuring value changes while the mode
    // is 0, the four go with ogTestMode and zero delay is kept.
    if (measuring != measuringBefore) {
        kinds.insert({ogPictureAdjust, inputBrightness, ogBrightness, ogColorGamut});
    }
    if (leaveZeroDelay(*screen, mode, kinds)) {
        spdlog::info("tarvik CHostToArmFrame101200::localProcess EFpgaParam::ogOutputPortPos");
    }
    kinds.insert(ogTestMode);
    // Runs after the last insert so that the filter sees the complete set.
    screen->fitlerOutPosByScreenType(kinds);
    SendParamToFpga(screen, kinds);
    ScreenCommand::pushForScreen<CUpload004b>(*this, id);
    return {};
}

CHostToArmFrame101300::CHostToArmFrame101300(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame101300::localProcess()
{
    // One byte for the screen and three 16-bit colours at offsets 1, 3 and 5 make up the seven
    // bytes.
    const std::vector<uint8_t> payload = getDataCopiedVector(7, 0);
    dumpFrame();
    const uint16_t red = ScreenCommand::u16(payload, 1);
    const uint16_t green = ScreenCommand::u16(payload, 3);
    const uint16_t blue = ScreenCommand::u16(payload, 5);
    spdlog::info("CHostToArmFrame101300 groupIdx={},r={},g={},b={}", payload[0], red, green, blue);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr || !screen->getRealTimeParam()->SetTestModeRGB(red, green, blue)) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    // A new colour alone does not end zero delay. This command adds no output-port positions
    // either, so it does not call the filter.
    kinds.insert(ogTestMode);
    SendParamToFpga(screen, kinds);
    ScreenCommand::pushForScreen<CUpload004b>(*this, id);
    return {};
}
