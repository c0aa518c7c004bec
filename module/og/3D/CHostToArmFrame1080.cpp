/*
 * Handles the 3D commands of one screen. A handler copies the payload, looks up the live screen
 * named by byte 0 and stores the value in that screen's COutputGroup3D; then the changed parameter
 * kinds are marked and sent to the FPGAs, the new settings are pushed and saved. The switch and
 * the source format go through resend3D whatever the setter returned, while the other three
 * commands use sendChanged and stop when the setter returns false. If the screen is not found,
 * nothing is stored or sent.
 */
#include "module/og/3D/CHostToArmFrame1080.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/3D/CDetect0053.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/og/vsync/CDetect0055.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
// File-scope objects, so the handlers are registered under these names during static
// initialisation, with no call needed from elsewhere.
CObjectFactory::Register1<CHostToArmFrame108001> s_register108001("CHostToArmFrame108001");
CObjectFactory::Register1<CHostToArmFrame108002> s_register108002("CHostToArmFrame108002");
CObjectFactory::Register1<CHostToArmFrame108003> s_register108003("CHostToArmFrame108003");
CObjectFactory::Register1<CHostToArmFrame108004> s_register108004("CHostToArmFrame108004");
CObjectFactory::Register1<CHostToArmFrame108005> s_register108005("CHostToArmFrame108005");

// The bytes of a right-eye entry that carry values; the other three are padding.
constexpr std::size_t kEntryUsed = 7;

void save3D(COutputGroup& screen)
{
    SStoreParamItem({screen.get3D()}, {}, false).activeSaveThread();
}

// After a change of the switch or the source format: the output-port positions and the whole 3D
// state go out, with the vsync answer before and the 3D answer after the send. This runs also when
// the value was already stored, so a host can make the FPGAs take the 3D state again.
void resend3D(CHostToArmFrame10& command, const std::shared_ptr<COutputGroup>& screen)
{
    const SScreenGroupId id = screen->getOutputGroupIdx();
    // This is a reference, so an insert changes the set itself and not a copy. Kinds still marked
    // from earlier go out in the same send.
    std::set<EFpgaParam>& kinds = CHostToArmBaseFrame::getSendParamFlagToFpga();
    kinds.insert(ogOutputPortPos);
    ScreenCommand::pushForScreen<CUpload0055>(command, id);
    kinds.insert(og3DEnable);
    CHostToArmFrame10::SendParamToFpga(screen, kinds);
    ScreenCommand::pushForScreen<CUpload0053>(command, id);
    save3D(*screen);
}

// The send, push and save of a 3D change that acts only when the setter reported one.
void sendChanged(CHostToArmFrame10& command, const std::shared_ptr<COutputGroup>& screen,
                 std::initializer_list<EFpgaParam> added)
{
    std::set<EFpgaParam>& kinds = CHostToArmBaseFrame::getSendParamFlagToFpga();
    kinds.insert(added);
    CHostToArmFrame10::SendParamToFpga(screen, kinds);
    ScreenCommand::pushForScreen<CUpload0053>(command, screen->getOutputGroupIdx());
    save3D(*screen);
}
}  // namespace

// ---- 0x1080/0x01 switch

CHostToArmFrame108001::CHostToArmFrame108001(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108001::localProcess()
{
    // The bytes are read by index with no size check, so the length asked for here must cover the
    // highest index used below. Raise it when a field is added.
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={},bEnable={}", payload[0], payload[1]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr) {
        return {};
    }
    screen->get3D()->enable3D(payload[1]);
    resend3D(*this, screen);
    return {};
}

// ---- 0x1080/0x02 output order

CHostToArmFrame108002::CHostToArmFrame108002(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108002::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(6, 0);
    dumpFrame();
    // The delay fills bytes 2 to 5, the end of the 6 bytes copied.
    const tagSOG3DOutputOrder order{payload[1], ScreenCommand::u32(payload, 2)};
    spdlog::info("groupIdx={},left={},delayTime={}", payload[0], order.phase, order.delayTime);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    // The null test has to come first, since the setter is called through the pointer. When the
    // setter reports no change, there is no send, no push and no save.
    if (screen == nullptr || !screen->get3D()->set3DOutputOrder(order)) {
        return {};
    }
    sendChanged(*this, screen, {og3DParam});
    return {};
}

// ---- 0x1080/0x03 right-eye position

CHostToArmFrame108003::CHostToArmFrame108003(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108003::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(6, 0);
    dumpFrame();
    // The braces fill the members in declaration order: mode, rowStart, lineStart. The log below
    // prints the last two the other way round.
    const tagSOG3DRightEyePos pos{payload[1], ScreenCommand::u16(payload, 2), ScreenCommand::u16(payload, 4)};
    spdlog::info("{}:SSet3DRightEyePos groupIdx={},mode={},lineStart={},rowStart={}", getClassName(), payload[0],
                 pos.mode, pos.lineStart, pos.rowStart);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr || !screen->get3D()->set3DRightEyePos(pos)) {
        return {};
    }
    sendChanged(*this, screen, {og3DRightEyePos, og3DEnable});
    return {};
}

// ---- 0x1080/0x04 right-eye sources

CHostToArmFrame108004::CHostToArmFrame108004(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108004::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    spdlog::info("groupIdx={},rightEyeCnt={}", payload[0], payload[1]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr) {
        return {};
    }
    // At most the 48 entries the payload has room for, and only those the frame carried: zeros past
    // its end would stand for a source in slot 0.
    const std::size_t received = getPayloadLen();
    // The count byte can say up to 255. The cap keeps the reads inside the 484 bytes copied: entry
    // 47 starts at 4 + 47 * 10 = 474 and its last used byte is 480.
    std::size_t count = std::min<std::size_t>(payload[1], kMaxEntries);
    // An entry counts once its 7 used bytes have arrived, so the last one may lack its padding: 21
    // bytes give (21 - 4 - 7) / 10 + 1 = 2 entries, 20 bytes give 1. Below 11 bytes the result is
    // 0, and the test keeps the unsigned subtraction from wrapping.
    const std::size_t carried = received >= 4 + kEntryUsed ? (received - 4 - kEntryUsed) / kEntryLength + 1 : 0;
    // Only a short frame is logged. A count above 48 with all 48 entries carried is cut without a
    // message.
    if (count > carried) {
        spdlog::error("{} groupIdx={}: {} right-eye entries announced, {} received", getClassName(), payload[0],
                      payload[1], carried);
        count = carried;
    }
    // With a count of 0 the setter still gets an empty list.
    tagSOG3DRightEyeInput input;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t at = 4 + n * kEntryLength;
        tagSOG3DEachRightEyeInput entry;
        entry.slot = ScreenCommand::u16(payload, at);
        entry.boardType = payload[at + 2];
        entry.boardIdx = payload[at + 3];
        entry.videoType = payload[at + 4];
        entry.videoIdx = payload[at + 5];
        entry.clipId = payload[at + 6];
        input.inputs.push_back(entry);
    }
    if (!screen->get3D()->set3DRightEyeInput(input)) {
        return {};
    }
    sendChanged(*this, screen, {og3DRightEyePos, og3DEnable});
    return {};
}

// ---- 0x1080/0x05 source format

CHostToArmFrame108005::CHostToArmFrame108005(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame108005::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    // The range is checked before the cast to the enum, which would take any byte. A value of 2 or
    // more ends here, before the screen is looked up.
    if (payload[1] > OG3DSourceFormat_External) {
        spdlog::error("{}:SSet3DSourceFormat groupIdx={},format={} not in range", getClassName(), payload[0],
                      payload[1]);
        return {};
    }
    spdlog::info("{}:SSet3DSourceFormat={},format={}", getClassName(), payload[0], payload[1]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr) {
        return {};
    }
    // The result is not tested, because a repeated format has to reach resend3D too.
    screen->get3D()->set3DSourceFormat(static_cast<EOG3DSourceFormat>(payload[1]));
    resend3D(*this, screen);
    return {};
}
