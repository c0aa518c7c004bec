/*
 * Carries out six commands on the output ports of one screen: set the joint, add areas, delete
 * them by id, clear them, replace them by id, and cover the whole list. The common path is to
 * check the payload, find the screen, change its port object, then update cards, hosts and storage
 * as far as the command needs it. The multi-area commands share forEachRecord, which hands records
 * to a callback at full size. Where areas can leave a card, the old state is noted before the
 * change, because the clean-up needs it afterwards.
 */
#include "module/og/outPort/CHostToArmFrame10a8.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/backgroundImage/CDetect06b9.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/networkPort/CDetect08b9.h"
#include "module/og/networkPort/COutputGroupNetworkPort.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/CTextOsdAnswers.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outPort/CDetect0034.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/og/vsync/CDetect0055.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <set>

namespace {
// The string is the class name the factory knows the command by; a new command class needs its own
// line here.
CObjectFactory::Register1<CHostToArmFrame10a801> s_register801("CHostToArmFrame10a801");
CObjectFactory::Register1<CHostToArmFrame10a806> s_register806("CHostToArmFrame10a806");
CObjectFactory::Register1<CHostToArmFrame10a807> s_register807("CHostToArmFrame10a807");
CObjectFactory::Register1<CHostToArmFrame10a808> s_register808("CHostToArmFrame10a808");
CObjectFactory::Register1<CHostToArmFrame10a809> s_register809("CHostToArmFrame10a809");
CObjectFactory::Register1<CHostToArmFrame10a80a> s_register80a("CHostToArmFrame10a80a");

// The lengths follow from the last field read: the joint's final u32 is at 16, which makes 20
// bytes, and an area's height is at 28, which makes 32.
constexpr std::size_t kJointLength = 20;
constexpr std::size_t kHeaderLength = 24;
constexpr std::size_t kAreaRecordLength = 32;
constexpr std::size_t kIdRecordLength = 4;

using Bytes = std::vector<uint8_t>;

// There is no bounds check, so the buffer must hold at least at + 2 bytes; forEachRecord pads its
// records to the full size for this. The low byte comes first: 34 12 gives 0x1234.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t u32(const Bytes& b, std::size_t at)
{
    // The upper half is widened to 32 unsigned bits before the shift. Left as a promoted int, a
    // half such as 0x8000 would be shifted into the sign bit.
    return static_cast<uint32_t>(u16(b, at)) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

// The 24-byte head of the multi-area payloads.
struct SMultAreasHeader {
    uint8_t groupIdx = 0;
    // 0 means that the records carry area ids; another value means places in the list, which
    // tranOutputPortIdxToId turns into ids. The add and cover commands do no more than log it.
    uint8_t isIdx = 0;
    uint32_t portCnt = 0;
    // The distance from one record to the next, chosen by the host; it may be shorter or longer
    // than the size the reader asks for.
    uint32_t subblockLen = 0;
};

SMultAreasHeader readMultHeader(const Bytes& b)
{
    // Needs at least 16 bytes. Of the 24 in the head, bytes 1 to 3, 5 to 7 and 16 to 23 are not
    // looked at.
    return SMultAreasHeader{b[0], b[4], u32(b, 8), u32(b, 12)};
}

// How the records behind the head are taken when the payload ends before the count does.
enum class ERecordEnd {
    // Only records that start inside the payload; none for a record length of 0.
    Held,
    // A record that starts at or past the end reads as zeros, and ends the list.
    ZeroThenStop,
};

// Record k at 24 + k x subblockLen, at most `size` bytes of it, zero-completed. The counter is wide
// enough never to wrap.
template <class Each>
void forEachRecord(const CHostToArmBaseFrame& frame, const SMultAreasHeader& header, std::size_t size, ERecordEnd end,
                   const Each& each)
{
    const std::size_t payload = frame.getPayloadLen();
    // The count comes from the host, but a huge one does not mean endless work: the loop ends at
    // the first record that would start at or past the end of the payload.
    for (uint64_t k = 0; k < header.portCnt; ++k) {
        // Records of 40 bytes start at 24, 64 and 104; with a size of 32, the last 8 bytes of each
        // are passed over.
        const uint64_t at = kHeaderLength + k * header.subblockLen;
        if (at >= payload) {
            // With a record length of 32, a count of 3 and a payload of 56 bytes, record 0 is at
            // 24 and record 1 would start at 56. Held stops after one call, while ZeroThenStop
            // makes a second call with zeros.
            if (end == ERecordEnd::ZeroThenStop) {
                each(Bytes(size, 0));
            }
            return;
        }
        if (header.subblockLen == 0 && end == ERecordEnd::Held) {
            return;
        }
        // Asking for no more than subblockLen keeps a short record from taking bytes of the next
        // one. With 20 bytes per record, bytes 20 to 31 of an area become zeros, so its y, width
        // and height are 0.
        Bytes record = frame.getDataCopiedVector(std::min<std::size_t>(size, header.subblockLen), at);
        record.resize(size, 0);
        each(record);
        // With a record length of 0 every further record is this one again: no further change.
        if (header.subblockLen == 0) {
            return;
        }
    }
}

// The port area of a record: the record's board index is not taken.
tagSOutputPortArea areaOf(const Bytes& r)
{
    // Bytes 0 to 3 are not used here; the replace command reads its id or place from them itself.
    // x and y are signed, so an area may start at a negative position.
    tagSOutputPortArea area;
    area.port.slot = u16(r, 4);
    area.port.boardType = r[6];
    area.port.videoType = r[8];
    area.port.videoIdx = r[9];
    area.rect.x = static_cast<int32_t>(u32(r, 16));
    area.rect.y = static_cast<int32_t>(u32(r, 20));
    area.rect.width = u32(r, 24);
    area.rect.height = u32(r, 28);
    return area;
}

std::shared_ptr<COutputGroup> findScreen(uint8_t id)
{
    // A missing hub or manager ends as nullptr, the same result callers already test for when a
    // screen is not found, so they need just one check.
    CDeviceSimulatorHelper* hub = CBaseFrame::getDeviceSimulator()->getDeviceSimulatorHelper();
    COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
    return manager != nullptr ? manager->getOutputGroup(SScreenGroupId(id)) : nullptr;
}

tagSInterface interfaceOf(const CHostToArmBaseFrame& frame)
{
    // A frame without a wrapper yields an empty-initialised interface instead of a null
    // dereference.
    return frame.getFrameWrapper() ? frame.getFrameWrapper()->interface : tagSInterface {
    };
}

void saveLater(std::set<IBaseStoreParam*> objects)
{
    SStoreParamItem(objects, {}, false).activeSaveThread();
}

// A screen push of class T stamped with the request, reporting `screen`.
template <class T>
std::shared_ptr<T> screenPush(const CHostToArmBaseFrame& frame, SScreenGroupId screen)
{
    auto push = frame.getSharedPtrUploadObj<T>();
    push->setOutputGroups({screen});
    return push;
}

std::shared_ptr<CUpload0033> paramIdPush(const CHostToArmBaseFrame& frame, EOGParamCntType kind, SScreenGroupId screen)
{
    auto push = frame.getSharedPtrUploadObj<CUpload0033>();
    push->setParamID(kind, screen);
    return push;
}

std::shared_ptr<CUpload0035> portAreaPush(const CHostToArmBaseFrame& frame, SScreenGroupId screen)
{
    // Without this call the push would have no areas to report. Callers build the push after they
    // have changed the list, so that it concerns the new areas.
    auto push = frame.getSharedPtrUploadObj<CUpload0035>();
    push->setOutputPortAreas(screen);
    return push;
}

template <class T>
std::shared_ptr<T> osdPush(const CHostToArmBaseFrame& frame, SScreenGroupId screen)
{
    auto push = frame.getSharedPtrUploadObj<T>();
    push->setPushPararms(screen);
    return push;
}

// The background pictures the push names: all of the screen's.
template <class T>
std::shared_ptr<T> allImagesPush(const CHostToArmBaseFrame& frame, const std::shared_ptr<COutputGroup>& screen)
{
    auto push = frame.getSharedPtrUploadObj<T>();
    push->setBkgParamIds(screen);
    return push;
}

// A shown background picture is closed: its parameters join the kinds and its lists are pushed.
void closeShownImage(const CHostToArmBaseFrame& frame, const std::shared_ptr<COutputGroup>& screen,
                     std::set<EFpgaParam>& kinds)
{
    COutputGroupBackgroundImage* image = screen->getImage();
    // With no picture showing, kinds stays as it was and nothing is pushed.
    if (!image->getImageIsShow()) {
        return;
    }
    image->closeImageShow();
    const std::vector<uint8_t> current{static_cast<uint8_t>(image->getCurrentImageId())};
    // The kind is merely noted here. The caller has to send the set afterwards, or the cards would
    // not be told that the picture is closed.
    kinds.insert(ogBackgroundImage);
    auto older = frame.getSharedPtrUploadObj<Obsolete::CUpload003c>();
    older->setBkgParamIds(screen, current);
    auto newer = frame.getSharedPtrUploadObj<CUpload06b9>();
    newer->setBkgParamIds(screen, current);
    IDataToHost::pushSharedPtrToHost({older, newer}, UploadMethod_Active);
}

// The cards a screen's areas name, whether they are there or not.
std::set<SBoard> cardKeysOf(const std::vector<tagSOutputPortArea>& areas)
{
    // Being a set, it holds a card once however many areas lie on it: ports 0 and 1 of the same
    // card in slot 3 give one key.
    std::set<SBoard> keys;
    for (const tagSOutputPortArea& area : areas) {
        keys.insert(SBoard{area.port.slot, static_cast<ESubBoardID>(area.port.boardType)});
    }
    return keys;
}

// The OSD-off frames of these cards, sent as one composite frame.
void disableOsds(const std::list<SBoard>& boards)
{
    const auto frames = CArmToFpgaFrameOsdParam::disableOsd_ex(boards);
    CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::FrameList(frames.begin(), frames.end()));
}
}  // namespace

// ---- 10a801

CHostToArmFrame10a801::CHostToArmFrame10a801(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10a801::localProcess()
{
    dumpFrame();
    // A joint needs all its 20 bytes: a shorter frame would set screen 0 to zeros.
    if (getPayloadLen() < kJointLength) {
        spdlog::error("{}: payload of {} bytes, no joint", getClassName(), getPayloadLen());
        return {};
    }
    const Bytes b = getDataCopiedVector(kJointLength, 0);
    // Byte 0 is the screen. Bytes 1 to 3 and 9 to 11 are passed over, which leaves the 32-bit
    // fields on multiples of four.
    const OG::OUTPUTPORT::SOgJoint joint{u32(b, 4), b[8], u32(b, 12), u32(b, 16)};
    spdlog::info("{}:SSetOGOutputPortJoint groupIdx={}, flag={}, outputPortCnt={}, columnCnt={}, lineCnt={}",
                 getClassName(), b[0], joint.flag, joint.portCnt, joint.columnCnt, joint.lineCnt);
    const std::shared_ptr<COutputGroup> screen = findScreen(b[0]);
    // When SetOGOutputPortJoint returns false there is neither a push nor a save. No parameters go
    // to the cards from here in either case.
    if (screen == nullptr || !screen->getOutputPort()->SetOGOutputPortJoint(joint)) {
        return {};
    }
    IDataToHost::pushSharedPtrToHost({screenPush<CUpload0034>(*this, screen->getOutputGroupIdx())},
                                     UploadMethod_Active);
    saveLater({screen->getOutputPort()});
    return {};
}

// ---- 10a806

CHostToArmFrame10a806::CHostToArmFrame10a806(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10a806::localProcess()
{
    dumpFrame();
    // A header cut short would read as screen 0 with no areas and still queue its save.
    if (getPayloadLen() < kHeaderLength) {
        spdlog::error("{}: payload of {} bytes, no area header", getClassName(), getPayloadLen());
        return {};
    }
    const SMultAreasHeader header = readMultHeader(getDataCopiedVector(kHeaderLength, 0));
    spdlog::info("{}:SAddGMultOutputPortAreasHeader: groupIdx={}, isIdx={}, portCnt={}, subblockLen={}", getClassName(),
                 header.groupIdx, header.isIdx, header.portCnt, header.subblockLen);
    const std::shared_ptr<COutputGroup> screen = findScreen(header.groupIdx);
    if (screen == nullptr) {
        return {};
    }
    // The areas are collected first and added in one call, so the port object is changed once per
    // command and not once per record.
    std::vector<tagSOutputPortArea> areas;
    forEachRecord(*this, header, kAreaRecordLength, ERecordEnd::Held, [&](const Bytes& record) {
        const tagSOutputPortArea area = areaOf(record);
        spdlog::info("{}: slot{} x={}, y={}, w={}, h={}", getClassName(), area.port.slot,
                     static_cast<uint32_t>(area.rect.x), static_cast<uint32_t>(area.rect.y), area.rect.width,
                     area.rect.height);
        areas.push_back(area);
    });
    COutputGroupOutPort* outPort = screen->getOutputPort();
    outPort->addOutputPortArea(areas);
    // This tests the count in the head, after the add has run: a count of 0 has handed over an
    // empty list and ends here, with no push and no save.
    if (header.portCnt == 0) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    // Closing the picture may add its own kind, so it comes before the filter and the send, which
    // both work on the finished set.
    closeShownImage(*this, screen, kinds);
    kinds.insert(ogNetPortArea);
    screen->fitlerOutPosByScreenType(kinds);
    SendParamToFpga(screen, kinds);
    const SScreenGroupId id = screen->getOutputGroupIdx();
    IDataToHost::pushSharedPtrToHost({paramIdPush(*this, outputPort, id), portAreaPush(*this, id)},
                                     UploadMethod_Active);
    saveLater({outPort});
    return {};
}

// ---- 10a807

CHostToArmFrame10a807::CHostToArmFrame10a807(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10a807::localProcess()
{
    dumpFrame();
    if (getPayloadLen() == 0) {
        return {};
    }
    const SMultAreasHeader header = readMultHeader(getDataCopiedVector(kHeaderLength, 0));
    spdlog::info("{}:SDeleteOGOutputPortsHeader groupIdx={}, isIdx={}, portCnt={}, subblockLen={}", getClassName(),
                 header.groupIdx, header.isIdx, header.portCnt, header.subblockLen);
    const std::shared_ptr<COutputGroup> screen = findScreen(header.groupIdx);
    if (screen == nullptr || header.portCnt == 0) {
        return {};
    }
    COutputGroupOutPort* outPort = screen->getOutputPort();
    // Taken before the removal: afterwards the list no longer names a card whose last area went,
    // and reclaimSharedPorts below is to be told about it.
    const std::set<SBoard> before = cardKeysOf(outPort->getOutputPortAreas());
    std::vector<uint32_t> ids;
    // Places are turned into ids for the whole command before anything is removed. If places 0 and
    // 1 were deleted one at a time, the list would shift after the first and the second would hit
    // the wrong area.
    forEachRecord(*this, header, kIdRecordLength, ERecordEnd::Held, [&](const Bytes& record) {
        const uint32_t value = u32(record, 0);
        const uint32_t id = header.isIdx == 0 ? value : outPort->tranOutputPortIdxToId(value);
        spdlog::info("{}: id={}", getClassName(), id);
        ids.push_back(id);
    });
    // A false result ends the command: the picture stays open and nothing is sent, reclaimed or
    // pushed.
    if (!outPort->removeOutputPortAreaById(ids)) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    closeShownImage(*this, screen, kinds);
    kinds.insert(ogNetPortArea);
    screen->fitlerOutPosByScreenType(kinds);
    SendParamToFpga(screen, kinds);
    ScreenCommand::reclaimSharedPorts(screen, before);
    IDataToHost::pushSharedPtrToHost({paramIdPush(*this, outputPort, screen->getOutputGroupIdx())},
                                     UploadMethod_Active);
    return {};
}

// ---- 10a808

CHostToArmFrame10a808::CHostToArmFrame10a808(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10a808::localProcess()
{
    dumpFrame();
    if (getPayloadLen() == 0) {
        return {};
    }
    const Bytes b = getDataCopiedVector(4, 0);
    spdlog::info("{}:SClearOGMultOutputPortAreasHeader groupIdx={}", getClassName(), b[0]);
    const std::shared_ptr<COutputGroup> screen = findScreen(b[0]);
    if (screen == nullptr) {
        return {};
    }
    const SScreenGroupId id = screen->getOutputGroupIdx();
    COutputGroupOutPort* outPort = screen->getOutputPort();
    // A copy, used three times after the list is emptied: to find the cards that lose the screen,
    // to tell whether anything changed, and to name the cards for the reclaim.
    const std::vector<tagSOutputPortArea> old = outPort->getOutputPortAreas();
    outPort->clearOutputPortArea();
    outPort->clearInputParam();
    screen->getNetworkPort()->clearNetworkPortGroupInfo();
    // The empty first list stands for the screen after the clear, so the comparison is between no
    // areas and the old ones.
    const std::set<COutputBoardSimulator*> left = COutputGroupOutPort::getToBeRemovedOutputBoards({}, old);
    const bool changed = !old.empty();
    // The set of pointers above is ordered by address, which can differ from run to run; the keys
    // have an order of their own.
    std::set<SBoard> leftKeys;
    for (COutputBoardSimulator* card : left) {
        spdlog::info("CHostToArmFrame10a808 toRemoveBoards slot{} board{} ret{}", card->GetSlot(),
                     static_cast<unsigned>(card->GetBoardType()), changed);
        leftKeys.insert(card->getBoardKey());
    }
    // In key order, so that the cards are cleaned up and reported in the same order every time.
    const std::list<SBoard> removed(leftKeys.begin(), leftKeys.end());
    // For a screen that had no areas, the clearing above has run, but nothing is sent, pushed or
    // saved.
    if (!changed) {
        return {};
    }
    // The cards that lost the screen forget it, one after the other.
    for (const SBoard& key : removed) {
        // The calls below take lists, so each card gets a list of one and is finished, from its
        // OSDs to its group binding, before the next one begins.
        const std::list<SBoard> one{key};
        screen->getOsdPic()->closeOSDPic();
        screen->getImage()->closeImageShow();
        screen->getOsd()->closeOSD();
        disableOsds(one);
        CArmToFpgaFrame::sendBackGroundImageParam(one);
        CArmToFpgaFrame::deleteOutputPortArea_ex(one);
        CArmToFpgaFrame::deleteOutputVideoArea(one);
        CArmToFpgaFrame::clearSubBoardBindGroup(one);
    }
    // The 0x0035 push is built without setOutputPortAreas, unlike in portAreaPush. It therefore
    // has no areas to report, which is just the state the screen is in now.
    IDataToHost::pushSharedPtrToHost(
        {allImagesPush<Obsolete::CUpload003c>(*this, screen), allImagesPush<CUpload06b9>(*this, screen),
         osdPush<Obsolete::CUpload003b>(*this, id), osdPush<CUpload05b9>(*this, id), osdPush<CUpload0042>(*this, id),
         osdPush<CUpload04b9>(*this, id), std::make_shared<CUpload0035>(getSn(), interfaceOf(*this)),
         screenPush<CUpload08b9>(*this, id), screenPush<CUpload0055>(*this, id)},
        UploadMethod_Active);

    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    kinds.insert(ogNetPortArea);
    screen->fitlerOutPosByScreenType(kinds);
    // The engine is called directly here, where the other area commands go through
    // SendParamToFpga.
    if (CArmToFpgaFrame* engine = getDeviceSimulator()->getDeviceSimulatorHelper()->getArmToFpgaFrame()) {
        engine->SetParamToFpga(kinds, std::vector<std::shared_ptr<COutputGroup>>{screen}, false);
    }
    // kinds refers to the set the frame hands out, not to a local copy, so without this the kinds
    // just sent would stay in it.
    kinds.clear();
    spdlog::info("CHostToArmFrame10a808 SendParamToFpga");
    ScreenCommand::reclaimSharedPorts(screen, cardKeysOf(old));

    // Tells hosts which cards lost the screen, in the same key order as the clean-up above.
    auto cards = std::make_shared<CUpload00a1>("CUpload00a1");
    cards->setCmdIDAndInterface(getSn(), interfaceOf(*this));
    cards->setSubBoards(removed);
    IDataToHost::pushSharedPtrToHost({paramIdPush(*this, outputPort, id), cards}, UploadMethod_Active);
    // Five objects are saved and not just the ports, because the clear has also closed the OSDs
    // and the picture and dropped the net-port groups.
    saveLater({outPort, screen->getOsd(), screen->getOsdPic(), screen->getImage(), screen->getNetworkPort()});
    return {};
}

// ---- 10a809

CHostToArmFrame10a809::CHostToArmFrame10a809(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10a809::localProcess()
{
    dumpFrame();
    if (getPayloadLen() == 0) {
        return {};
    }
    const SMultAreasHeader header = readMultHeader(getDataCopiedVector(kHeaderLength, 0));
    spdlog::info("{}:SSetOGMultOutputPortAreasHeader groupIdx={}, isIdx={}, portCnt={}, subblockLen={}", getClassName(),
                 header.groupIdx, header.isIdx, header.portCnt, header.subblockLen);
    const std::shared_ptr<COutputGroup> screen = findScreen(header.groupIdx);
    if (screen == nullptr) {
        return {};
    }
    COutputGroupOutPort* outPort = screen->getOutputPort();
    // Noted before the first replacement, since a new area may lie on another card and so take the
    // screen off the old one.
    const std::set<SBoard> before = cardKeysOf(outPort->getOutputPortAreas());
    bool changed = false;
    // The end rule matters here: a payload that ends before its count does adds one last record
    // with value 0 and an all-zero area, and that record goes through the same replacement as the
    // others.
    forEachRecord(*this, header, kAreaRecordLength, ERecordEnd::ZeroThenStop, [&](const Bytes& record) {
        const uint32_t value = u32(record, 0);
        const uint32_t id = header.isIdx == 0 ? value : outPort->tranOutputPortIdxToId(value);
        const tagSOutputPortArea area = areaOf(record);
        spdlog::info("{}: id={}, x={}, y={}, w={}, h={} videoIdx{}", getClassName(), id, area.rect.x, area.rect.y,
                     area.rect.width, area.rect.height, area.port.videoIdx);
        // The replacement stands first so that it runs for each record. With changed in front, the
        // records after the first success would be skipped.
        changed = outPort->replaceOutputPortAreaById(id, area) || changed;
    });
    if (!changed) {
        return {};
    }
    const SScreenGroupId id = screen->getOutputGroupIdx();
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    closeShownImage(*this, screen, kinds);
    // Both states are read before anything is closed, because they decide on the closing itself
    // and on the shared save, frames and pushes after it.
    const bool textOn = !screen->getOsd()->getEnabledOsd(0).empty();
    const bool picturesOn = !screen->getOsdPic()->getEnabledOsd(1).empty();
    if (textOn) {
        screen->getOsd()->closeOSD();
    }
    if (picturesOn) {
        screen->getOsdPic()->closeOSDPic();
    }
    // One save, one OSD-off send and one group of four pushes cover both sorts of OSD, even if
    // just one of them was on. The switch-off goes out here and not as a kind in the set below.
    if (textOn || picturesOn) {
        SStoreParamItem({screen->getOsd(), screen->getOsdPic()}, {}, true).activeSaveThread();
        CArmToFpgaFrameOsdParam::sendDisableOsd({screen});
        IDataToHost::pushSharedPtrToHost({osdPush<CUpload0042>(*this, id), osdPush<CUpload04b9>(*this, id),
                                          osdPush<Obsolete::CUpload003b>(*this, id), osdPush<CUpload05b9>(*this, id)},
                                         UploadMethod_Active);
    }
    IDataToHost::pushSharedPtrToHost({paramIdPush(*this, outputPort, id), portAreaPush(*this, id)},
                                     UploadMethod_Active);
    kinds.insert(ogNetPortArea);
    screen->fitlerOutPosByScreenType(kinds);
    SendParamToFpga(screen, kinds);
    ScreenCommand::reclaimSharedPorts(screen, before);
    saveLater({outPort});
    return {};
}

// ---- 10a80a

CHostToArmFrame10a80a::CHostToArmFrame10a80a(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame10a80a::localProcess()
{
    dumpFrame();
    if (getPayloadLen() == 0) {
        return {};
    }
    const SMultAreasHeader header = readMultHeader(getDataCopiedVector(kHeaderLength, 0));
    spdlog::info("{}:SCoverGMultOutputPortAreasHeader: groupIdx={}, isIdx={}, portCnt={}, subblockLen={}",
                 getClassName(), header.groupIdx, header.isIdx, header.portCnt, header.subblockLen);
    const std::shared_ptr<COutputGroup> screen = findScreen(header.groupIdx);
    CDeviceSimulatorHelper* hub = getDeviceSimulator()->getDeviceSimulatorHelper();
    CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
    // Checked before the first change, so a device without an engine keeps its old areas. An
    // engine that is there also proves that hub is not null, which its use further down relies on.
    if (screen == nullptr || engine == nullptr) {
        return {};
    }
    const SScreenGroupId id = screen->getOutputGroupIdx();
    COutputGroupOutPort* outPort = screen->getOutputPort();
    COutputGroupNetworkPort* groups = screen->getNetworkPort();
    // A copy, because both the comparison with the new list and the reclaim at the end happen
    // after the list has been covered.
    const std::vector<tagSOutputPortArea> old = outPort->getOutputPortAreas();

    // The areas, and the ports that keep their net-port group.
    std::vector<tagSOutputPortArea> areas;
    // Keyed by group number, so that ports found in the same group are collected and set together
    // in one call.
    std::map<uint16_t, std::vector<H2A::NetworkPortGroup::SNetworkPortInfo>> groupPorts;
    forEachRecord(*this, header, kAreaRecordLength, ERecordEnd::Held, [&](const Bytes& record) {
        const tagSOutputPortArea area = areaOf(record);
        spdlog::info("{}:slot{}, board{}, portIdx{}, x={}, y={}, w={}, h={}", getClassName(), area.port.slot,
                     area.port.boardType, area.port.videoIdx, static_cast<uint32_t>(area.rect.x),
                     static_cast<uint32_t>(area.rect.y), area.rect.width, area.rect.height);
        areas.push_back(area);
        uint16_t group = 0;
        // The record's board index in byte 7 is used here although areaOf leaves it out: the group
        // lookup takes it as part of the port.
        const tagSSetOGVideoPortIdx port{area.port.slot, area.port.boardType, record[7], area.port.videoType,
                                         area.port.videoIdx};
        // A port with a width or height of 0 is not carried over into its group's new list. The
        // lookup fills group as it answers, so the map may be indexed only once it has returned
        // true.
        if (area.rect.width != 0 && groups->findNetworkPortGroupIdx(group, port) && area.rect.height != 0) {
            H2A::NetworkPortGroup::SNetworkPortInfo info;
            info.slot = port.slot;
            info.boardType = port.boardType;
            info.boardIdx = port.boardIdx;
            info.portType = port.videoType;
            info.portIdx = port.videoIdx;
            groupPorts[group].push_back(info);
        }
    });
    // The lookups are all finished by now, so each of them saw the groups as they were before this
    // command. A group in which no listed port was found is not in the map and is not set here.
    for (auto& [group, ports] : groupPorts) {
        groups->setNetworkPortGroupInfo(group, std::move(ports));
        IDataToHost::pushSharedPtrToHost({screenPush<CUpload08b9>(*this, id)}, UploadMethod_Active);
    }
    saveLater({groups});

    std::set<SBoard> leftKeys;
    // The new list goes in here, and the cards that drop out of the screen come back. A count of 0
    // hands over an empty list.
    for (COutputBoardSimulator* card : outPort->coverageOutputPortArea(areas)) {
        leftKeys.insert(card->getBoardKey());
        spdlog::info("CHostToArmFrame10a80a toBeRemoveBoardsList slot{} board{}", card->GetSlot(),
                     static_cast<unsigned>(card->GetBoardType()));
    }
    const std::list<SBoard> removed(leftKeys.begin(), leftKeys.end());
    if (!removed.empty()) {
        auto cards = std::make_shared<CUpload00a1>("CUpload00a1");
        cards->setCmdIDAndInterface(getSn(), interfaceOf(*this));
        cards->setSubBoards(removed);
        IDataToHost::pushSharedPtrToHost({cards}, UploadMethod_Active);
    }
    outPort->updateAllParams();
    // Vectors are compared position by position, so the same areas in another order count as a
    // change.
    const bool same = old == areas;
    spdlog::info("tarvik CHostToArmFrame10a80a ret {}", same);

    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    // Kept apart from kinds because it has other receivers: kinds goes to this screen, clockKinds
    // to the screens in affected.
    std::set<EFpgaParam> clockKinds;
    std::vector<std::shared_ptr<COutputGroup>> affected;
    if (!same) {
        screen->getImage()->closeImageShow();
        screen->getOsd()->closeOSD();
        screen->getOsdPic()->closeOSDPic();
        kinds.insert(ogBackgroundImage);
        kinds.insert(ogOsd);
        // These five calls reach just the cards that dropped out; the cards still in use get their
        // new state through kinds at the end.
        CArmToFpgaFrame::deleteOutputPortArea_ex(removed);
        CArmToFpgaFrame::deleteOutputVideoArea(removed);
        disableOsds(removed);
        CArmToFpgaFrame::sendBackGroundImageParam(removed);
        CArmToFpgaFrame::clearSubBoardBindGroup(removed);
        auto changedIds = paramIdPush(*this, outputPort, id);
        auto vsyncPush = screenPush<CUpload0055>(*this, id);
        if (screen->GetOGScreenType() == OgScreenType_VideoPort) {
            // The screen's output bit width follows its video output cards.
            uint8_t bitWidth = 0;
            // EDID flags of 0x05 and 0x02 give 1 and 2, so the screen takes 2. Cards of another
            // type fail the cast and are passed over, and without a video card the result is 0.
            for (COutputBoardSimulator* card : outPort->getOutputBoards()) {
                if (auto* video = dynamic_cast<CVideoOutputBoardSimulator*>(card)) {
                    bitWidth = std::max<uint8_t>(bitWidth, video->getVideoEDID().edid.flag & 0x03);
                }
            }
            if (screen->getColor()->SetOGBitWidth(bitWidth)) {
                SStoreParamItem::activeSaveThread({screen->getColor()});
                spdlog::info("{}, {}, murvo, OGBitWidth={}", "localProcess", 888, bitWidth);
            }
            // Its vsync follows a screen on the same clock chip that takes an input port or genlock.
            if (CArmToFpgaPLLConfig* pll = engine->getPllconfig()) {
                COutputGroupManger* manager = hub->getOgManger();
                // Each clock chip behind the screen's cards gets its own search, so a match found
                // for a later chip replaces the vsync taken over for an earlier one.
                for (SI5345ChipIdx chip : pll->GetSI5345ChipIdx(outPort->getOutputBoardKeys())) {
                    for (const std::shared_ptr<COutputGroup>& other : manager->getVectorOutputGroup()) {
                        if (other == screen || other->GetOGScreenType() != OgScreenType_VideoPort) {
                            continue;
                        }
                        affected.push_back(other);
                        const std::set<SI5345ChipIdx> chips =
                            pll->GetSI5345ChipIdx(other->getOutputPort()->getOutputBoardKeys());
                        if (chips.count(chip) == 0) {
                            continue;
                        }
                        spdlog::info("qmd_lcd SetVsyncSource change og is {}", other->getOutputGroupIdx().getValue());
                        const tagSOGVsyncInfo theirs = other->getVsync()->GetVsyncInfo();
                        // Screens with another vsync setting offer nothing to take over, and the
                        // search goes on with the next screen.
                        if (theirs.vsync != from_genlock && theirs.vsync != from_input) {
                            continue;
                        }
                        screen->getVsync()->SetVsync(static_cast<EVsync>(theirs.vsync));
                        // The source is carried over for an input port alone; for genlock the mode
                        // by itself is enough.
                        if (theirs.vsync == from_input) {
                            tagSOGVsyncInfoVsyncSource source = theirs.source;
                            screen->getVsync()->SetVsyncSource(source);
                        }
                        SStoreParamItem({screen->getVsync()}, {}, true).activeSaveThread();
                        IDataToHost::pushSharedPtrToHost({screenPush<CUpload0055>(*this, id)}, UploadMethod_Active);
                        // The first matching screen settles the vsync for this chip.
                        break;
                    }
                    // Tested after the search, so that a vsync just taken over counts. A chip is
                    // due for a change when the two values disagree, for example a vsync below
                    // from_frameInterval on a chip with status 0; with status 1 they agree and
                    // nothing happens. Once the change flag is set, further chips are not
                    // compared.
                    if (!pll->GetIsChange()) {
                        const bool followsSource = screen->getVsync()->GetVsyncInfo().vsync < from_frameInterval;
                        const bool chipStatus = pll->GetSI5345ChipStatus(chip) != 0;
                        if (followsSource != chipStatus) {
                            pll->SetIsChange(true);
                            clockKinds.insert(pllConfig);
                        }
                    }
                }
            }
        }
        // These go out together after the new list, picture, OSD, bit width and vsync states are
        // in place.
        IDataToHost::pushSharedPtrToHost(
            {changedIds, paramIdPush(*this, EBackgroundImage, id), portAreaPush(*this, id),
             osdPush<Obsolete::CUpload003b>(*this, id), osdPush<CUpload05b9>(*this, id),
             osdPush<CUpload0042>(*this, id), osdPush<CUpload04b9>(*this, id),
             allImagesPush<Obsolete::CUpload003c>(*this, screen), allImagesPush<CUpload06b9>(*this, screen),
             screenPush<CUpload0057>(*this, id), vsyncPush},
            UploadMethod_Active);
        SStoreParamItem({outPort, screen->getImage(), screen->getOsd(), screen->getOsdPic()}, {}, true)
            .activeSaveThread();
    }
    // An unchanged list gets here too, so a repeated command still sends the screen's parameters
    // to its cards.
    if (screen->getFade()->GetFadeinFadeoutEnable() != 0) {
        kinds.insert(ogFade);
    }
    kinds.insert({ogNetPortArea, previewEchoLayout, pllConfig, ogBrightness});
    screen->fitlerOutPosByScreenType(kinds);
    // Added after the filter has run, so the filter cannot take this kind out.
    if (screen->get3D()->getOG3DEnable()) {
        kinds.insert(og3DEnable);
    }
    SendParamToFpga(screen, kinds);
    // The other video screens get the clock parameters only if a chip was marked above; when
    // either set is empty there is nothing to send or nobody to send it to.
    if (!clockKinds.empty() && !affected.empty()) {
        engine->SetParamToFpga(clockKinds, affected, false);
    }
    ScreenCommand::reclaimSharedPorts(screen, cardKeysOf(old));
    return {};
}
