/*
 * Carries out four host commands on the picture displays of a screen: two import a picture as a
 * new display, one changes a display's crop and one changes its settings together. The imports
 * read different layouts into one request and share importPicture, which takes two marks, chooses
 * an id and lets a check of the file decide whether the display is made. The changing commands
 * take their mark and drawing place through COsdDrawingPlace before they touch the model, then
 * queue the drawing. Whatever a command takes must end up with the queued operation or be given
 * back on the way out.
 */
#include "module/og/osd/osdPicture/CPictureOsdCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/og/osd/COsdDrawingPlace.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/CPictureImportTurn.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The constructors of these objects run during static initialisation and register each class under
// the text given here, so the text has to stay the name by which the command is looked up.
CObjectFactory::Register1<CHostToArmFrame001c05> s_register001c05("CHostToArmFrame001c05");
CObjectFactory::Register1<CHostToArmFrame001c11> s_register001c11("CHostToArmFrame001c11");
CObjectFactory::Register1<CHostToArmFrame103013> s_register103013("CHostToArmFrame103013");
CObjectFactory::Register1<CHostToArmFrame103014> s_register103014("CHostToArmFrame103014");

// The settings block of CHostToArmFrame001c05 sets this size: it starts at 172 and is 36 bytes
// long, so it ends at 208.
constexpr std::size_t kRequestSize = 208;
// applySettings reads up to index 35, the last byte of a block of this size.
constexpr std::size_t kSettingsSize = 36;
// Where the display rectangle starts in the settings block.
constexpr std::size_t kDisplayAt = 15;
// Bounds each of the two lengths a CHostToArmFrame001c11 request carries before they serve as copy
// sizes and offsets. With both at the limit the settings end at 20 + 2048 + 2048 + 36 = 4152.
constexpr uint32_t kMaxTextLength = 2048;

using Bytes = std::vector<uint8_t>;

// The standard answer with its flag byte set; none when the request asked for none.
CBaseFrame::FrameList reply(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value)
{
    CBaseFrame::FrameList frames;
    if (auto frame = command.responseSuccess(static_cast<tagEReturnStatus>(status), value, nullptr, 0, true)) {
        frames.push_back(std::move(frame));
    }
    return frames;
}

tagSOGOsdRect rectAt(const Bytes& bytes, std::size_t at)
{
    // Four 16-bit values in the order x, y, width, height. A rectangle takes 8 bytes, so one at 15
    // covers bytes 15 to 22.
    return {ScreenCommand::u16(bytes, at), ScreenCommand::u16(bytes, at + 2), ScreenCommand::u16(bytes, at + 4),
            ScreenCommand::u16(bytes, at + 6)};
}

// The settings block of the imports and of the change-all command, over `info`.
void applySettings(const Bytes& block, tagSOGOsdPicInfo& info)
{
    // The block must hold at least 36 bytes, as no index is checked. Only the fields named here
    // are overwritten; the name, the file paths and everything else in `info` stay as the caller
    // set them. Bytes 9 to 12 and 23 to 34 are not read.
    info.osdAttr.enable = block[0];
    info.picParam.tailor = rectAt(block, 1);
    info.osdAttr.posLock = block[13];
    info.osdAttr.dispSelDef = block[14];
    info.osdAttr.display = rectAt(block, kDisplayAt);
    info.osdAttr.transparency = block[35];
}

Bytes slice(const Bytes& bytes, std::size_t at, std::size_t size)
{
    // The result has exactly `size` bytes whatever the source holds: taking 4 bytes at 8 from a
    // 10-byte source gives two copied bytes and two zeros. Callers can therefore index it without
    // a length check.
    Bytes part(size, 0);
    for (std::size_t i = 0; i < size && at + i < bytes.size(); ++i) {
        part[i] = bytes[at + i];
    }
    return part;
}

// The host names a file inside the upload folder: one path component, nothing that climbs out.
bool plainFileName(const std::string& name)
{
    // An embedded zero is refused too, because functions that take a C string would stop there and
    // open a different name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

int64_t regularFileSize(const std::string& path)
{
    std::error_code error;
    // A missing file or a folder counts as 0 bytes, which lets it pass the storage test in
    // importPicture. The overload with an error code reports failures without throwing.
    if (!std::filesystem::is_regular_file(path, error) || error) {
        return 0;
    }
    return CFileHandler::GetFileSize(path);
}

uint64_t remainingStorage()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CMonitoringData* monitoring = hub != nullptr ? hub->getMonitoringData() : nullptr;
    // Without monitoring data the remaining storage counts as 0, so an import of any file that is
    // not empty is refused.
    return monitoring != nullptr ? monitoring->getOsdPicRemainSize() : 0;
}

tagSInterface interfaceOf(const std::shared_ptr<SFrameWrapper>& frame)
{
    return frame != nullptr ? frame->interface : tagSInterface {
    };
}

struct SPictureImportRequest {
    SScreenGroupId screen;
    std::string name;
    std::string dir;
    Bytes settings;
};

std::shared_ptr<SFrameWrapper> answer(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value)
{
    // The same answer as reply() makes, but as a single frame, so that it can be built early and
    // sent later by the callback of the picture's check.
    return command.responseSuccess(static_cast<tagEReturnStatus>(status), value, nullptr, 0, true);
}

// An import whose marks are taken and whose id is chosen: what it needs to make its display and
// start its operation, here or once its picture's check has ended.
struct SClaimedImport {
    SScreenGroupId screen;
    // Shared ownership keeps the screen object alive until the check has ended, which can be after
    // the command has returned.
    std::shared_ptr<COutputGroup> owner;
    SOsdId id;
    tagSOGOsdPicInfo info;
    std::string dir;
    std::string name;
    // The request's serial number and interface are copied here because the operation is created
    // without access to the command.
    uint16_t sn = 0;
    tagSInterface from;
    std::string who;

    void release() const
    {
        // Gives back both marks in the reverse order of taking them. Call it once, and only on a
        // path where no operation has taken them over.
        COsdImageEvent::releaseImport();
        COutputGroupOsd::eraseOsdProcessorStatus(screen, EOsdType_Picture);
    }

    // Makes the display and hands its operation the marks. The status to answer: 0 when the
    // operation is queued; otherwise the marks are given back and nothing is kept.
    EErrorCode makeDisplay() const
    {
        COutputGroupOsdPicture* pictures = owner->getOsdPic();
        // The display has to be in the list before the operation is queued, since the operation is
        // given its id but not the settings in `info`.
        if (!pictures->createOsdPicParamm(id, info)) {
            release();
            return EErrorCode::resource_quantity_limit_exceeded;
        }
        auto operation = std::make_shared<COsdImageEvent>(dir, name, importOsd, SOsdPicRefreshCtrl{1, 1}, screen, id,
                                                          COsdImageEvent::OsdItems{}, sn, from, nullptr);
        // These two calls make the operation the holder of the screen's mark and of the import
        // flag. They come before queueing, because a queued operation may already be running on
        // another thread.
        operation->setHoldsBusyMark(true);
        operation->setImportClaimed(true);
        if (!CDrawingBudget::instance().runEvent(operation->drawingBytes(), operation)) {
            spdlog::error("{} picture display operation not queued: nothing kept", who);
            // The display is removed while the marks are still held, so the next import that gets
            // them finds the id free again.
            pictures->deleteOsdPicParam(id);
            release();
            return EErrorCode::device_or_resource_busy;
        }
        return EErrorCode::success;
    }
};

// Steps common to both import forms once the request is read.
CBaseFrame::FrameList importPicture(CHostToArmBaseFrame& command, const SPictureImportRequest& request, const char* who,
                                    const char* unknownScreenLog, const char* storageLog, bool logSizes,
                                    const tagSInterface& from)
{
    spdlog::info("{} groupIdx {} dir {} name {}", who, request.screen.getValue(), request.dir, request.name);
    // The checks from here to the display rectangle come before any mark is taken, so their early
    // returns have nothing to give back.
    if (!plainFileName(request.name)) {
        spdlog::error("{} osd image name {} is not a file name", who, request.name);
        return reply(command, EErrorCode::invalid_argument, 0);
    }
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(request.screen);
    if (screen == nullptr) {
        spdlog::error("{}", unknownScreenLog);
        return reply(command, EErrorCode::invalid_argument, 0);
    }
    const std::string path = request.dir + "/" + request.name;
    const int64_t fileSize = regularFileSize(path);
    const uint64_t remaining = remainingStorage();
    if (logSizes) {
        spdlog::info("{} file size {} remaining storage {}", who, fileSize, remaining);
    }
    // A size of 0 skips this test, and a file exactly as large as the remaining storage passes.
    if (fileSize > 0 && static_cast<uint64_t>(fileSize) > remaining) {
        spdlog::error("{}", storageLog);
        return reply(command, EErrorCode::resource_quantity_limit_exceeded, 0);
    }
    // The rectangle is read straight from the raw block, as `info` is filled only after the marks
    // are taken.
    if (!screen->getOsdPic()->displayWithinBounds(rectAt(request.settings, kDisplayAt))) {
        spdlog::error("{} display rectangle beyond the canvas or too large: resource exceed!", who);
        return reply(command, EErrorCode::resource_quantity_limit_exceeded, 0);
    }
    // The screen's mark and the device's import flag are taken here, each in one step, so that a
    // second command is refused before any operation or check has started.
    if (!COutputGroupOsd::addOsdProcessorStatus(request.screen, EOsdType_Picture)) {
        spdlog::error("{} pOsdImageImportNotice: busy!", who);
        return reply(command, EErrorCode::device_or_resource_busy, 0);
    }
    if (!COsdImageEvent::claimImport()) {
        // Only the screen's mark is held at this point. The import flag belongs to another import
        // and must not be released here, so claimed->release() would be wrong.
        COutputGroupOsd::eraseOsdProcessorStatus(request.screen, EOsdType_Picture);
        spdlog::error("{} pOsdImageImportNotice: busy!", who);
        return reply(command, EErrorCode::device_or_resource_busy, 0);
    }
    // Held by shared pointer because the callback uses it too and may outlive this call.
    auto claimed = std::make_shared<SClaimedImport>();
    claimed->screen = request.screen;
    claimed->owner = screen;
    claimed->dir = request.dir;
    claimed->name = request.name;
    claimed->sn = command.getSn();
    claimed->from = from;
    claimed->who = who;
    // No other command makes a picture display while the import flag is held: the id chosen here
    // is still free when the check has ended.
    const int newId = screen->getOsdPic()->createNewOsdPicID();
    // The marks are already held, so from here on each refusal has to release them.
    if (newId < 0) {
        claimed->release();
        spdlog::error("{} create new osdpic is failed!!!", who);
        return reply(command, EErrorCode::resource_quantity_limit_exceeded, 0);
    }
    claimed->id = SOsdId(static_cast<uint8_t>(newId));
    tagSOGOsdPicInfo& info = claimed->info;
    info.osdAttr.type = EOsdType_Picture;
    info.osdAttr.name = request.name;
    applySettings(request.settings, info);
    spdlog::info("{} enable {} tailor {} {} {} {} display {} {} {} {} opacity {}", who, info.osdAttr.enable,
                 info.picParam.tailor.x, info.picParam.tailor.y, info.picParam.tailor.width,
                 info.picParam.tailor.height, info.osdAttr.display.x, info.osdAttr.display.y,
                 info.osdAttr.display.width, info.osdAttr.display.height, info.osdAttr.transparency);

    // A picture that cannot be decoded whole within the bound of one picture (too large, a header
    // alone, cut short, damaged) could never be shown: refused, with nothing kept, rather than
    // answered 0 and failed later. Its check decodes the file off this thread; the answer waits
    // for it. A missing file is left to the operation, which reports it.
    const uint16_t value = claimed->id.getValue();
    // The three possible answers are built now, while the command exists; the callback captures
    // these frames and not the command. Only `taken` carries the new id, the other two carry 0.
    std::shared_ptr<SFrameWrapper> taken = answer(command, EErrorCode::success, value);
    std::shared_ptr<SFrameWrapper> refused = answer(command, EErrorCode::resource_quantity_limit_exceeded, 0);
    std::shared_ptr<SFrameWrapper> busy = answer(command, EErrorCode::device_or_resource_busy, 0);
    const CPictureImportTurn::EStart started =
        CPictureImportTurn::start(who, path, [claimed, taken, refused, busy](CPictureImportTurn::EResult result) {
            switch (result) {
                case CPictureImportTurn::EResult::Decodes: {
                    // makeDisplay releases the marks itself when it fails, so this case must not
                    // release them again.
                    const EErrorCode status = claimed->makeDisplay();
                    // Success sends the id, a full queue sends busy, and any other status, such as
                    // a display that could not be created, sends the refusal.
                    CPictureImportTurn::send(status == EErrorCode::success                   ? taken
                                             : status == EErrorCode::device_or_resource_busy ? busy
                                                                                             : refused);
                    return;
                }
                case CPictureImportTurn::EResult::Fails:
                    claimed->release();
                    CPictureImportTurn::send(refused);
                    return;
                // The check ended without a verdict on the picture, so the host is told busy and
                // not that the picture was refused.
                case CPictureImportTurn::EResult::Dropped:
                    claimed->release();
                    CPictureImportTurn::send(busy);
                    return;
            }
        });
    // Once started, the callback owns the marks and the answer: the empty list keeps this function
    // from answering a second time. The Refused and NotQueued branches release the marks here,
    // which relies on the callback not running for them.
    switch (started) {
        case CPictureImportTurn::EStart::Started: return {};
        case CPictureImportTurn::EStart::Refused:
            claimed->release();
            return reply(command, EErrorCode::resource_quantity_limit_exceeded, 0);
        case CPictureImportTurn::EStart::NotQueued:
            claimed->release();
            return reply(command, EErrorCode::device_or_resource_busy, 0);
        case CPictureImportTurn::EStart::NoFile: break;
    }
    // Reached only when there is no file. The display is made on this thread, and the answer goes
    // back through the return value, with the id on success and 0 otherwise.
    const EErrorCode status = claimed->makeDisplay();
    return reply(command, status, status == EErrorCode::success ? value : 0);
}

}  // namespace

CHostToArmFrame001c05::CHostToArmFrame001c05(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001c05::localProcess()
{
    dumpFrame();
    // Fixed layout: the screen at 0, 32 bytes of name at 6, 128 bytes of folder at 44 and the
    // settings at 172, directly behind the folder.
    const Bytes bytes = getDataCopiedVector(kRequestSize, 0);
    SPictureImportRequest request;
    request.screen = SScreenGroupId(bytes[0]);
    const EncodeMode mode = isUtf8() ? EncodeMode_UTF8 : EncodeMode_GBK;
    request.name = getEncodingString(bytes.data() + 6, 32, mode);
    if (isUtf8()) {
        // This older form takes its folder exactly as received when the host sends UTF-8.
        const Bytes dir = slice(bytes, 44, 128);
        std::size_t end = 0;
        // The folder ends at the first zero byte, or after all 128 bytes when there is none.
        while (end < dir.size() && dir[end] != 0) {
            ++end;
        }
        request.dir.assign(dir.begin(), dir.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
        request.dir = getEncodingString(bytes.data() + 44, 128, mode);
    }
    request.settings = slice(bytes, 172, kSettingsSize);
    return importPicture(*this, request, "CHostToArmFrame001c05", "CHostToArmFrame001c05 : invalid param",
                         "Image storage size exceeds limit", false, interfaceOf(m_frame));
}

CHostToArmFrame001c11::CHostToArmFrame001c11(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001c11::localProcess()
{
    // The layout depends on two lengths: that of the name is at 12 and the name at 16, then come
    // the folder's length, the folder and the settings. With a name of 8 bytes and a folder of 20,
    // the folder's length is at 24, the folder at 28 and the settings at 48.
    const uint32_t nameLength = ScreenCommand::u32(getDataCopiedVector(16, 0), 12);
    if (nameLength > kMaxTextLength) {
        spdlog::error("CHostToArmFrame001c11 osd image nameLen:{} is too long", nameLength);
        return reply(*this, EErrorCode::invalid_argument, 0);
    }
    // The position of this length depends on the name's length, so that one has to be checked
    // first.
    const uint32_t dirLength = ScreenCommand::u32(getDataCopiedVector(4, 16 + nameLength), 0);
    if (dirLength > kMaxTextLength) {
        spdlog::error("CHostToArmFrame001c11 osd file path Len:{} is too long", dirLength);
        return reply(*this, EErrorCode::invalid_argument, 0);
    }
    dumpFrame();
    const EncodeMode mode = isUtf8() ? EncodeMode_UTF8 : EncodeMode_GBK;
    SPictureImportRequest request;
    request.screen = SScreenGroupId(getDataCopiedVector(1, 0)[0]);
    const Bytes name = getDataCopiedVector(nameLength, 16);
    request.name = getEncodingString(name.data(), name.size(), mode);
    const Bytes dir = getDataCopiedVector(dirLength, 20 + nameLength);
    request.dir = getEncodingString(dir.data(), dir.size(), mode);
    request.settings = getDataCopiedVector(kSettingsSize, 20 + nameLength + dirLength);
    return importPicture(*this, request, "CHostToArmFrame001c11",
                         "CHostToArmFrame001c11 : invalid param:COutputGroup is nullptr",
                         "CHostToArmFrame001c11 Image storage size exceeds limit", true, interfaceOf(m_frame));
}

CHostToArmFrame103013::CHostToArmFrame103013(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame103013::localProcess()
{
    dumpFrame();
    // The screen is at 0, the display at 1 and the new crop at 5 to 12.
    const Bytes bytes = getDataCopiedVector(kRequestSize, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId osd(bytes[1]);
    spdlog::info("CHostToArmFrame103013 groupIdx {} osdId {}", screenId.getValue(), osd.getValue());
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame103013 : screen {} does not exist", screenId.getValue());
        return reply(*this, EErrorCode::invalid_argument, 0);
    }
    // The mark and the drawing's place are taken before the crop changes, handed to the operation,
    // or given back.
    COsdDrawingPlace drawing(*this);
    const std::string busyLog = fmt::format("CHostToArmFrame103013 : screen {} busy", screenId.getValue());
    // A returned answer means the mark was not obtained. Otherwise `drawing` holds it, and the
    // returns below need no release of their own.
    if (auto refused = drawing.refuseWhileBusy(screenId, EOsdType_Picture, busyLog.c_str())) {
        return *refused;
    }
    COutputGroupOsdPicture* pictures = screen->getOsdPic();
    tagSOGOsdPicInfo info;
    // Only proves that the display exists; the copied `info` is not used further in this command.
    if (!pictures->getOsdInfo(osd, info)) {
        spdlog::error("CHostToArmFrame103013 : no picture display {}", osd.getValue());
        return reply(*this, EErrorCode::invalid_argument, 0);
    }
    const SOsdPicRefreshCtrl refresh{0, 1};
    // The place is reserved before the crop is stored, so a refusal leaves the model as it was.
    if (auto refused = drawing.refuseWhenFull(COsdDrawingPlace::pictureItem(screenId, osd, updateOsd, refresh),
                                              "CHostToArmFrame103013")) {
        return *refused;
    }
    // False means that nothing was stored, for instance because the crop is the same as before.
    // There is nothing to redraw then, and the host still gets success.
    if (!pictures->setOsdPicTailorSize(osd, rectAt(bytes, 5))) {
        return reply(*this, EErrorCode::success, 0);
    }
    // The answer that follows tells the host that the crop is stored and its drawing handed over,
    // not that the drawing has finished.
    drawing.queuePicture(updateOsd, refresh, screenId, osd, COsdImageEvent::OsdItems{});
    return reply(*this, EErrorCode::success, 0);
}

CHostToArmFrame103014::CHostToArmFrame103014(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame103014::localProcess()
{
    dumpFrame();
    const Bytes bytes = getDataCopiedVector(kRequestSize, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId osd(bytes[1]);
    spdlog::info("CHostToArmFrame103014 groupIdx {} osdId {}", screenId.getValue(), osd.getValue());
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame103014 : screen {} does not exist", screenId.getValue());
        return reply(*this, EErrorCode::invalid_argument, 0);
    }
    // The request carries the display's type at 2. A mismatch is refused before a mark is taken.
    if (bytes[2] != EOsdType_Picture) {
        spdlog::error("CHostToArmFrame103014 : osd type {} is not a picture", bytes[2]);
        return reply(*this, EErrorCode::invalid_argument, 0);
    }
    COsdDrawingPlace drawing(*this);
    const std::string busyLog = fmt::format("CHostToArmFrame103014 : screen {} busy", screenId.getValue());
    if (auto refused = drawing.refuseWhileBusy(screenId, EOsdType_Picture, busyLog.c_str())) {
        return *refused;
    }
    COutputGroupOsdPicture* pictures = screen->getOsdPic();
    tagSOGOsdPicInfo info;
    if (!pictures->getOsdInfo(osd, info)) {
        spdlog::error("CHostToArmFrame103014 : no picture display {}", osd.getValue());
        return reply(*this, EErrorCode::invalid_argument, 0);
    }
    // `info` starts as a copy of the stored item and only the fields of the block are overwritten,
    // so the name and file paths survive the setOsd call below.
    applySettings(slice(bytes, 5, kSettingsSize), info);
    // The test runs on the copy, so a refusal leaves the stored display unchanged.
    if (!pictures->displayWithinBounds(info.osdAttr.display)) {
        spdlog::error("CHostToArmFrame103014 : display rectangle beyond the canvas or too large: resource exceed!");
        return reply(*this, EErrorCode::resource_quantity_limit_exceeded, 0);
    }
    // The drawing's place before anything changes; its item is named once the changes are known.
    if (auto refused =
            drawing.refuseWhenFull(COsdDrawingPlace::pictureItem(screenId, osd, updateOsd), "CHostToArmFrame103014")) {
        return *refused;
    }
    SOsdPicRefreshCtrl refresh;
    // Crop and display size are stored one by one before setOsd because the setters' results tell
    // what changed. After setOsd they would find equal values and report nothing. If the size goes
    // from 640 x 360 to 800 x 360 with the same crop, only displaySizeChanged becomes 1.
    refresh.tailorSizeChanged = pictures->setOsdPicTailorSize(osd, info.picParam.tailor) ? 1 : 0;
    refresh.displaySizeChanged =
        pictures->setOsdDisplaySize(osd, info.osdAttr.display.width, info.osdAttr.display.height) ? 1 : 0;
    // Stores the remaining settings, such as position, enable, lock and transparency. The result
    // is not looked at: unlike CHostToArmFrame103013, this command queues a drawing even when
    // nothing changed.
    pictures->setOsd(osd, info);
    // The place was reserved with an item that had no refresh flags, so the item is replaced
    // before the drawing is queued with them.
    drawing.setItem(COsdDrawingPlace::pictureItem(screenId, osd, updateOsd, refresh));
    drawing.queuePicture(updateOsd, refresh, screenId, osd, COsdImageEvent::OsdItems{});
    return reply(*this, EErrorCode::success, 0);
}
