/*
 * Turns host fade commands into changes of a screen's fade settings. The enable and time commands
 * read the screen id from byte 0, look up the live screen and call a setter on its fade object.
 * When the setter reports a change, sendPushSave sends the fade frames, pushes the screen's state
 * and starts the save. The status notice is dumped and logged, with no effect on a screen.
 */
#include "module/og/fade/CHostToArmFrame10b1.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
// Nothing here refers to these objects again; constructing them registers each command class under
// the given name.
CObjectFactory::Register1<CHostToArmFrame10b001> s_register10b001("CHostToArmFrame10b001");
CObjectFactory::Register1<CHostToArmFrame10b101> s_register10b101("CHostToArmFrame10b101");
CObjectFactory::Register1<CHostToArmFrame10b102> s_register10b102("CHostToArmFrame10b102");

// The fade frames go out at once, outside the screen's batch: they carry no layout.
void sendPushSave(const CHostToArmBaseFrame& command, const std::shared_ptr<COutputGroup>& screen)
{
    // The call receives the screen index and not the new value, so the setter has to run before
    // this helper.
    CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::setFadeinFadeout(screen->getOutputGroupIdx()));
    ScreenCommand::pushForScreen<CUpload0057>(command, screen->getOutputGroupIdx());
    SStoreParamItem({screen->getFade()}, {}, false).activeSaveThread();
}
}  // namespace

CHostToArmFrame10b001::CHostToArmFrame10b001(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10b001::localProcess()
{
    // 24 bytes are requested because the status sits at index 20, after the id and 19 unused
    // bytes.
    const std::vector<uint8_t> payload = getDataCopiedVector(24, 0);
    dumpFrame();
    spdlog::info("groupIdx={},bStatus={}", payload[0], payload[20]);
    return {};
}

CHostToArmFrame10b101::CHostToArmFrame10b101(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10b101::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame10b101 groupIdx={},bEnable={}", payload[0], payload[1]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    // The null test must come first, as the setter is reached through the screen. A repeated
    // value, such as enable 1 on a screen already at 1, ends here without frames, push or save.
    if (screen == nullptr || !screen->getFade()->SetFadeinFadeoutEnable(payload[1])) {
        return {};
    }
    sendPushSave(*this, screen);
    return {};
}

CHostToArmFrame10b102::CHostToArmFrame10b102(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10b102::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(3, 0);
    dumpFrame();
    // The time occupies bytes 1 and 2, directly behind the screen id.
    const uint16_t time = ScreenCommand::u16(payload, 1);
    spdlog::info("groupIdx={},btime={}", payload[0], time);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    // As with the enable command, an unchanged time causes no traffic and no save.
    if (screen == nullptr || !screen->getFade()->SetFadeinFadeoutTime(time)) {
        return {};
    }
    sendPushSave(*this, screen);
    return {};
}
