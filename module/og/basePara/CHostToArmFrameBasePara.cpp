/*
 * Carries out four host commands that change a screen's base parameters. The rename hands its
 * decoded name to renameScreen; the other three find the live screen, store the new value in its
 * base parameters, send the affected parameter kinds to the FPGA, push the new state and start a
 * save, in that order. An unknown screen or a setter that returns false ends these three before
 * anything is sent, pushed or saved. All four return an empty frame list on every path.
 */
#include "module/og/basePara/CHostToArmFrameBasePara.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/outputGroup/CDetect0039.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
// These static objects register each class under its name as the program starts, so the factory
// can create a command from a string. The string must match the name the factory is asked for.
CObjectFactory::Register1<CHostToArmFrame107000> s_register107000("CHostToArmFrame107000");
CObjectFactory::Register1<CHostToArmFrame107100> s_register107100("CHostToArmFrame107100");
CObjectFactory::Register1<CHostToArmFrame10a500> s_register10a500("CHostToArmFrame10a500");
CObjectFactory::Register1<CHostToArmFrame10aa01> s_register10aa01("CHostToArmFrame10aa01");

constexpr std::size_t kNameField = 64;
// The EDID bytes start after the u8 id, 2 unused bytes, four u16 values and 2 more unused bytes: 1
// + 2 + 8 + 2 = 13. With 256 data bytes the payload ends at 269, which is kPayloadLength.
constexpr std::size_t kEdidData = 13;
}  // namespace

// ---- 0x1070/0x00 screen name

CHostToArmFrame107000::CHostToArmFrame107000(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame107000::localProcess()
{
    using namespace ScreenCommand;
    const std::vector<uint8_t> payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    // Takes payload bytes 1 to 64. The end, 1 + 64 = 65, equals kPayloadLength, so the two
    // constants must change together.
    const std::vector<uint8_t> field(payload.begin() + 1, payload.begin() + 1 + kNameField);
    const SHostName name = decodeName(*this, field);
    spdlog::info("groupIdx={},,name={}", payload[0], name.received);
    // The name is stored in UTF-8 whatever the request's encoding: raw GBK bytes would make the
    // save of the base parameters throw. The rename saves the base parameters after a quiet second,
    // so a name is not lost at power-off. This command has no answer: a refused name is only logged.
    renameScreen(*this, SScreenGroupId(payload[0]), name, false, "CHostToArmFrame107000");
    return {};
}

// ---- 0x1071/0x00 screen EDID

CHostToArmFrame107100::CHostToArmFrame107100(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame107100::localProcess()
{
    using namespace ScreenCommand;
    const std::vector<uint8_t> payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    spdlog::info("tarvik CHostToArmFrame107100");
    const std::shared_ptr<COutputGroup> screen = liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr) {
        return {};
    }
    tagSOGEDID edid;
    // The fields start at 3 because bytes 1 and 2 are unused, and each u16 moves the offset by
    // two: 3, 5, 7, 9.
    edid.freq = u16(payload, 3);
    edid.width = u16(payload, 5);
    edid.height = u16(payload, 7);
    edid.flag = u16(payload, 9);
    edid.reserved = 0;
    // The length comes from edid.data, not from the payload, so kEdidData plus that size must stay
    // within kPayloadLength.
    std::copy(payload.begin() + kEdidData, payload.begin() + kEdidData + edid.data.size(), edid.data.begin());
    if (!screen->getBasePara()->SetOGEDID(edid)) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    // kinds is a reference, so this adds to the set that getSendParamFlagToFpga returned, and
    // SendParamToFpga receives that whole set.
    kinds.insert(ogOutputEdid);
    SendParamToFpga(screen, kinds);
    pushForScreen<CUpload0039>(*this, screen->getOutputGroupIdx());
    SStoreParamItem({}, {screen}, false).activeSaveThread();
    // The hub can be null, and then this last step is skipped; the new EDID has been sent and
    // pushed by this point.
    if (CDeviceSimulatorHelper* hub = getDeviceSimulator()->getDeviceSimulatorHelper()) {
        hub->DealVsyncChange();
    }
    return {};
}

// ---- 0x10a5/0x00 zero delay

CHostToArmFrame10a500::CHostToArmFrame10a500(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10a500::localProcess()
{
    using namespace ScreenCommand;
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={},bEnable={}", payload[0], payload[1]);
    const std::shared_ptr<COutputGroup> screen = liveScreen(SScreenGroupId(payload[0]));
    // The order of the test matters: a null screen stops it before getBasePara is called. The
    // status byte is passed on whole, not cut down to one bit as in 10aa01.
    if (screen == nullptr || !screen->getBasePara()->SetOG0DelayStaute(payload[1])) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    kinds.insert({ogNetPortArea, ogZeroDelay});
    // Works on the set filled just above, so it has to stand between the insert and the send.
    screen->fitlerOutPosByScreenType(kinds);
    SendParamToFpga(screen, kinds);
    pushForScreen<CUpload0057>(*this, screen->getOutputGroupIdx());
    SStoreParamItem({}, {screen}, false).activeSaveThread();
    return {};
}

// ---- 0x10aa/0x01 layout connection

CHostToArmFrame10aa01::CHostToArmFrame10aa01(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10aa01::localProcess()
{
    using namespace ScreenCommand;
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    // Only bit 0 counts: 0x03 gives 1 and 0x02 gives 0, so the upper bits cannot switch the
    // connection on.
    const uint8_t enable = payload[1] & 0x01;
    spdlog::info("CHostToArmFrame10aa01 groupIdx={},bEnable={}", payload[0], enable);
    const std::shared_ptr<COutputGroup> screen = liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr || !screen->getBasePara()->EnableLayout(enable)) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    kinds.insert(ogLayoutConnectionEnable);
    SendParamToFpga(screen, kinds);
    // The layout connection takes this call in addition to the parameter send; the EDID and
    // zero-delay commands have no such step.
    CArmToFpgaFrame::EnableLayoutConnection({screen});
    pushForScreen<CUpload0057>(*this, screen->getOutputGroupIdx());
    SStoreParamItem({}, {screen}, false).activeSaveThread();
    return {};
}
