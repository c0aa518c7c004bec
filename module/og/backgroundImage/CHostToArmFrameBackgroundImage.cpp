/*
 * Handles the host commands that show, hide, delete, refit and import background pictures, switch
 * a screen's no-signal display and set its canvas size. A localProcess reads the payload, resolves
 * the screen with liveScreen, then changes the model itself or starts a CBackgroundImageProcess
 * that carries the request's sn and interface. An empty frame list means the handler returns no
 * reply of its own. Both import commands meet in startImport, where one import reservation is
 * taken and must end on each path, either released or handed to the operation.
 */
#include "module/og/backgroundImage/CHostToArmFrameBackgroundImage.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/tagEReturnStatus.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/backgroundImage/CBackgroundImageProcess.h"
#include "module/og/backgroundImage/CDetect06b9.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/CDetect0044.h"
#include "module/og/layer/CDetect0049.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/CPictureImportTurn.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outPort/CDetect0034.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/og/presetScenes/CDetect0046.h"
#include "module/og/presetScenes/CDetect004c.h"
#include "module/og/presetScenes/CDetectSceneGroup.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/errorCode/CErrorCode.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CHostToArmFrame104003> s_register104003("CHostToArmFrame104003");
CObjectFactory::Register1<CHostToArmFrame104006> s_register104006("CHostToArmFrame104006");
CObjectFactory::Register1<CHostToArmFrame104009> s_register104009("CHostToArmFrame104009");
CObjectFactory::Register1<CHostToArmFrame107300> s_register107300("CHostToArmFrame107300");
CObjectFactory::Register1<CHostToArmFrame001c04> s_register001c04("CHostToArmFrame001c04");
CObjectFactory::Register1<CHostToArmFrame001c10> s_register001c10("CHostToArmFrame001c10");
CObjectFactory::Register1<CHostToArmFrame10400b> s_register10400b("CHostToArmFrame10400b");

using Payload = std::vector<uint8_t>;

// One byte of screen id, four of width and four of height.
constexpr std::size_t kCanvasPayload = 9;
constexpr uint16_t kAll = 0xFFFF;

// The longest path an import takes: the device's own paths are far shorter, and a bound keeps a
// host from making the handler copy an arbitrary amount of its frame.
constexpr uint32_t kMaxPathLength = 2048;

// Wraps a single status frame into the list a handler returns. Errors go through responseSuccess
// as well; the status argument tells them apart. When no frame can be made the list is empty.
CBaseFrame::FrameList reply(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value = 0)
{
    CBaseFrame::FrameList frames;
    if (auto frame = command.responseSuccess(static_cast<tagEReturnStatus>(status), value, nullptr, 0, true)) {
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Where the request came from, or a default interface when the command carries no frame wrapper.
tagSInterface requester(const CHostToArmBaseFrame& command)
{
    const std::shared_ptr<SFrameWrapper>& frame = command.getFrameWrapper();
    return frame ? frame->interface : tagSInterface {
    };
}

// Reports the same pictures in both list forms. The ids have to be set before the push, because
// the upload classes read them back through pushedIds when doDetect builds the answer.
void pushLists(const CHostToArmBaseFrame& command, const std::shared_ptr<COutputGroup>& screen,
               const std::vector<uint8_t>& ids)
{
    auto older = command.getSharedPtrUploadObj<Obsolete::CUpload003c>();
    older->setBkgParamIds(screen, ids);
    auto newer = command.getSharedPtrUploadObj<CUpload06b9>();
    newer->setBkgParamIds(screen, ids);
    IDataToHost::pushSharedPtrToHost({older, newer}, UploadMethod_Active);
}

void save(const std::shared_ptr<COutputGroup>& screen)
{
    SStoreParamItem({screen->getImage()}, {}, false).activeSaveThread();
}

// Null when the simulator has no helper, so callers check before use.
CMonitoringData* monitoring()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getMonitoringData() : nullptr;
}

// Reads a text field of fixed width. It ends at the first zero byte, at the field's end or at the
// payload's end, whichever comes first: from 44 with count 128, the last byte looked at is 171.
std::string upTo(const Payload& bytes, std::size_t from, std::size_t count)
{
    std::string text;
    for (std::size_t i = from; i < from + count && i < bytes.size() && bytes[i] != 0; ++i) {
        text.push_back(static_cast<char>(bytes[i]));
    }
    return text;
}

// What both import commands are reduced to before startImport. It is copied into the callback of
// the decode check, and the shared pointer keeps the screen alive until that has run.
struct SBackgroundImportRequest {
    std::shared_ptr<COutputGroup> screen;
    uint8_t mode = 0;
    std::string name;
    std::string path;
};

// Like reply, but returns the bare frame. startImport makes its possible answers up front so that
// the callback can send one later without touching the command object.
std::shared_ptr<SFrameWrapper> answer(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value = 0)
{
    return command.responseSuccess(static_cast<tagEReturnStatus>(status), value, nullptr, 0, true);
}

// Hands the import of background `id`, its reservation held, to its operation; the reservation
// goes with it, or back when it cannot be queued. True when queued.
bool queueImport(const SBackgroundImportRequest& request, uint8_t id, uint16_t sn, const tagSInterface& from,
                 const std::string& who)
{
    auto process = std::make_shared<CBackgroundImageProcess>(request.screen, request.mode, id, request.name,
                                                             request.path, sn, from, nullptr);
    if (!CBackgroundImageProcess::start(process)) {
        // The operation gives its reservation back as it goes.
        spdlog::error("{}background image import not queued: nothing kept", who);
        return false;
    }
    return true;
}

// The checks both import forms share once the request is read: room, one import at a time, a free
// id, a picture that decodes whole; then the import is queued and the new id answered.
CBaseFrame::FrameList startImport(CHostToArmBaseFrame& command, const SBackgroundImportRequest& request,
                                  const char* who)
{
    const int64_t size = CFileHandler::GetFileSize(request.path);
    CMonitoringData* monitor = monitoring();
    const uint64_t remain = monitor != nullptr ? monitor->getBackgroundRemainSize() : 0;
    // Only a positive size is compared: cast to unsigned, a negative one would look enormous and
    // be refused here. Without monitoring data the room counts as 0, so any file with a positive
    // size is refused.
    if (size > 0 && static_cast<uint64_t>(size) > remain) {
        spdlog::error("{}Image storage size exceeds limit", who);
        return reply(command, EErrorCode::resource_quantity_limit_exceeded);
    }
    // The check and the id reservation are one step: a second import before the first has added
    // its picture would otherwise be handed the same id.
    if (!CBackgroundImageProcess::reserveImport()) {
        spdlog::error("{}background image import already queued or running", who);
        return reply(command, EErrorCode::device_or_resource_busy);
    }
    const int id = request.screen->getImage()->createNewBackgroundImageId();
    // A negative id means none could be assigned. No operation owns the reservation yet, so it has
    // to be released by hand or later imports would be answered as busy.
    if (id < 0) {
        CBackgroundImageProcess::releaseImport();
        spdlog::error("{}create new background image id failed!", who);
        return reply(command, EErrorCode::resource_quantity_limit_exceeded);
    }
    const auto imageId = static_cast<uint8_t>(id);
    // Taken by value now, since the callback may run after this function has returned.
    const uint16_t sn = command.getSn();
    const tagSInterface from = requester(command);
    // A picture that cannot be decoded whole within the bound of one picture could never be
    // shown: refused, with nothing kept, before the host is told it was taken. Its check decodes
    // the file off this thread and the answer waits for it. A missing file is the operation's to
    // report.
    std::shared_ptr<SFrameWrapper> taken = answer(command, EErrorCode::success, imageId);
    std::shared_ptr<SFrameWrapper> refused = answer(command, EErrorCode::resource_quantity_limit_exceeded);
    std::shared_ptr<SFrameWrapper> busy = answer(command, EErrorCode::device_or_resource_busy);
    const std::string whoText = who;
    // Once the check is started, the callback is responsible for the reservation: it releases it
    // when the picture is refused, or passes it on through queueImport. For the other start
    // results the code below settles it.
    const CPictureImportTurn::EStart started = CPictureImportTurn::start(
        whoText, request.path,
        [request, imageId, sn, from, whoText, taken, refused, busy](CPictureImportTurn::EResult result) {
            // A picture that fails to decode is answered with resource_quantity_limit_exceeded;
            // any other result short of Decodes is answered as busy, so the host can tell the two
            // apart.
            if (result != CPictureImportTurn::EResult::Decodes) {
                CBackgroundImageProcess::releaseImport();
                CPictureImportTurn::send(result == CPictureImportTurn::EResult::Fails ? refused : busy);
                return;
            }
            CPictureImportTurn::send(queueImport(request, imageId, sn, from, whoText) ? taken : busy);
        });
    // Started returns no frame because the callback sends the answer; a reply here would be a
    // second one to the same request.
    switch (started) {
        case CPictureImportTurn::EStart::Started: return {};
        case CPictureImportTurn::EStart::Refused:
            CBackgroundImageProcess::releaseImport();
            return reply(command, EErrorCode::resource_quantity_limit_exceeded);
        case CPictureImportTurn::EStart::NotQueued:
            CBackgroundImageProcess::releaseImport();
            return reply(command, EErrorCode::device_or_resource_busy);
        case CPictureImportTurn::EStart::NoFile: break;
    }
    // Reached only for NoFile, so the import is queued without a decode check and answered
    // directly. No release is needed on failure, as the operation returns the reservation itself.
    if (!queueImport(request, imageId, sn, from, who)) {
        return reply(command, EErrorCode::device_or_resource_busy);
    }
    return reply(command, EErrorCode::success, imageId);
}

}  // namespace

// Defines a constructor that only forwards the class name. Base has to be the class's direct base,
// since a member initializer accepts no remoter one unless it is virtual.
#define VORA_BKG_CONSTRUCTOR(Name, Base) \
    Name::Name(std::string className) : Base(std::move(className)) {}

VORA_BKG_CONSTRUCTOR(CHostToArmFrame104003, CHostToArmFrame10)
VORA_BKG_CONSTRUCTOR(CHostToArmFrame104006, CHostToArmFrame10)
VORA_BKG_CONSTRUCTOR(CHostToArmFrame104009, CHostToArmFrame10)
VORA_BKG_CONSTRUCTOR(CHostToArmFrame10400b, CHostToArmFrame10)
VORA_BKG_CONSTRUCTOR(CHostToArmFrame001c04, CHostToArmFrame00)
VORA_BKG_CONSTRUCTOR(CHostToArmFrame001c10, CHostToArmFrame00)
VORA_BKG_CONSTRUCTOR(CHostToArmFrame107300, CHostToArmFrame10)

CBaseFrame::FrameList CHostToArmFrame104003::localProcess()
{
    // Byte 0 is the screen, byte 1 the picture and byte 5 the flag, where zero hides. The payload
    // 02 07 00 00 00 01 shows picture 7 on screen 2.
    const Payload p = getDataCopiedVector(6, 0);
    dumpFrame();
    const uint8_t imageId = p[1];
    const uint8_t flag = p[5];
    spdlog::info("CHostToArmFrame104003, groupIdx:{}, imageId:{}, flag:{}", p[0], imageId, flag);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    if (screen == nullptr) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    COutputGroupBackgroundImage& model = *screen->getImage();
    std::vector<uint8_t> ids;
    bool changed = false;
    if (flag != 0) {
        const bool shown = model.getImageIsShow() != 0;
        // The picture is already on show, so there is nothing to apply, push or save.
        if (shown && model.getCurrentImageId() == imageId) {
            return {};
        }
        // The apply's place in the drawing line comes first: a full line refuses the request
        // with the model as it was. A waiting apply of the screen is replaced by this one, which
        // sends what the model holds when it runs.
        CDrawingBudget::CPlace place = CBackgroundImageProcess::reserveApply(screen->getOutputGroupIdx());
        if (!place) {
            spdlog::error("CHostToArmFrame104003: no room to queue the apply of screen {}, nothing changed", p[0]);
            return reply(*this, EErrorCode::device_or_resource_busy);
        }
        // Both values have to be read before the model changes, as the rollback below restores
        // them.
        const uint8_t previousId = model.getCurrentImageId();
        const int previousShow = model.getImageIsShow();
        // The picture being replaced loses its shown flag, so its record must be reported too:
        // with 3 on show and 7 requested, the pushed ids are 3 and 7.
        if (shown) {
            ids.push_back(previousId);
        }
        changed = model.setBackgroundImageFlagById(imageId, flag);
        // Started only after the model has changed, because the apply sends what the model holds
        // when it runs, not values from this request.
        if (!CBackgroundImageProcess::start(
                place, std::make_shared<CBackgroundImageProcess>(screen, getSn(), requester(*this), nullptr))) {
            // Nothing will send or save the change: the model goes back, the host is told.
            model.setBackgroundImageFlagById(previousId, previousShow);
            spdlog::error("CHostToArmFrame104003: the apply of screen {} was not queued, nothing changed", p[0]);
            return reply(*this, EErrorCode::device_or_resource_busy);
        }
    } else {
        // Hiding takes no place in the drawing line. The flag is cleared first and the parameters
        // are then sent directly from the screen.
        changed = model.setBackgroundImageFlagById(imageId, 0);
        CA2FBackgroundImgFrame::sendBackGroundImageParam(std::vector<std::shared_ptr<COutputGroup>>{screen});
    }
    ids.push_back(imageId);
    // The model did not take the change, for either flag value; the host gets invalid_argument and
    // no lists are pushed.
    if (!changed) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    pushLists(*this, screen, ids);
    save(screen);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame104006::localProcess()
{
    // Screen and picture id: read as zero, a missing id would delete picture 0.
    constexpr std::size_t kTargetLength = 2;
    if (getPayloadLen() < kTargetLength) {
        return refuseShortPayload(kTargetLength);
    }
    // Five bytes are copied but only the first two are used, which is why a payload of two is
    // enough.
    const Payload p = getDataCopiedVector(5, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame104006, groupIdx:{}, imageId:{}", p[0], p[1]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    if (screen == nullptr) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    // The constructor with a picture id asks for a deletion; the one without, used by
    // CHostToArmFrame104003 and CHostToArmFrame104009, asks for an apply. This handler does not
    // touch the model itself.
    CBackgroundImageProcess::start(
        std::make_shared<CBackgroundImageProcess>(screen, p[1], getSn(), requester(*this), nullptr));
    return {};
}

CBaseFrame::FrameList CHostToArmFrame104009::localProcess()
{
    // Byte 0 is the screen, byte 1 the picture and byte 5 the new fit mode.
    const Payload p = getDataCopiedVector(6, 0);
    dumpFrame();
    const uint8_t imageId = p[1];
    spdlog::info("CHostToArmFrame104009, groupIdx:{}, imageId:{}, mode:{}", p[0], imageId, p[5]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    if (screen == nullptr) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    COutputGroupBackgroundImage& model = *screen->getImage();
    // When the model reports no change, the command ends without a push, a save or a reply.
    if (!model.changeImageMode(imageId, p[5])) {
        return {};
    }
    pushLists(*this, screen, {imageId});
    if (model.checkImageIsShowById(imageId)) {
        // The apply sends the picture in its new fit and saves.
        CBackgroundImageProcess::start(
            std::make_shared<CBackgroundImageProcess>(screen, getSn(), requester(*this), nullptr));
    } else {
        // Nothing else would save a hidden picture's new fit before the next change of the screen.
        save(screen);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame10400b::localProcess()
{
    const Payload p = getDataCopiedVector(5, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame10400b, groupIdx:{}, isNoSiganalDisplay:{}", p[0], p[4]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    if (screen == nullptr) {
        return {};
    }
    // The switch belongs to the screen's image model and not to one picture, so the reports below
    // cover all of the screen's pictures.
    screen->getImage()->setIsNoSignalDisplay(p[4]);
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    // SendParamToFpga is told what to send through this set, so the kind has to be inserted before
    // the call.
    kinds.insert(ogBackgroundImage);
    SendParamToFpga(screen, kinds);
    auto older = getSharedPtrUploadObj<Obsolete::CUpload003c>();
    older->setBkgParamIds(screen);
    auto newer = getSharedPtrUploadObj<CUpload06b9>();
    newer->setBkgParamIds(screen);
    auto misc = getSharedPtrUploadObj<CUpload0057>();
    misc->setOutputGroups({screen->getOutputGroupIdx()});
    IDataToHost::pushSharedPtrToHost({older, newer, misc}, UploadMethod_Active);
    save(screen);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame001c04::localProcess()
{
    // The layout is fixed: screen in byte 0, mode in 5, a 32-byte name in 6 to 37 and a 128-byte
    // path in 44 to 171, which makes 172 bytes.
    const Payload p = getDataCopiedVector(172, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame001c04 import backGround file groupID:{}, id mode:{}", p[0], p[5]);
    SBackgroundImportRequest request;
    request.screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    // Checked before startImport takes the import reservation, so returning here leaves nothing to
    // release.
    if (request.screen == nullptr) {
        spdlog::error("og is non-existent");
        return reply(*this, EErrorCode::invalid_argument);
    }
    request.mode = p[5];
    request.path = upTo(p, 44, 128);
    if (isUtf8()) {
        spdlog::info("wuq data is utf8");
    }
    // The name goes through decodeName to become UTF-8, whereas the path above keeps its bytes as
    // they were sent.
    request.name = ScreenCommand::decodeName(*this, Payload(p.begin() + 6, p.begin() + 38)).utf8;
    return startImport(*this, request, "");
}

CBaseFrame::FrameList CHostToArmFrame001c10::localProcess()
{
    // Only these 16 bytes have a fixed place; name and path follow with their own lengths. For a
    // 5-byte name, the name starts at 16, the path length at 21 and the path at 25.
    const Payload head = getDataCopiedVector(16, 0);
    const uint32_t nameLength = ScreenCommand::u32(head, 12);
    // The bound must come before the length is used as a copy size or an offset. The sum 16 +
    // nameLength is 32 bits wide, so a length of 0xFFFFFFF8 would wrap round to offset 8.
    if (nameLength > ScreenCommand::kMaxNameLength) {
        spdlog::error("CHostToArmFrame001c10 background image nameLen:{} is too long", nameLength);
        return reply(*this, EErrorCode::invalid_argument);
    }
    dumpFrame();
    spdlog::info("CHostToArmFrame001c10 import backGround file groupID:{}, id mode:{}", head[0], head[5]);
    SBackgroundImportRequest request;
    request.screen = ScreenCommand::liveScreen(SScreenGroupId(head[0]));
    if (request.screen == nullptr) {
        spdlog::error("CHostToArmFrame001c10 og is non-existent");
        return reply(*this, EErrorCode::invalid_argument);
    }
    request.mode = head[5];
    const Payload name = getDataCopiedVector(nameLength, 16);
    request.name = getEncodingString(name.data(), name.size(), EncodeMode_UTF8);
    const uint32_t pathLength = ScreenCommand::u32(getDataCopiedVector(4, 16 + nameLength), 0);
    if (pathLength > kMaxPathLength) {
        spdlog::error("CHostToArmFrame001c10 background image pathLen:{} is too long", pathLength);
        return reply(*this, EErrorCode::invalid_argument);
    }
    const Payload path = getDataCopiedVector(pathLength, 20 + nameLength);
    request.path = getEncodingString(path.data(), path.size(), EncodeMode_UTF8);
    // Brings the stored size up to date first, because startImport compares the file with the
    // remaining room that the monitor reports.
    if (CMonitoringData* monitor = monitoring()) {
        monitor->updateBackgroundStorageSize();
        spdlog::info("CHostToArmFrame001c10 RemainSize {}", monitor->getBackgroundRemainSize());
    }
    return startImport(*this, request, "CHostToArmFrame001c10 ");
}

CBaseFrame::FrameList CHostToArmFrame107300::localProcess()
{
    // A request that does not carry the whole record names no canvas: reading its missing bytes
    // as zeros would empty screen 0.
    if (getPayloadLen() < kCanvasPayload) {
        spdlog::error("CHostToArmFrame107300 payload of {} bytes, {} needed: ignored", getPayloadLen(), kCanvasPayload);
        return {};
    }
    const std::vector<uint8_t> p = getDataCopiedVector(kCanvasPayload, 0);
    dumpFrame();
    const SScreenGroupId id(p[0]);
    const uint32_t width = ScreenCommand::u32(p, 1);
    const uint32_t height = ScreenCommand::u32(p, 5);
    spdlog::info("CHostToArmFrame107300 {}:SSetOGCanvas groupIdx={},canvasWidth={},canvasHeight={}", getClassName(),
                 id.getValue(), width, height);
    // Whatever a screen shows is drawn at most canvas-sized (a stretched background picture, a
    // picture display): a canvas no bitmap may have is refused and changes nothing.
    if (!CRgbaBitmap::areaFits(width, height)) {
        spdlog::error("CHostToArmFrame107300 canvas {} x {} refused: at most {} pixels, sides at most {}", width,
                      height, CRgbaBitmap::kMaxPixels, CRgbaBitmap::kMaxDimension);
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // From here on the screen's content is cleared. A missing screen or a size the layer model
    // does not accept ends the command before anything is lost.
    if (screen == nullptr || !screen->getLayer()->SetOGCanvasSize({width, height})) {
        return {};
    }
    const std::shared_ptr<SFrameWrapper>& frame = getFrameWrapper();
    const tagSInterface from = frame ? frame->interface : tagSInterface {
    };

    // Removes the background pictures with the same kind of operation as CHostToArmFrame104006,
    // kEveryImage standing in place of a single id.
    CBackgroundImageProcess::start(std::make_shared<CBackgroundImageProcess>(
        screen, CBackgroundImageProcess::kEveryImage, getSn(), from, nullptr));

    COutputGroupOsd& texts = *screen->getOsd();
    // A copy, because deleteOsd changes the model while the loop runs. The enabled set is likewise
    // taken before the deletions; afterwards it could not tell whether a text had been on show.
    const std::vector<tagSOGOsdSubtitleInfo> osds = texts.getOsds();
    const std::set<SOsdId> enabled = texts.getEnabledOsd(EOsdType_Text);
    for (const tagSOGOsdSubtitleInfo& text : osds) {
        const SOsdId osdId = text.osdAttr.id;
        texts.deleteOsd(osdId);
        CFileHandler::RemoveFolder(CConfigure().getOsdThumbnailToWebDir(id, osdId));
        CFileHandler::ClearFolder(texts.getStoreOsdImgDir(osdId));
    }
    auto osdCounter = getSharedPtrUploadObj<CUpload0033>();
    osdCounter->setParamID(EOGParamCntType::osd, id);
    IDataToHost::pushSharedPtrToHost({osdCounter}, UploadMethod_Active);
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    // The text parameters are sent only if at least one text was enabled before the deletion.
    if (!enabled.empty()) {
        kinds.insert(ogOsd);
        SendParamToFpga(screen, kinds);
        // A kind the command added stays in its set until the command ends (the send consumes it).
        kinds.insert(ogOsd);
    }

    // Each picture display is deleted through a COsdImageEvent that lives only for this statement;
    // deleteOsdPic is called on it directly, with the request's sn and interface passed along.
    for (const tagSOGOsdPicInfo& picture : screen->getOsdPic()->getOsds()) {
        const SOsdId osd = picture.osdAttr.id;
        COsdImageEvent("", "", deleteOsd, SOsdPicRefreshCtrl{}, id, osd, {}, getSn(), from, nullptr)
            .deleteOsdPic(id, osd);
    }

    COutputGroupSplitLine& lines = *screen->getSplitLine();
    lines.SetSplitLinePos(0, {});
    lines.SetSplitLinePos(1, {});
    lines.ClearCustomLayerSplitLine();

    COutputGroupLayer& layers = *screen->getLayer();
    // Has to be asked before clearLayers, after which there is no layer left to find. The result
    // decides whether ipcLayerLayout is sent as well.
    const bool zeroSourceLayer = layers.FindLayer(tagSOGLayerVideo{});
    layers.clearLayers();

    COutputGroupPreset& presets = *screen->getPreset();
    presets.getOgPresetScenesGroup()->DeletePresetSceneGroup(kAll);
    presets.deletePresetScene(kAll);
    // Runs after both deletions, so that what it sets up is not deleted again.
    presets.getOgPresetScenesGroup()->init();

    kinds.insert({ogCanvas, ogLayer, og3DEnable, og3DParam, og3DRightEyePos, previewEchoParam, previewEchoLayout});
    if (zeroSourceLayer) {
        kinds.insert(ipcLayerLayout);
    }
    // Sent only now that split lines, layers and presets have been reset, so the parameters are
    // taken from the new state. The set may still contain ogOsd from above.
    SendParamToFpga(screen, kinds);

    // Stores the models changed here in one go. The image model is not among them, as the
    // background pictures are left to the operation started earlier.
    SStoreParamItem({screen->getOsd(), screen->getOsdPic(), screen->getSplitLine(), screen->getLayer(),
                     screen->getPreset(), screen->getPreset()->getOgPresetScenesGroup()},
                    {}, false)
        .activeSaveThread();

    // The host is told after the models have been cleared, so that the lists describe the screen
    // as it is now. Apart from the layer counter, which takes a kind and an id, the uploads select
    // the screen through this one-element list.
    const std::vector<SScreenGroupId> one{id};
    auto older = getSharedPtrUploadObj<Obsolete::CUpload0037>();
    older->setOutputGroups(one);
    auto canvas = getSharedPtrUploadObj<CUpload0034>();
    canvas->setOutputGroups(one);
    auto layerCounter = getSharedPtrUploadObj<CUpload0033>();
    layerCounter->setParamID(EOGParamCntType::layer, id);
    auto layerList = getSharedPtrUploadObj<CUpload0036>();
    layerList->setOutputGroups(one);
    auto presetList = getSharedPtrUploadObj<CUpload0046>();
    presetList->setOutputGroups(one);
    auto customLines = getSharedPtrUploadObj<CUpload0044>();
    customLines->setOutputGroups(one);
    auto splitLines = getSharedPtrUploadObj<CUpload0049>();
    splitLines->setOutputGroups(one);
    auto scenes = getSharedPtrUploadObj<CUpload004c>();
    scenes->setOutputGroups(one);
    IDataToHost::pushSharedPtrToHost(
        {older, canvas, layerCounter, layerList, presetList, customLines, splitLines, scenes}, UploadMethod_Active);

    auto groups = getSharedPtrUploadObj<CUpload0045>();
    groups->setOutputGroups(one);
    auto playback = getSharedPtrUploadObj<CUpload005a>();
    playback->setOutputGroups(one);
    IDataToHost::pushSharedPtrToHost({groups, playback}, UploadMethod_Active);
    return {};
}
