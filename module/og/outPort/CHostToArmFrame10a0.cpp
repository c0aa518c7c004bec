/*
 * Handles four older port commands for a live screen. Three are short: one re-sends the grouping
 * and the preview echo, the other two pass a port or a rectangle to the screen's output port
 * object. The fourth walks a list of records, sets each rectangle in the port simulator of its
 * card, and gathers two results: whether a rectangle changed, and the highest bit width among the
 * video cards. Those results decide what follows: storing the bit width, closing the picture and
 * the OSDs, sending parameters to the cards and pushing the new state to hosts.
 */
#include "module/og/outPort/CHostToArmFrame10a0.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/backgroundImage/CDetect06b9.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/CTextOsdAnswers.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/port/COutputPortSimulator.h"
#include "module/subBoard/preview/CA2FPreviewFrame.h"
#include "module/subBoard/preview/CAtpFrame.h"
#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
// Constructing these objects is what registers the classes. Nothing else here refers to them, so
// they have to stay although they look unused.
CObjectFactory::Register1<Obsolete::CHostToArmFrame10a000> s_register10a000("CHostToArmFrame10a000");
CObjectFactory::Register1<Obsolete::CHostToArmFrame10a200> s_register10a200("CHostToArmFrame10a200");
CObjectFactory::Register1<Obsolete::CHostToArmFrame10a300> s_register10a300("CHostToArmFrame10a300");
CObjectFactory::Register1<Obsolete::CHostToArmFrame10a704> s_register10a704("CHostToArmFrame10a704");

using Bytes = std::vector<uint8_t>;

// One port record: port index at 0, slot at 2, board type at 4, video type at 6, video index at 7,
// then x, y, width and height as four 32-bit values from byte 8 up to 24.
constexpr std::size_t kRecord = 24;

// Positions may be negative: four bytes of FF come out as -1 here, not as 4294967295.
int32_t s32(const Bytes& b, std::size_t at)
{
    return static_cast<int32_t>(ScreenCommand::u32(b, at));
}

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// The screen is set before the push is returned, so callers can queue the result as it is.
template <class T>
std::shared_ptr<T> screenPush(const CHostToArmBaseFrame& frame, SScreenGroupId screen)
{
    auto push = frame.getSharedPtrUploadObj<T>();
    push->setOutputGroups({screen});
    return push;
}

template <class T>
std::shared_ptr<T> osdPush(const CHostToArmBaseFrame& frame, SScreenGroupId screen)
{
    auto push = frame.getSharedPtrUploadObj<T>();
    push->setPushPararms(screen);
    return push;
}

}  // namespace

namespace Obsolete {

// The generated constructors just hand the class name to the base; the macro is undefined again
// below so that it cannot reach later code.
#define VORA_OLD_PORT_CONSTRUCTOR(Name) \
    Name::Name(std::string className) : CHostToArmFrame10(std::move(className)) {}

VORA_OLD_PORT_CONSTRUCTOR(CHostToArmFrame10a000)
VORA_OLD_PORT_CONSTRUCTOR(CHostToArmFrame10a200)
VORA_OLD_PORT_CONSTRUCTOR(CHostToArmFrame10a300)
VORA_OLD_PORT_CONSTRUCTOR(CHostToArmFrame10a704)

#undef VORA_OLD_PORT_CONSTRUCTOR

CBaseFrame::FrameList CHostToArmFrame10a000::localProcess()
{
    // Byte 0 picks the screen; the other four bytes only reach the log.
    const Bytes p = getDataCopiedVector(5, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame10a000 groupIdx={},flag={}, outputPortCnt={},columnCnt={},lineCnt={}", p[0], p[2],
                 p[1], p[4], p[3]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    if (screen == nullptr) {
        return {};
    }
    // The calls below take lists of screens, so the single screen is wrapped in one.
    const std::vector<std::shared_ptr<COutputGroup>> one{screen};
    CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::setSubBoardInfoGrouping_ex(one));
    CA2FPreviewFrame::setEchoSample(one, true);
    CAtpFrame::sendEchoLayout(true);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame10a200::localProcess()
{
    const Bytes p = getDataCopiedVector(8, 0);
    dumpFrame();
    // Byte 0 is the screen and byte 1 the port; a 16-bit slot and four single bytes follow, 8
    // bytes in all.
    tagSVideoPortIdx port{ScreenCommand::u16(p, 2), p[4], p[5], p[6], p[7]};
    spdlog::info(
        "CHostToArmFrame10a200 groupIdx={},outputPortIdx={}, slot={},boardType={},boardIdx={},videoType={},"
        "videoIdx={}",
        p[0], p[1], port.slot, port.boardType, port.boardIdx, port.videoType, port.videoIdx);
    if (const auto screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]))) {
        screen->getOutputPort()->SetOGOutputPort(p[1], port);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame10a300::localProcess()
{
    const Bytes p = getDataCopiedVector(18, 0);
    dumpFrame();
    // Signed x and y, then unsigned width and height, from bytes 2, 6, 10 and 14; the last one
    // ends at 18, the length asked for above.
    SCanvasRect rect{s32(p, 2), s32(p, 6), ScreenCommand::u32(p, 10), ScreenCommand::u32(p, 14)};
    spdlog::info("{} groupIdx={},outputPortIdx={}, x={},y={},width={},height={}", "localProcess", p[0], p[1], rect.x,
                 rect.y, rect.width, rect.height);
    if (const auto screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]))) {
        screen->getOutputPort()->SetOGOutputPortRect(p[1], rect);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame10a704::localProcess()
{
    // The head is read on its own because its count tells how many record bytes to fetch: 3 ports
    // mean 72 bytes from byte 8.
    const Bytes head = getDataCopiedVector(8, 0);
    dumpFrame();
    const SScreenGroupId id(head[0]);
    const uint16_t count = ScreenCommand::u16(head, 3);
    spdlog::info("tarvik CHostToArmFrame10a704 groupIdx={},portCnt={}", id.getValue(), count);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr) {
        return {};
    }
    const bool videoScreen = screen->GetOGScreenType() == OgScreenType_VideoPort;
    const Bytes records = getDataCopiedVector(std::size_t(count) * kRecord, 8);
    bool changed = false;
    uint8_t bitWidth = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const std::size_t r = std::size_t(i) * kRecord;
        const uint16_t portIdx = ScreenCommand::u16(records, r);
        // The board index is fixed at 0, and byte 5 of the record is left unread.
        tagSVideoPortIdx key{ScreenCommand::u16(records, r + 2), records[r + 4], 0, records[r + 6], records[r + 7]};
        SCanvasRect rect{s32(records, r + 8), s32(records, r + 12), ScreenCommand::u32(records, r + 16),
                         ScreenCommand::u32(records, r + 20)};
        spdlog::info("tarvik CArm {}: portIdx={}, x={}, y={}, w={}, h={}", "localProcess", portIdx, rect.x, rect.y,
                     rect.width, rect.height);
        spdlog::info("tarvik CArm portIdx={}: slot{} boardType{} {}", portIdx, key.slot, key.boardType, key.videoIdx);
        screen->getOutputPort()->SetOGOutputPort(portIdx, key);
        const auto type = static_cast<ESubBoardID>(key.boardType);
        if (videoScreen) {
            spdlog::info("{}, {}, murvo, ", "localProcess", 202);
            if (auto* video = device()->getSubBoardSimulator<CVideoOutputBoardSimulator*>(key.slot, type, 1)) {
                // The low two bits of the EDID flag give a value from 0 to 3, and the highest over
                // the cards wins: cards with 1 and 2 give the screen 2.
                const auto width = static_cast<uint8_t>(video->getVideoEDID().edid.flag & 0x03);
                bitWidth = std::max(bitWidth, width);
                spdlog::info("{}, {}, murvo, boardBitWidth={}", "localProcess", 211, width);
            }
        }
        // A card or port that is not there is skipped without ending the loop; the screen's own
        // port object is still told about the rectangle below.
        if (auto* card = device()->getSubBoardSimulator<COutputBoardSimulator*>(key.slot, type, 1)) {
            if (auto* port = card->getPortSimulator<COutputPortSimulator*>(key.videoIdx)) {
                // The port is called first and changed is tested second. Turned round, the first
                // change would short-circuit the calls for the remaining ports and leave their
                // rectangles unset.
                changed = port->SetFobOrNobOutputPortArea(rect) || changed;
            }
        }
        screen->getOutputPort()->SetOGOutputPortRect(portIdx, rect);
    }

    // This does not depend on changed: the bit width can be taken over while the rectangles all
    // stay as they were. Push and save follow only when SetOGBitWidth returns true.
    if (videoScreen && screen->getColor()->SetOGBitWidth(bitWidth)) {
        IDataToHost::pushSharedPtrToHost({screenPush<CUpload0057>(*this, id)}, UploadMethod_Active);
        spdlog::info("{}, {}, murvo, OGBitWidth={}", "localProcess", 240, bitWidth);
        SStoreParamItem({screen->getColor(), screen->getOutputPort()}, {}, false).activeSaveThread();
    }

    // Once a rectangle has changed, the picture, the text OSDs and the picture OSDs are switched
    // off in turn, before the parameters go to the cards further down.
    if (changed) {
        COutputGroupBackgroundImage& image = *screen->getImage();
        if (image.getImageIsShow() != 0) {
            // The id is read before the close, so both pushes name the picture that was showing,
            // whatever the close does to the id.
            const std::vector<uint8_t> current{image.getCurrentImageId()};
            image.closeImageShow();
            CA2FBackgroundImgFrame::sendBackGroundImageParam(std::vector<std::shared_ptr<COutputGroup>>{screen});
            auto older = getSharedPtrUploadObj<Obsolete::CUpload003c>();
            older->setBkgParamIds(screen, current);
            auto newer = getSharedPtrUploadObj<CUpload06b9>();
            newer->setBkgParamIds(screen, current);
            IDataToHost::pushSharedPtrToHost({older, newer}, UploadMethod_Active);
        }
        // Each OSD for which enableOsd returns true gets its own pair of pushes, in the old and
        // the new form, and its own save request: two enabled texts give up to two pairs.
        for (const SOsdId osd : screen->getOsd()->getEnabledOsd(EOsdType_Text)) {
            if (screen->getOsd()->enableOsd(osd, 0)) {
                IDataToHost::pushSharedPtrToHost(
                    {osdPush<Obsolete::CUpload003b>(*this, id), osdPush<CUpload05b9>(*this, id)}, UploadMethod_Active);
                SStoreParamItem({screen->getOsd()}, {}, true).activeSaveThread();
            }
        }
        for (const SOsdId osd : screen->getOsdPic()->getEnabledOsd(EOsdType_Picture)) {
            if (screen->getOsdPic()->enableOsd(osd, 0)) {
                IDataToHost::pushSharedPtrToHost({osdPush<CUpload0042>(*this, id), osdPush<CUpload04b9>(*this, id)},
                                                 UploadMethod_Active);
                SStoreParamItem({screen->getOsdPic()}, {}, true).activeSaveThread();
            }
        }
        // This is a reference, so the inserts and the filter work on the set the frame hands out.
        // The filter comes after the insert, to see the new kinds, and before the send.
        std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
        kinds.insert({ogNetPortArea, ogOsd, ogBrightness, ogCanvas, ogBoardBitWidth, ogEnable});
        screen->fitlerOutPosByScreenType(kinds);
        SendParamToFpga(screen, kinds);
        CA2FPreviewFrame::setEchoSample(std::vector<std::shared_ptr<COutputGroup>>{screen}, true);
        CAtpFrame::sendEchoLayout(true);
        if (CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper()) {
            hub->DealVsyncChange();
        }
    }
    // A command with a count of 0 changes no port but still has the areas pushed, so a host can
    // use it to have them reported.
    if (changed || count == 0) {
        auto areas = getSharedPtrUploadObj<CUpload0035>();
        areas->setOutputPortAreas(id);
        IDataToHost::pushSharedPtrToHost({areas}, UploadMethod_Active);
    }
    spdlog::info("tarvik CHostToArmFrame10a704 end");
    return {};
}

}  // namespace Obsolete
