/*
 * Registers a family of screen commands with the object factory and carries out the canvas
 * calculation, box distribution and seam commands. These three follow one path: read a fixed
 * payload, find the live screen, store the values through its layer or output port part, then push
 * and save if a setter reports success. An unknown screen or a setter result of false ends the
 * command with neither push nor save. All three return an empty frame list, so hosts learn of a
 * change from the push.
 */
#include "module/og/outputGroup/CHostToArmFrameScreenBase.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outPort/CDetect0034.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
// The registered name spells out the command: 107301 stands for command 0x1073 with sub-command
// 0x01. The string is the key under which the factory knows the class, so string and class must be
// changed together.
CObjectFactory::Register1<CHostToArmFrame100100> s_register100100("CHostToArmFrame100100");
CObjectFactory::Register1<CHostToArmFrame101900> s_register101900("CHostToArmFrame101900");
CObjectFactory::Register1<CHostToArmFrame104001> s_register104001("CHostToArmFrame104001");
CObjectFactory::Register1<CHostToArmFrame104002> s_register104002("CHostToArmFrame104002");
CObjectFactory::Register1<CHostToArmFrame104004> s_register104004("CHostToArmFrame104004");
CObjectFactory::Register1<CHostToArmFrame104005> s_register104005("CHostToArmFrame104005");
CObjectFactory::Register1<CHostToArmFrame104007> s_register104007("CHostToArmFrame104007");
CObjectFactory::Register1<CHostToArmFrame104008> s_register104008("CHostToArmFrame104008");
CObjectFactory::Register1<CHostToArmFrame104101> s_register104101("CHostToArmFrame104101");
CObjectFactory::Register1<CHostToArmFrame104102> s_register104102("CHostToArmFrame104102");
CObjectFactory::Register1<CHostToArmFrame104103> s_register104103("CHostToArmFrame104103");
CObjectFactory::Register1<CHostToArmFrame104104> s_register104104("CHostToArmFrame104104");
CObjectFactory::Register1<CHostToArmFrame107200> s_register107200("CHostToArmFrame107200");
CObjectFactory::Register1<CHostToArmFrame107301> s_register107301("CHostToArmFrame107301");
CObjectFactory::Register1<CHostToArmFrame107302> s_register107302("CHostToArmFrame107302");
CObjectFactory::Register1<CHostToArmFrame107400> s_register107400("CHostToArmFrame107400");
CObjectFactory::Register1<CHostToArmFrame107501> s_register107501("CHostToArmFrame107501");
CObjectFactory::Register1<CHostToArmFrame107502> s_register107502("CHostToArmFrame107502");
CObjectFactory::Register1<CHostToArmFrame10a600> s_register10a600("CHostToArmFrame10a600");
CObjectFactory::Register1<CHostToArmFrame10a701> s_register10a701("CHostToArmFrame10a701");
CObjectFactory::Register1<CHostToArmFrame10a702> s_register10a702("CHostToArmFrame10a702");
CObjectFactory::Register1<CHostToArmFrame10a802> s_register10a802("CHostToArmFrame10a802");

// Answer 0x0037 of these commands goes out without the request's sequence number and interface:
// hosts have always received it so.
void pushUnstamped0037(SScreenGroupId id)
{
    // The screen must be set before the push: a push twin reports the screens stored in it, and
    // that list starts out empty.
    auto push = std::make_shared<Obsolete::CUpload0037>("CUpload0037");
    push->setOutputGroups({id});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}
}  // namespace

// ---- 0x1073/0x01 canvas calculation

CHostToArmFrame107301::CHostToArmFrame107301(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame107301::localProcess()
{
    using namespace ScreenCommand;
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    // The log shows bit 0 alone, but the setter below receives the whole byte: a payload byte of 3
    // is logged as 1 and passed on as 3.
    spdlog::info("groupIdx={},autoCalculation={}", payload[0], payload[1] & 0x01);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = liveScreen(id);
    // The screen is tested first because the second half of the condition reaches through it to
    // its layer.
    if (screen == nullptr || !screen->getLayer()->SetOGCanvasCalculationMethod(tagUOGCanvasCalculation{payload[1]})) {
        return {};
    }
    pushUnstamped0037(id);
    // Without a save of its own the flag would wait for an unrelated save of the layers, and a
    // power-off before it would lose it.
    SStoreParamItem({screen->getLayer()}, {}, false).activeSaveThread();
    return {};
}

// ---- 0x1073/0x02 box distribution

CHostToArmFrame107302::CHostToArmFrame107302(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame107302::localProcess()
{
    using namespace ScreenCommand;
    // The 13 bytes are one for the screen id, two each for the row and column counts, and four
    // each for the box width and height.
    const std::vector<uint8_t> payload = getDataCopiedVector(13, 0);
    dumpFrame();
    // The values are matched to the fields by position, so the order of these four reads must
    // follow the order of the struct's fields.
    const tagSOGBoxDistribution box{u16(payload, 1), u16(payload, 3), u32(payload, 5), u32(payload, 9)};
    spdlog::info("groupIdx={},rowCnt={},columnCnt={},width={},height={}", payload[0], box.rowCnt, box.columnCnt,
                 box.boxWidth, box.boxHeight);
    const std::shared_ptr<COutputGroup> screen = liveScreen(SScreenGroupId(payload[0]));
    // The setter gets all four values in one call, and its single result decides over the push and
    // the save together.
    if (screen == nullptr || !screen->getLayer()->SetOGBoxDistribution(box)) {
        return {};
    }
    pushUnstamped0037(screen->getOutputGroupIdx());
    // The save names the layer part, which is what the setter changed, and not the whole screen.
    SStoreParamItem({screen->getLayer()}, {}, false).activeSaveThread();
    return {};
}

// ---- 0x1074/0x00 seam

CHostToArmFrame107400::CHostToArmFrame107400(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame107400::localProcess()
{
    using namespace ScreenCommand;
    // Byte 1 is the enable value, bytes 2 and 3 are the horizontal spacing, and bytes 4 and 5 the
    // vertical spacing.
    const std::vector<uint8_t> payload = getDataCopiedVector(6, 0);
    const std::shared_ptr<COutputGroup> screen = liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr) {
        return {};
    }
    // The ports pointer is a plain one; the shared pointer in screen is held until the end of the
    // method and keeps the screen alive while it is used.
    COutputGroupOutPort* ports = screen->getOutputPort();
    // All three run: each value is stored even when an earlier one did not change.
    const bool enable = ports->setSeamEnable(payload[1]);
    // The results are kept in separate variables on purpose: joined in one expression with ||, the
    // first setter to return true would keep the later ones from running.
    const bool horizontal = ports->setSeamHorSpacing(u16(payload, 2));
    const bool vertical = ports->setSeamVerSpacing(u16(payload, 4));
    // One change is enough to go on: if the vertical spacing alone differs, the flags are false,
    // false, true, and one save and one push follow for the whole command.
    if (!enable && !horizontal && !vertical) {
        return {};
    }
    SStoreParamItem({ports}, {}, false).activeSaveThread();
    // This push is given the request handler itself, where pushUnstamped0037 gets no more than the
    // screen id.
    pushForScreen<CUpload0057>(*this, screen->getOutputGroupIdx());
    return {};
}
