/*
 * Carries out the eight 0x1086 commands that change a screen's frequency multiplication. Every
 * localProcess copies its payload, looks up the live screen and hands the value to one setter of
 * that screen's COutputGroupFreqMult, whose result says whether anything changed. After a change
 * the usual order is to send parameters to the FPGAs, push 0x0056 to the hosts and save, so these
 * steps come after the value is stored. Kinds to send are gathered in the set behind
 * getSendParamFlagToFpga. Commands 0x01 and 0x03 belong together: switching on stores the flag,
 * and the multiple that follows does the sending.
 */
#include "module/og/freqMult/CHostToArmFrame1086.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/osd/CTextOsdAnswers.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/CUpload0056.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
// Registration is a side effect of constructing these objects during static initialisation, so
// nothing else here refers to them.
CObjectFactory::Register1<CHostToArmFrame108601> s_register108601("CHostToArmFrame108601");
CObjectFactory::Register1<CHostToArmFrame108602> s_register108602("CHostToArmFrame108602");
CObjectFactory::Register1<CHostToArmFrame108603> s_register108603("CHostToArmFrame108603");
CObjectFactory::Register1<CHostToArmFrame108604> s_register108604("CHostToArmFrame108604");
CObjectFactory::Register1<CHostToArmFrame108605> s_register108605("CHostToArmFrame108605");
CObjectFactory::Register1<CHostToArmFrame108606> s_register108606("CHostToArmFrame108606");
CObjectFactory::Register1<CHostToArmFrame108607> s_register108607("CHostToArmFrame108607");
CObjectFactory::Register1<CHostToArmFrame108608> s_register108608("CHostToArmFrame108608");

using ScreenCommand::u16;
using ScreenCommand::u32;

void saveFreqMult(COutputGroup& screen)
{
    // The list names one model, so a save from here covers the frequency multiplication and no
    // other setting of the screen.
    SStoreParamItem({screen.getFreqMult()}, {}, false).activeSaveThread();
}

template <class Push>
std::shared_ptr<Push> stamped(const CHostToArmBaseFrame& command, SScreenGroupId id)
{
    auto push = command.getSharedPtrUploadObj<Push>();
    // Decided at compile time for each push class: one that accepts setPushPararms(id) gets that
    // call, another gets a list of one id. The branch not taken is not instantiated, so Push needs
    // just one of the two methods.
    if constexpr (requires { push->setPushPararms(id); }) {
        push->setPushPararms(id);
    } else {
        push->setOutputGroups({id});
    }
    return push;
}

void send(const std::shared_ptr<COutputGroup>& screen, std::initializer_list<EFpgaParam> added)
{
    // The set is held by reference, so kinds a caller inserted earlier go out as well: 0x01 and
    // 0x03 insert ogOsd first, and the send for ogFreqMult then carries both.
    std::set<EFpgaParam>& kinds = CHostToArmBaseFrame::getSendParamFlagToFpga();
    kinds.insert(added);
    CHostToArmFrame10::SendParamToFpga(screen, kinds);
}

// The common end of the per-entry and remapping commands: send, push 0x0056 alone, save.
void sendPushSave(const CHostToArmBaseFrame& command, const std::shared_ptr<COutputGroup>& screen,
                  std::initializer_list<EFpgaParam> added)
{
    send(screen, added);
    ScreenCommand::pushForScreen<CUpload0056>(command, screen->getOutputGroupIdx());
    saveFreqMult(*screen);
}
}  // namespace

// ---- 0x1086/0x01 frequency multiplication on or off

CHostToArmFrame108601::CHostToArmFrame108601(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108601::localProcess()
{
    // Two bytes are asked for because indexes 0 and 1 are read below; the count has to grow with
    // the highest index used.
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={},enable={}", payload[0], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // Switching on only marks the screen: the multiple that follows (0x1086/0x03) sends and saves.
    if (screen == nullptr || !screen->getFreqMult()->EnableFreqMult(payload[1]) || payload[1] != 0) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    kinds.insert(ogOsd);
    // These two pushes are made before the send and the 0x0056 one after it, yet the three leave
    // together in one call, in the order older, newer, state.
    auto older = stamped<Obsolete::CUpload003b>(*this, id);
    auto newer = stamped<CUpload05b9>(*this, id);
    send(screen, {ogFreqMult});
    auto state = stamped<CUpload0056>(*this, id);
    IDataToHost::pushSharedPtrToHost({older, newer, state}, UploadMethod_Active);
    saveFreqMult(*screen);
    return {};
}

// ---- 0x1086/0x02 mode

CHostToArmFrame108602::CHostToArmFrame108602(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108602::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={},mode={}", payload[0], payload[1]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr || !screen->getFreqMult()->SetFreqMultMode(payload[1])) {
        return {};
    }
    // A new mode is pushed and saved without a send to the FPGAs, which is why sendPushSave is not
    // used here.
    ScreenCommand::pushForScreen<CUpload0056>(*this, screen->getOutputGroupIdx());
    saveFreqMult(*screen);
    return {};
}

// ---- 0x1086/0x03 multiple

CHostToArmFrame108603::CHostToArmFrame108603(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108603::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame108603 groupIdx={},multiple={}", payload[0], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr) {
        return {};
    }
    // Acts whatever the setter says: this is how a host makes a frequency multiplication it just
    // switched on take effect, and the model refuses a multiple above its ten entries.
    screen->getFreqMult()->SetFreqMultMultiple(payload[1]);
    // With a multiple of 12 the setter stores nothing, but the steps from here on still run with
    // the multiple held before.
    getSendParamFlagToFpga().insert(ogOsd);
    IDataToHost::pushSharedPtrToHost({stamped<Obsolete::CUpload003b>(*this, id), stamped<CUpload05b9>(*this, id)},
                                     UploadMethod_Active);
    send(screen, {ogFreqMult});
    IDataToHost::pushSharedPtrToHost({stamped<CUpload0056>(*this, id)}, UploadMethod_Active);
    saveFreqMult(*screen);
    return {};
}

// ---- 0x1086/0x04 frame remapping on or off

CHostToArmFrame108604::CHostToArmFrame108604(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108604::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={},enable={}", payload[0], payload[1]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    // An enable equal to the stored one ends here, so a repeated command causes no send, push or
    // save.
    if (screen == nullptr || !screen->getFreqMult()->EnableFrameRemapping(payload[1])) {
        return {};
    }
    // Saved like every other setting: without it the switch would be lost at power-off.
    sendPushSave(*this, screen, {ogFreqMult, ogFreqMultFrame});
    return {};
}

// ---- 0x1086/0x05 frame-remapping multiple

CHostToArmFrame108605::CHostToArmFrame108605(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108605::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={},multiple={}", payload[0], payload[1]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr || !screen->getFreqMult()->SetFrameRemappingMultiple(payload[1])) {
        return {};
    }
    sendPushSave(*this, screen, {ogFreqMult});
    return {};
}

// ---- 0x1086/0x06 content of one entry

CHostToArmFrame108606::CHostToArmFrame108606(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108606::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(3, 0);
    dumpFrame();
    spdlog::info("groupIdx={},idx={}, multiple={}", payload[0], payload[1], payload[2]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    // False covers two cases that look alike from here: an entry above 9, and a content byte equal
    // to the stored one. Both end without a send.
    if (screen == nullptr || !screen->getFreqMult()->SetFreqMultContent(payload[1], payload[2])) {
        return {};
    }
    sendPushSave(*this, screen, {ogFreqMultFrame});
    return {};
}

// ---- 0x1086/0x07 colour of one entry

CHostToArmFrame108607::CHostToArmFrame108607(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108607::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(8, 0);
    dumpFrame();
    // Two leading bytes and three 16-bit colours make the 8 bytes asked for; red starts at 2,
    // green at 4 and blue at 6.
    const tagSOGFreqMultRGB rgb{u16(payload, 2), u16(payload, 4), u16(payload, 6)};
    spdlog::info("groupIdx={},idx={},r={},g={},b={}", payload[0], payload[1], rgb.r, rgb.g, rgb.b);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr || !screen->getFreqMult()->SetFreqMultRGB(payload[1], rgb)) {
        return {};
    }
    sendPushSave(*this, screen, {ogFreqMultFrame});
    return {};
}

// ---- 0x1086/0x08 coordinate of one entry

CHostToArmFrame108608::CHostToArmFrame108608(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108608::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(10, 0);
    dumpFrame();
    // Two leading bytes and two 32-bit values make 10 bytes: x takes 2 to 5 and y 6 to 9.
    const tagSOGFreqMultCoordinate point{u32(payload, 2), u32(payload, 6)};
    spdlog::info("groupIdx={},idx={},x={},y={}", payload[0], payload[1], point.x, point.y);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr || !screen->getFreqMult()->SetFreqMultCoordinate(payload[1], point)) {
        return {};
    }
    sendPushSave(*this, screen, {ogFreqMultFrame});
    return {};
}
