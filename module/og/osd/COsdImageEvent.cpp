/*
 * Carries out one operation on a picture display of a screen: import, refresh, switch on or off,
 * delete, or the sending at power-on. updateProcessInfo is the way in: it takes the screen's busy
 * mark, branches on the operation, asks for a save and frees the mark again. Refresh and enable
 * also hold the screen's load status, while an import holds one flag shared by the whole process.
 * These three start a side thread that reports progress until the working thread sets an atomic
 * flag, so the flags must be reset before that thread starts and set before it is joined. Frames
 * for the output cards are put in order by batch and sent by send, one piece at a time.
 */
#include "module/og/osd/COsdImageEvent.h"

#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/COutputManager.h"
#include "module/base/detectAnswer/CDetect0089.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/og/osd/COsdMemory.h"
#include "module/og/osd/CPictureOsdAnswers.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/osd/osdPicture/CPic2BuffSingleLine.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/progress/CDetect0078.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdPic.h"
#include "platform/CPlatformPaths.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/picture/CPictureImportCheck.h"
#include "runtime/picture/CShownPicture.h"
#include "runtime/picture/CSkiaPicture.h"
#include "runtime/thread/CSideThread.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr auto kFileTypeOsdPicture = static_cast<EFileImportExportType>(6);
// The state in a progress record while the work is running; the closing record carries 0 instead.
constexpr uint8_t kRunning = 255;
constexpr uint16_t kDone = 10000;
// Thirty steps of 333 reach 9990, just short of kDone, so a running operation cannot show as
// complete however long it takes.
constexpr int kApplySteps = 30;
constexpr uint16_t kApplyStep = 333;

std::mutex g_seamsMutex;
CSleepSeam g_sleep;
COsdImageEvent::WaitFrameSent g_waitFrameSent;  // guarded by g_seamsMutex
// One flag for the process, not one per screen: an import on one screen makes an import on any
// other fail to claim. It is held from claimImport to releaseImport.
std::atomic<bool> g_importRunning{false};

void sleepFor(std::chrono::milliseconds duration)
{
    g_sleep(duration);
}

// The replacement function is copied under the lock and called after it is let go, so a long wait
// does not block setWaitFrameSentForTesting. Without a replacement, and without a LAN output
// thread of the expected type, the call returns at once and nothing is waited for.
void waitFrameSent(uint64_t key, int stepMs, int maxChecks)
{
    COsdImageEvent::WaitFrameSent wait;
    {
        std::lock_guard<std::mutex> lock(g_seamsMutex);
        wait = g_waitFrameSent;
    }
    if (wait) {
        wait(key, stepMs, maxChecks);
        return;
    }
    COutputManager* outputs = CCenterManager::getInstance()->getOutputManager();
    auto* lan = outputs != nullptr
                    ? dynamic_cast<CFpgaLanOutputThread*>(outputs->getOutputThread(FrameChannelType_ATF_LAN))
                    : nullptr;
    if (lan != nullptr) {
        lan->waitFrameSent(key, stepMs, maxChecks);
    }
}

// The helper may be null. basicData and monitoring pass that on as null, so their callers have a
// single pointer to check.
CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

CBasicData* basicData()
{
    CDeviceSimulatorHelper* helper = hub();
    return helper != nullptr ? helper->getBasicData() : nullptr;
}

CMonitoringData* monitoring()
{
    CDeviceSimulatorHelper* helper = hub();
    return helper != nullptr ? helper->getMonitoringData() : nullptr;
}

// Without a helper the change of status is dropped silently; the claims in this code do not depend
// on it having arrived.
void setWorkStatus(EDeviceWorkStatus status, int on)
{
    if (CDeviceSimulatorHelper* helper = hub(); helper != nullptr) {
        helper->setDeviceWorkStatus(status, on);
    }
}

// The load status of one screen, taken in one step and given back once.
class CLoadClaim {
public:
    explicit CLoadClaim(SScreenGroupId screen) : m_screen(screen), m_held(COsdLoadStatus::claim(screen)) {}
    ~CLoadClaim() { release(); }
    CLoadClaim(const CLoadClaim&) = delete;
    CLoadClaim& operator=(const CLoadClaim&) = delete;

    bool held() const { return m_held; }
    // May be called early and again by the destructor. m_held is cleared on the first call, so the
    // second one cannot give back a status that another event has claimed in the meantime.
    void release()
    {
        if (m_held) {
            m_held = false;
            COsdLoadStatus::release(m_screen);
        }
    }

private:
    SScreenGroupId m_screen;
    bool m_held;
};

// Accepts null, because updateProcessInfo passes the result of a fresh lookup and the screen may
// have been removed while the operation ran.
void saveLater(const std::shared_ptr<COutputGroup>& group)
{
    if (group != nullptr) {
        SStoreParamItem({group->getOsdPic()}, {}, false).activeSaveThread();
    }
}

// Runs `action` when the scope is left, however it is left.
template <class Action>
class CAtExit {
public:
    explicit CAtExit(Action action) : m_action(std::move(action)) {}
    // Runs during stack unwinding too. Destructors are noexcept by default, so an exception
    // leaving the action would end the program; actions should do no more than set flags and
    // release claims.
    ~CAtExit() { m_action(); }
    CAtExit(const CAtExit&) = delete;
    CAtExit& operator=(const CAtExit&) = delete;

private:
    Action m_action;
};

}  // namespace

void COsdImageEvent::setSleepForTesting(Sleep sleep)
{
    g_sleep.set(std::move(sleep));
}

// Takes effect from the next wait on; a wait already under way keeps the copy it took.
void COsdImageEvent::setWaitFrameSentForTesting(WaitFrameSent wait)
{
    std::lock_guard<std::mutex> lock(g_seamsMutex);
    g_waitFrameSent = std::move(wait);
}

// The compare and exchange lets just one of several threads turn the flag from false to true, and
// only that one sets the device status. A true result must be paired with releaseImport.
bool COsdImageEvent::claimImport()
{
    bool expected = false;
    if (!g_importRunning.compare_exchange_strong(expected, true)) {
        return false;
    }
    setWorkStatus(DeviceWorkStatus_OsdPictureImport, 1);
    return true;
}

void COsdImageEvent::releaseImport()
{
    // The status goes before the flag. The other way round, a new import could claim the flag and
    // set the status to 1, and this call would then overwrite it with 0.
    setWorkStatus(DeviceWorkStatus_OsdPictureImport, 0);
    g_importRunning.store(false);
}

// A missing screen or display is only logged here, and the event is built all the same; the
// operations look both up again when they run. Deleting all and power-on are left out of the
// display check because they work out their displays themselves.
COsdImageEvent::COsdImageEvent(std::string picDir, std::string picName, EOsdOp op, SOsdPicRefreshCtrl refresh,
                               SScreenGroupId screen, SOsdId osd, const OsdItems& /*items*/, uint16_t cmdId,
                               const tagSInterface& from, CEventCreator* creator)
    : CProcessBase(cmdId, from, creator),
      m_picName(std::move(picName)),
      m_picDir(std::move(picDir)),
      m_groupIdx(screen),
      m_osdId(osd),
      m_osdOp(op),
      m_refreshCtrl(refresh)
{
    const std::shared_ptr<COutputGroup> group = screenOf(screen);
    tagSOGOsdPicInfo info;
    if (group == nullptr) {
        spdlog::error("COsdImageEvent: screen {} does not exist", screen.getValue());
    } else if (op != deleteAllOsd && op != powerOnOsd && !group->getOsdPic()->getOsdInfo(osd, info)) {
        spdlog::error("COsdImageEvent: screen {} has no picture display {}", screen.getValue(), osd.getValue());
    }
}

// Returns whether the value changed. With 1 an update sends the parameters alone; with any other
// value it goes through loadOsdPic, and drawingBytes counts a drawing for an update only at 0.
bool COsdImageEvent::setRefreshParamOnly(int value)
{
    if (m_refreshParamOnly == value) {
        return false;
    }
    m_refreshParamOnly = value;
    return true;
}

void COsdImageEvent::setDeleteAllItems(std::vector<std::pair<SOsdId, bool>> items)
{
    m_deleteAllItems = std::move(items);
    // Kept apart from the list itself, because an empty list that was handed over means there is
    // nothing to delete, whereas no list at all makes deleteAllOsdPic take the displays the screen
    // has now.
    m_hasDeleteAllItems = true;
}

// Looks the screen up by its id each time, since it may disappear between the queuing of the event
// and its run. Null means that the helper, the manager or the screen is absent. The shared pointer
// keeps the screen alive for as long as the caller works on it.
std::shared_ptr<COutputGroup> COsdImageEvent::screenOf(SScreenGroupId screen) const
{
    CDeviceSimulatorHelper* helper = hub();
    COutputGroupManger* screens = helper != nullptr ? helper->getOgManger() : nullptr;
    return screens != nullptr ? screens->getOutputGroup(screen) : nullptr;
}

// Takes the busy mark unless the event holds it already. The result is remembered, so that
// afterProcess frees a mark this event holds and leaves one held by another event alone. Power-on
// works without the mark.
void COsdImageEvent::preProcess()
{
    if (m_osdOp == powerOnOsd || m_holdsMark) {
        return;
    }
    m_holdsMark = COutputGroupOsd::addOsdProcessorStatus(m_groupIdx, EOsdType_Picture);
}

void COsdImageEvent::afterProcess()
{
    if (m_osdOp == powerOnOsd || !m_holdsMark) {
        return;
    }
    COutputGroupOsd::eraseOsdProcessorStatus(m_groupIdx, EOsdType_Picture);
    // Cleared so that a second call does not erase a mark that has been taken by another event
    // since.
    m_holdsMark = false;
}

// Runs the whole event on the calling thread. The individual operations return a bool that is not
// used here; what the host learns comes from the messages and status records they push.
void COsdImageEvent::updateProcessInfo()
{
    spdlog::info("COsdImageEvent screen {} osd {} op {}", m_groupIdx.getValue(), m_osdId.getValue(),
                 static_cast<int>(m_osdOp));
    preProcess();
    try {
        if (screenOf(m_groupIdx) == nullptr) {
            spdlog::info("COsdImageEvent: screen {} is gone", m_groupIdx.getValue());
            // importOsdPic, which otherwise gives the claim back, is not reached on this path. A
            // claim taken before the event ran would block later imports on all screens if it
            // stayed.
            if (m_osdOp == importOsd && m_importClaimed) {
                releaseImport();
            }
            afterProcess();
            return;
        }
        switch (m_osdOp) {
            case updateOsd:
                if (m_refreshParamOnly == 1) {
                    send(m_groupIdx, m_osdId, 0);
                } else {
                    loadOsdPic(m_groupIdx, m_osdId);
                }
                break;
            case enableOsd: enableOsdPic(m_groupIdx, m_osdId); break;
            case importOsd: importOsdPic(m_groupIdx, m_osdId); break;
            case powerOnOsd: deviceStart(); break;
            case deleteOsd: deleteOsdPic(m_groupIdx, m_osdId); break;
            case deleteAllOsd: deleteAllOsdPic(m_groupIdx); break;
            default: break;
        }
        // These three operations add or remove picture files, so the used storage is measured
        // again and the new state is pushed to the host.
        if (m_osdOp == importOsd || m_osdOp == deleteOsd || m_osdOp == deleteAllOsd) {
            if (CMonitoringData* data = monitoring(); data != nullptr) {
                data->updateOsdPicStorageSize();
            }
            auto state = std::make_shared<CDetect0089>("CDetect0089");
            state->setCmdIDAndInterface(m_cmdId, m_interface);
            IDataToHost::pushSharedPtrToHost({state}, UploadMethod_Active);
        }
        if (m_osdOp != powerOnOsd) {
            // The screen is looked up once more instead of being kept from the start, as it may
            // have been removed during the operation; saveLater then does nothing.
            saveLater(screenOf(m_groupIdx));
        }
    } catch (const std::exception& error) {
        // The exception is logged and goes no further, so the two calls after the handler are
        // still reached and the busy mark is given back.
        spdlog::error("COsdImageEvent screen {}: {}", m_groupIdx.getValue(), error.what());
    }
    giveBackFreedMemory();
    afterProcess();
}

// An estimate of the memory the event needs while it draws; deviceStart hands it to the drawing
// budget. Operations that send only parameters, and a display or screen that is not there, count
// as 0.
std::size_t COsdImageEvent::drawingBytes() const
{
    const bool draws = m_osdOp == importOsd || m_osdOp == enableOsd || m_osdOp == powerOnOsd ||
                       (m_osdOp == updateOsd && m_refreshParamOnly == 0);
    const std::shared_ptr<COutputGroup> group = draws ? screenOf(m_groupIdx) : nullptr;
    tagSOGOsdPicInfo info;
    if (group == nullptr || !group->getOsdPic()->getOsdInfo(m_osdId, info)) {
        return 0;
    }
    // An import is measured before its file has been copied, so the picture is looked for in the
    // import folder; for the other operations it is the stored source.
    const std::string source =
        m_osdOp == importOsd ? m_picDir + "/" + m_picName : group->getOsdPic()->getStoreOsdSrcImgFilePath(m_osdId);
    // The picture is never held at its shown size: each card's packets are made from the shown
    // rows as they are read, one card after the other (CShownPicture). What one reader holds is
    // the decoder's own state, one decoded row of the picture, one shown row and the picture
    // rows and columns each shown one comes from.
    CShownPicture picture;
    // A picture that cannot be opened adds no source row; the rest of the sum still counts.
    const std::size_t sourceRow =
        picture.open(source) ? static_cast<std::size_t>(picture.sourceWidth()) * CRgbaBitmap::kBytesPerPixel : 0;
    const auto width = static_cast<std::size_t>(info.osdAttr.display.width);
    const auto height = static_cast<std::size_t>(info.osdAttr.display.height);
    // For a display of 1920 x 1080 and four-byte ints, the shown row takes 1920 * 3 = 5760 bytes
    // and the row and column tables take (1920 + 1080) * 4 = 12000, so 17760 bytes are added to
    // the source row.
    const std::size_t kept = sourceRow + width * 3 + (width + height) * sizeof(int);
    return static_cast<std::size_t>(CPictureImportCheck::decoderBytes(source)) + kept +
           2 * CArmToFpgaFrameOsdPic::kPieceBytes;
}

void COsdImageEvent::pushLists(SScreenGroupId screen, SOsdId osd)
{
    auto list = std::make_shared<CUpload0042>("CUpload0042");
    auto newer = std::make_shared<CUpload04b9>("CUpload04b9");
    list->setCmdIDAndInterface(m_cmdId, m_interface);
    newer->setCmdIDAndInterface(m_cmdId, m_interface);
    list->setOsdPairs({{screen, osd}});
    newer->setOsdPairs({{screen, osd}});
    IDataToHost::pushSharedPtrToHost({list, newer}, UploadMethod_Active);
}

// Copies the picture into the display's own folder, checks that it decodes, records it in the
// model and has the thumbnails made. The import is all or nothing: any failure after the claim
// removes the display's entry and its folder. The final status and progress are pushed in both
// cases.
bool COsdImageEvent::importOsdPic(SScreenGroupId screen, SOsdId osd)
{
    const std::shared_ptr<COutputGroup> group = screenOf(screen);
    if (group == nullptr) {
        if (m_importClaimed) {
            releaseImport();
        }
        return false;
    }
    // Takes the claim here only if the event does not hold one yet. When another import is
    // running, the call leaves without touching the entry or its files.
    if (!m_importClaimed && !claimImport()) {
        spdlog::error("Device is undergoing import file operations");
        return false;
    }
    m_importClaimed = true;
    CBasicData* basic = basicData();
    COutputGroupOsdPicture* pictures = group->getOsdPic();
    if (basic != nullptr) {
        basic->resetImportExportStatus();
        basic->setImportExportFileType(kFileTypeOsdPicture);
        basic->setImportOsdPicSpecificInfo(screen, osd);
    }
    // Reset before the progress thread starts; it would otherwise see the end of an earlier
    // operation and stop at once.
    m_copyFinished = false;
    m_processFinished = false;
    bool result = false;
    uint8_t status = 0;
    {
        // Declared ahead of `finish` on purpose: locals are destroyed in reverse order, so the
        // flags are set first and the thread is joined after that. Swapped, the join would wait
        // for flags that nobody sets on the early ways out.
        std::unique_ptr<CSideThread> progress;
        if (basic != nullptr) {
            progress = std::make_unique<CSideThread>("COsdImageEvent",
                                                     [this, basic] { setImportStatus(*basic, kImportRounds); });
        }
        // Left before the thread is joined, so that it ends within its second whatever happened.
        const CAtExit finish([this] {
            m_copyFinished = true;
            m_processFinished = true;
        });
        const std::string source = m_picDir + "/" + m_picName;
        const std::string target = pictures->getStoreOsdSrcImgDir(osd) + "/" + m_picName;
        if (!CFileHandler::FileExist(source)) {
            status = kStatusFileMissing;
            spdlog::error("read import file non-existent!, path:{}", source);
        } else if (CFileHandler::GetFileSize(source) > kMaxImportFileSize) {
            status = kStatusFileOverLong;
            spdlog::error("read import file EFuntionStatus_FileOverLong!, path:{}", source);
        } else if (!CFileHandler::CopyFile(source, target)) {
            status = kStatusCopyFailed;
            spdlog::error("copy src image:{} to target image:{}", source, target);
        } else {
            // The copy is synced before the model is told of the picture and before the copy is
            // reported as finished.
            CFileHandler::SyncFile(target);
            m_copyFinished = true;
            if (basic != nullptr) {
                basic->setCopyStatusAndProcess(0, kDone);
            }
            // Only the size is kept: the refresh decodes the picture again for each thumbnail. It is
            // read through here, as small as it decodes (an eighth of a JPEG's sides), to know that
            // it decodes.
            CShownPicture picture;
            CRgbaBitmap readThrough;
            // The lower limit of 1 keeps tiny pictures valid: 4000 pixels are read through at 500,
            // while 5 / 8 would give 0 and becomes 1.
            const bool decoded =
                picture.open(target) &&
                picture.show(0, 0, picture.sourceWidth(), picture.sourceHeight(),
                             std::max(1, picture.sourceWidth() / 8), std::max(1, picture.sourceHeight() / 8)) &&
                picture.draw(readThrough);
            const auto width = static_cast<uint16_t>(picture.sourceWidth());
            const auto height = static_cast<uint16_t>(picture.sourceHeight());
            if (!decoded) {
                status = kStatusFileMissing;
                spdlog::error("read picture failed!");
            } else {
                // The size, folder and file name go into the model before the refresh, because
                // RefreshOsdPic asks the model for the path of the source picture.
                pictures->setOrgPicSize(osd, width, height);
                pictures->setOrgPicDir(osd, CFileHandler::GetParentPath(target));
                pictures->setSrcFileName(osd, m_picName);
                pictures->updateOsdImageFileSize();
                if (CMonitoringData* data = monitoring(); data != nullptr) {
                    data->updateOsdPicStorageSize();
                }
                result = RefreshOsdPic(screen, osd);
                // The host must not read success when the thumbnails could not be made and the
                // entry goes again.
                status = result ? uint8_t(0) : kStatusRefreshFailed;
            }
        }
    }
    if (!result) {
        // The path is asked for by display id, so it is fetched before the entry is deleted. It is
        // the parent of the source folder, so whatever else was stored for the display below it
        // goes as well.
        const std::string folder = CFileHandler::GetParentPath(pictures->getStoreOsdSrcImgDir(osd));
        pictures->deleteOsdPicParam(osd);
        CFileHandler::RemoveFolder(folder);
    } else {
        saveLater(group);
        auto counter = std::make_shared<CUpload0033>();
        counter->setCmdIDAndInterface(m_cmdId, m_interface);
        counter->setParamID(EOsdPictureImage, screen);
        auto list = std::make_shared<CUpload0042>("CUpload0042");
        auto newer = std::make_shared<CUpload04b9>("CUpload04b9");
        list->setCmdIDAndInterface(m_cmdId, m_interface);
        newer->setCmdIDAndInterface(m_cmdId, m_interface);
        list->setOsdPairs({{screen, osd}});
        newer->setOsdPairs({{screen, osd}});
        auto state = std::make_shared<CDetect0089>("CDetect0089");
        state->setCmdIDAndInterface(m_cmdId, m_interface);
        IDataToHost::pushSharedPtrToHost({counter, list, newer, state}, UploadMethod_Active);
    }
    releaseImport();
    m_importClaimed = false;
    if (basic != nullptr) {
        // Written after the block above has joined the progress thread, so no later progress
        // record can overwrite the final status. A failed import also reports kDone; the status
        // tells the two apart.
        basic->setImportStatusAndProcess(status, kDone);
    }
    auto last = std::make_shared<CUpload0078>("CUpload0078");
    last->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({last}, UploadMethod_Active);
    return result;
}

// Makes the thumbnails again after a change of the picture's settings and, if the display is
// switched on, brings the cards up to date. The return value says whether the operation ran; a
// failed refresh is logged and does not change it.
bool COsdImageEvent::loadOsdPic(SScreenGroupId screen, SOsdId osd)
{
    CLoadClaim claim(screen);
    if (!claim.held()) {
        spdlog::error("Device is undergoing import file operations");
        return false;
    }
    const std::shared_ptr<COutputGroup> group = screenOf(screen);
    if (group == nullptr) {
        return false;
    }
    tagSOGOsdPicInfo info;
    if (!group->getOsdPic()->getOsdInfo(osd, info)) {
        spdlog::error("loadOsdPic: screen {} has no picture display {}", screen.getValue(), osd.getValue());
        return false;
    }
    CBasicData* basic = basicData();
    if (basic != nullptr) {
        basic->resetImportExportStatus();
        basic->setImportExportFileType(kFileTypeOsdPicture);
        basic->setImportOsdPicSpecificInfo(screen, osd);
    }
    // A refresh copies no file, so the copying half of the progress counts as finished from the
    // start.
    m_copyFinished = true;
    m_processFinished = false;
    {
        std::unique_ptr<CSideThread> progress;
        if (basic != nullptr) {
            basic->setCopyStatusAndProcess(0, kDone);
            progress = std::make_unique<CSideThread>("COsdImageEvent",
                                                     [this, basic] { setImportStatus(*basic, kImportRounds); });
        }
        const CAtExit finish([this, &claim] {
            // The load status is given back first, and only then is the progress thread allowed to
            // end. The claim's own destructor finds it released and does nothing.
            claim.release();
            m_processFinished = true;
        });
        if (!RefreshOsdPic(screen, osd)) {
            spdlog::error("loadOsdPic failed!!!");
        }
        if (info.osdAttr.enable == 1) {
            // A new display size or crop changes the pixels, so the picture has to be built and
            // sent again. For other changes, such as a new position, the parameter frames are
            // enough. A display that is switched off gets nothing sent.
            if (m_refreshCtrl.displaySizeChanged != 0 || m_refreshCtrl.tailorSizeChanged != 0) {
                drawAndSendToFpga(screen, osd, info);
            } else {
                send(screen, osd, 0);
            }
        }
    }
    if (basic != nullptr) {
        basic->setImportStatusAndProcess(0, kDone);
    }
    auto last = std::make_shared<CUpload0078>("CUpload0078");
    last->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({last}, UploadMethod_Active);
    pushLists(screen, osd);
    return true;
}

// Serves switching on and switching off alike: the new state is already in the model and is read
// from there. Switching on draws and sends the picture with progress reports; switching off sends
// only the parameters.
bool COsdImageEvent::enableOsdPic(SScreenGroupId screen, SOsdId osd)
{
    CLoadClaim claim(screen);
    if (!claim.held()) {
        spdlog::error("Device is undergoing import file operations");
        return false;
    }
    const std::shared_ptr<COutputGroup> group = screenOf(screen);
    if (group == nullptr) {
        return false;
    }
    tagSOGOsdPicInfo info;
    if (!group->getOsdPic()->getOsdInfo(osd, info)) {
        spdlog::error("enableOsdPic: screen {} has no picture display {}", screen.getValue(), osd.getValue());
        return false;
    }
    // Must be 0 before the thread starts, or its loop would end after the first report.
    m_applyDone = 0;
    {
        std::unique_ptr<CSideThread> progress;
        CBasicData* basic = basicData();
        if (info.osdAttr.enable == 1 && basic != nullptr) {
            progress =
                std::make_unique<CSideThread>("COsdImageEvent", [this, basic] { uploadApplyImageProcessInfo(basic); });
        }
        const CAtExit finish([this, &claim] {
            // Released before m_applyDone is set, so the closing report, which the thread pushes
            // once it sees the flag, goes out when the load status is no longer held.
            claim.release();
            m_applyDone = 1;
        });
        if (info.osdAttr.enable == 1) {
            drawAndSendToFpga(screen, osd, info);
        } else {
            send(screen, osd, 0);
        }
    }
    pushLists(screen, osd);
    return true;
}

// Body of the progress thread of enableOsdPic. It cannot know how far the drawing is, so it counts
// up once a second: if the work ends during the third second, the host sees 333, 666, 999 and then
// 10000. Past step 30 it repeats 9990 until the work is done. `basic` must not be null.
void COsdImageEvent::uploadApplyImageProcessInfo(CBasicData* basic)
{
    int counter = 0;
    for (;;) {
        if (counter < kApplySteps) {
            ++counter;
        }
        tagSOsdProcessInfo record;
        record.state = kRunning;
        record.progress = static_cast<uint16_t>(counter * kApplyStep);
        record.osdId = m_osdId;
        record.info = EOsdType_Picture;
        basic->setOsdStatusInfo(m_groupIdx, record);
        activeProgressInfo(DeviceWorkStatus_OsdPictureLoad, m_groupIdx);
        sleepFor(std::chrono::seconds(1));
        // Tested after the sleep, so at least one running record goes out before the closing one,
        // and the end may be noticed up to a second late. enableOsdPic waits that long in the
        // join.
        if (m_applyDone.load() != 0) {
            break;
        }
    }
    tagSOsdProcessInfo done;
    done.state = 0;
    done.progress = kDone;
    done.osdId = m_osdId;
    done.info = EOsdType_Picture;
    basic->setOsdStatusInfo(m_groupIdx, done);
    activeProgressInfo(DeviceWorkStatus_OsdPictureLoad, m_groupIdx);
}

// The caller decides whether the display counts as switched on, because in a delete of all
// displays the model may no longer hold the entry.
void COsdImageEvent::removeOne(const std::shared_ptr<COutputGroup>& group, SScreenGroupId screen, SOsdId osd,
                               bool enabled)
{
    COutputGroupOsdPicture* pictures = group->getOsdPic();
    if (enabled) {
        // The cards drop the layer before its files go.
        pictures->enableOsd(osd, 0);
        send(screen, osd, 0);
    }
    CFileHandler::RemoveFolder(getOsdPicThumbnailToWebDirPath(screen, osd));
    CFileHandler::RemoveFolder(CFileHandler::GetParentPath(pictures->getStoreOsdSrcImgDir(osd)));
    // Last, because the source folder removed above is asked of the model by the display's id.
    pictures->deleteOsdPicParam(osd);
}

bool COsdImageEvent::deleteOsdPic(SScreenGroupId screen, SOsdId osd)
{
    const std::shared_ptr<COutputGroup> group = screenOf(screen);
    if (group == nullptr) {
        return false;
    }
    removeOne(group, screen, osd, group->getOsdPic()->getEnabledOsd(EOsdType_Picture).count(osd) != 0);
    saveLater(group);
    // Counted after the files are gone, so the stored size no longer includes them.
    group->getOsdPic()->updateOsdImageFileSize();
    auto counter = std::make_shared<CUpload0033>();
    counter->setCmdIDAndInterface(m_cmdId, m_interface);
    counter->setParamID(EOsdPictureImage, screen);
    auto state = std::make_shared<CDetect0089>("CDetect0089");
    state->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({counter, state}, UploadMethod_Active);
    return true;
}

bool COsdImageEvent::deleteAllOsdPic(SScreenGroupId screen)
{
    const std::shared_ptr<COutputGroup> group = screenOf(screen);
    if (group == nullptr) {
        return false;
    }
    // The displays are gathered in a separate list first, as removeOne deletes entries from the
    // model while the loop runs.
    std::vector<std::pair<SOsdId, bool>> items = m_deleteAllItems;
    if (!m_hasDeleteAllItems) {
        for (const tagSOGOsdPicInfo& info : group->getOsdPic()->getOsds()) {
            items.emplace_back(info.osdAttr.id, info.osdAttr.type == EOsdType_Picture && info.osdAttr.enable != 0);
        }
    }
    tagSOGOsdPicInfo reused;
    for (const auto& [osd, enabled] : items) {
        // An id made again after the clear has its new picture in the same folder: leave it be.
        if (m_hasDeleteAllItems && group->getOsdPic()->getOsdInfo(osd, reused)) {
            spdlog::info("deleteAllOsdPic: screen {} display {} was made again, kept", screen.getValue(),
                         osd.getValue());
            continue;
        }
        removeOne(group, screen, osd, enabled);
    }
    saveLater(group);
    auto counter = std::make_shared<CUpload0033>();
    counter->setCmdIDAndInterface(m_cmdId, m_interface);
    counter->setParamID(EOsdPictureImage, screen);
    IDataToHost::pushSharedPtrToHost({counter}, UploadMethod_Active);
    return true;
}

// Sends the first of the screen's enabled picture displays, in the order of their ids. False means
// that there was nothing to send.
bool COsdImageEvent::deviceStart()
{
    const std::shared_ptr<COutputGroup> group = screenOf(m_groupIdx);
    if (group == nullptr) {
        return false;
    }
    const std::set<SOsdId> enabled = group->getOsdPic()->getEnabledOsd(EOsdType_Picture);
    tagSOGOsdPicInfo info;
    if (enabled.empty() || !group->getOsdPic()->getOsdInfo(*enabled.begin(), info)) {
        return false;
    }
    // The power-on chain runs outside the budget's line; its drawing still waits for its turn.
    CDrawingBudget::instance().runHere(drawingBytes(),
                                       [&] { drawAndSendToFpga(group->getOutputGroupIdx(), *enabled.begin(), info); });
    return true;
}

// Brings the files made from the source picture in line with the display's settings and publishes
// the thumbnails for the web pages. It only touches what the operation made out of date: the
// source thumbnail on import, the crop thumbnail after a new crop, the zoomed file after a change
// of either size.
bool COsdImageEvent::RefreshOsdPic(SScreenGroupId screen, SOsdId osd)
{
    const std::shared_ptr<COutputGroup> group = screenOf(screen);
    if (group == nullptr) {
        return false;
    }
    COutputGroupOsdPicture* pictures = group->getOsdPic();
    tagSOGOsdPicInfo info;
    if (!pictures->getOsdInfo(osd, info)) {
        spdlog::warn("{} {} : osdID is {}, getOsdInfo falied", "RefreshOsdPic", __LINE__, osd.getValue());
        return false;
    }
    const std::string source = pictures->getStoreOsdSrcImgFilePath(osd);
    const std::string zoom = pictures->getOsdPicZoomFilePath(osd);
    const std::string tailorFile = pictures->getOsdPicTailorFilePath(osd);
    const std::string srcThumb = pictures->getOsdSrcPicThumbnailFilePath(osd);
    const std::string tailorThumb = pictures->getOsdTailorPicThumbnailFilePath(osd);
    if (source.empty() || !CFileHandler::FileExist(source)) {
        spdlog::error("{} {} : osd pic src file is not exist", "RefreshOsdPic", __LINE__);
        return false;
    }
    // The source thumbnail depends on the source picture alone, which is replaced by an import and
    // by no other operation here.
    if (m_osdOp == importOsd) {
        CFileHandler::RemoveFile(srcThumb);
        if (!drawThumbnailPic(source, srcThumb)) {
            spdlog::error("thumbnail create failed : {}", srcThumb);
            return false;
        }
        CFileHandler::SyncFile(srcThumb);
    }
    bool newTailorThumb = false;
    if (m_refreshCtrl.tailorSizeChanged != 0) {
        CFileHandler::RemoveFile(tailorFile);
        const tagSOGOsdRect& t = info.picParam.tailor;
        if (!drawThumbnailPic(source, tailorThumb, t.x, t.y, t.width, t.height)) {
            spdlog::error("thumbnail create failed : {}", tailorThumb);
            return false;
        }
        CFileHandler::SyncFile(tailorThumb);
        newTailorThumb = true;
    }
    if (m_refreshCtrl.displaySizeChanged != 0 || m_refreshCtrl.tailorSizeChanged != 0) {
        CFileHandler::RemoveFile(zoom);
    }
    // With no new thumbnail the published files are still right. An import always goes on from
    // here, and if its refresh control reports no new crop, it needs a crop thumbnail to be on
    // disk already, as the copy below fails without one.
    if (m_osdOp != importOsd && !newTailorThumb) {
        return true;
    }
    pictures->setThumbPicPath(osd, CFileHandler::GetParentPath(srcThumb));
    // Clears out the files published under earlier names. The folder is made again by the next
    // path call, since getOsdPicThumbnailToWebDirPath creates what it names.
    CFileHandler::RemoveFolder(getOsdPicThumbnailToWebDirPath(screen, osd));
    const std::string srcName = getOsdSrcPicThumbnailFileToWebName();
    const std::string tailorName = getOsdTailorPicThumbnailFileToWebName();
    const std::string srcWeb = getOsdPicThumbnailToWebDirPathJointFileName(screen, osd, srcName);
    if (!CFileHandler::CopyFile(srcThumb, srcWeb)) {
        spdlog::error("copy src image:{} to target image:{}", srcThumb, srcWeb);
        return false;
    }
    const std::string tailorWeb = getOsdPicThumbnailToWebDirPathJointFileName(screen, osd, tailorName);
    if (!CFileHandler::CopyFile(tailorThumb, tailorWeb)) {
        spdlog::error("copy src image:{} to target image:{}", tailorThumb, tailorWeb);
        return false;
    }
    CFileHandler::ChmodAnyoneRX(getOsdPicThumbnailToWebRootDirPath());
    const std::string webDir = getOsdPicThumbnailToWebDirPath(screen, osd);
    // The new names enter the model only after both files have been copied, so it is not pointed
    // at a file that failed to arrive.
    pictures->setOsdSrcPicThumbnailPath(osd, webDir, srcName);
    pictures->setOsdTailorPicThumbnailPath(osd, webDir, tailorName);
    return true;
}

// Scales the longer side to 800, up or down, unless the shorter one would fall below 64; then the
// shorter side becomes 64 and the longer may exceed 800. 1600 x 1200 gives scale 0.5 and 800 x
// 600. 6400 x 128 gives 0.125, which would leave 16 rows, so the scale becomes 64 / 128 = 0.5 and
// the result 3200 x 64. Fractions are cut off, and a side of 0 gives 0 x 0.
std::pair<unsigned, unsigned> COsdImageEvent::thumbnailSize(unsigned width, unsigned height)
{
    if (width == 0 || height == 0) {
        return {0, 0};
    }
    auto scale = static_cast<float>(800.0 / static_cast<double>(std::max(width, height)));
    const unsigned shorter = std::min(width, height);
    if (static_cast<float>(shorter) * scale < 64.0F) {
        scale = static_cast<float>(64.0 / static_cast<double>(shorter));
    }
    return {static_cast<unsigned>(scale * static_cast<float>(width)),
            static_cast<unsigned>(scale * static_cast<float>(height))};
}

// Opens the picture just to learn its size and passes the full area on; the other overload opens
// it again for the drawing.
bool COsdImageEvent::drawThumbnailPic(const std::string& srcPath, const std::string& thumbPath)
{
    CShownPicture picture;
    return picture.open(srcPath) &&
           drawThumbnailPic(srcPath, thumbPath, 0, 0, static_cast<unsigned>(picture.sourceWidth()),
                            static_cast<unsigned>(picture.sourceHeight()));
}

bool COsdImageEvent::drawThumbnailPic(const std::string& srcPath, const std::string& thumbPath, unsigned x, unsigned y,
                                      unsigned width, unsigned height)
{
    if (!CFileHandler::FileExist(srcPath)) {
        spdlog::error("{} {} : src file is not exists!!!", "drawThumbnailPic", __LINE__);
        return false;
    }
    // Removed up front, so a failure below leaves no thumbnail at all instead of one of the
    // previous picture or crop.
    CFileHandler::RemoveFile(thumbPath);
    CShownPicture picture;
    CRgbaBitmap thumbnail;
    if (!picture.open(srcPath) || !showThumbnail(picture, x, y, width, height) || !picture.draw(thumbnail)) {
        spdlog::error("drawThumbnailPic: no thumbnail of {} {} {} x {} of {}", x, y, width, height, srcPath);
        return false;
    }
    return CSkiaPicture(thumbnail).saveImage(thumbPath);
}

bool COsdImageEvent::showThumbnail(CShownPicture& picture, unsigned x, unsigned y, unsigned width, unsigned height)
{
    const auto side = [](unsigned value) {
        // Limits the value before it becomes an int. An x of 4294967295 would otherwise turn into
        // -1; limited, it is one past the largest bitmap side.
        return static_cast<int>(std::min<unsigned>(value, CRgbaBitmap::kMaxDimension + 1u));
    };
    int partWidth = 0;
    int partHeight = 0;
    if (!picture.part(side(x), side(y), side(width), side(height), partWidth, partHeight)) {
        spdlog::error("showThumbnail: part {} {} {} x {} outside the picture {} x {}", x, y, width, height,
                      picture.sourceWidth(), picture.sourceHeight());
        return false;
    }
    // The proportions follow from the part's size as the picture reports it, not from the size
    // that was asked for.
    const auto [shownWidth, shownHeight] =
        thumbnailSize(static_cast<unsigned>(partWidth), static_cast<unsigned>(partHeight));
    return picture.show(side(x), side(y), side(width), side(height), static_cast<int>(shownWidth),
                        static_cast<int>(shownHeight));
}

// Checks the rectangle, loads the picture once to record its shown size, then sends it with its
// parameters. If the check or the load fails, nothing goes to the cards.
void COsdImageEvent::drawAndSendToFpga(SScreenGroupId screen, SOsdId osd, const tagSOGOsdPicInfo& info)
{
    // The operation's one reading of the item: what it decided from (switched on, the display
    // size) is what it draws, even when a command without the busy check changed the model since.
    const std::shared_ptr<COutputGroup> group = screenOf(screen);
    if (group == nullptr) {
        return;
    }
    // The commands and the start-up load keep the rectangle inside the canvas and within one
    // picture's size; one that is not (the canvas changed under it) would cost its whole size in
    // memory here and once more per card.
    if (const tagSOGOsdRect& d = info.osdAttr.display; !group->getOsdPic()->displayWithinBounds(d)) {
        const auto [canvasWidth, canvasHeight] = group->getLayerCanvas();
        spdlog::error(
            "drawAndSendToFpga: screen {} display {} rectangle {} {} {} x {} outside the {} x {} canvas "
            "or larger than one picture",
            screen.getValue(), osd.getValue(), d.x, d.y, d.width, d.height, canvasWidth, canvasHeight);
        return;
    }
    {
        // Only the shown size is kept: the picture is gone before the image builder reads it again,
        // one card at a time.
        CPic2BuffSingleLine shown;
        const tagSOGOsdRect& t = info.picParam.tailor;
        if (!shown.LoadShownPicture(group->getOsdPic()->getStoreOsdSrcImgFilePath(osd), t.x, t.y, t.width, t.height,
                                    info.osdAttr.display.width, info.osdAttr.display.height)) {
            spdlog::error("read picture failed!");
            return;
        }
        // Recorded before send, so the model holds the size of this picture by the time batch
        // builds the parameter frames from the screen.
        group->getOsdPic()->setOsdPictureSize(osd, static_cast<uint16_t>(shown.GetPicPixelWidth()),
                                              static_cast<uint16_t>(shown.GetPicPixelHeight()));
    }
    send(screen, osd, 1);
}

// Fixes the order of the frames: batch start, parameters, picture packets, parameters again, batch
// end. Without a picture it is start, parameters, end in a single call of `out`. With three pieces
// `out` is called four times: start, parameters and piece one; piece two; piece three; parameters
// and end.
void COsdImageEvent::batch(SScreenGroupId screen, SOsdId osd, int withImage, const PieceOut& out)
{
    const std::shared_ptr<COutputGroup> group = screenOf(screen);
    if (group == nullptr) {
        return;
    }
    const std::vector<std::shared_ptr<COutputGroup>> screens{group};
    FrameList pending = CArmToFpgaFrame::setBatchStart_ex(screens, BatchParamType_Osd);
    if (withImage == 1) {
        pending.splice(pending.end(), CArmToFpgaFrameOsdParam::setOsdParam_ex(screens));
        CArmToFpgaFrameOsdPic::sendOsdImageData_ex(group, osd, [&pending, &out](FrameList piece) {
            pending.splice(pending.end(), piece);
            out(pending, false);
            // Emptied whether or not `out` took the frames, so no frame is handed over twice.
            pending.clear();
        });
    }
    pending.splice(pending.end(), CArmToFpgaFrameOsdParam::setOsdParam_ex(screens));
    pending.splice(pending.end(), CArmToFpgaFrame::setBatchEnd_ex(screens, BatchParamType_Osd));
    out(pending, true);
}

// Gives the same sequence as send, but as one list and without sending or waiting, so the packets
// of all pieces are in memory together.
COsdImageEvent::FrameList COsdImageEvent::framing(SScreenGroupId screen, SOsdId osd, int withImage)
{
    FrameList frames;
    batch(screen, osd, withImage, [&frames](FrameList& part, bool) { frames.splice(frames.end(), part); });
    frames.remove(nullptr);
    return frames;
}

void COsdImageEvent::send(SScreenGroupId screen, SOsdId osd, int withImage)
{
    // A picture's packets go out a piece at a time, each on the wire before the next is built, so
    // that a large picture on many cards is never held as packets all at once. The wire sees the
    // order of framing: the batch start and end still enclose all the pieces.
    batch(screen, osd, withImage, [](FrameList& part, bool last) {
        // Null entries go first: the key is read from the last frame, which must exist. A piece
        // with nothing left is skipped without a wait.
        part.remove(nullptr);
        if (part.empty()) {
            return;
        }
        auto serial = std::make_shared<COutputSerialFrame>(part);
        serial->setCpFrameType(static_cast<_eFrameCompositeType>(0));
        CArmToFpgaFrame::sendOutputFrame(serial);
        // Read before the list is cleared. The last frame's key stands for the whole piece, so the
        // wait covers the frames ahead of it in the serial frame.
        const uint64_t key = part.back()->frameKey;
        part.clear();
        // The final wait has its own step and limit, apart from those used between pieces.
        if (last) {
            waitFrameSent(key, kWaitStepMs, kWaitMaxChecks);
        } else {
            waitFrameSent(key, kPieceWaitStepMs, kPieceWaitMaxChecks);
        }
    });
}

// Creates the folder as a side effect, so callers can write below it straight away.
std::string COsdImageEvent::getOsdPicThumbnailToWebRootDirPath()
{
    std::string path = CPlatformPaths::rootPath("/data/local/masterControl/osdPic");
    CConfigure::createDirectorys(path);
    return path;
}

// Also creates the folder it names. Screen 2 and display 5 give "/outputGroup2/osdID5" below the
// web root folder. A caller that wants the folder gone has to remove it after this call, as
// removeOne does.
std::string COsdImageEvent::getOsdPicThumbnailToWebDirPath(SScreenGroupId screen, SOsdId osd)
{
    std::string path = getOsdPicThumbnailToWebRootDirPath() + "/outputGroup" + std::to_string(screen.getValue()) +
                       "/osdID" + std::to_string(osd.getValue());
    CConfigure::createDirectorys(path);
    return path;
}

std::string COsdImageEvent::getOsdPicThumbnailToWebDirPathJointFileName(SScreenGroupId screen, SOsdId osd,
                                                                        const std::string& name)
{
    return getOsdPicThumbnailToWebDirPath(screen, osd) + "/" + name;
}

// The first letter tells the source thumbnail from the crop one, as both lie in the same folder.
// Each name draws its own code.
std::string COsdImageEvent::getOsdSrcPicThumbnailFileToWebName()
{
    return "S" + getThumbnailUniCode() + ".png";
}

std::string COsdImageEvent::getOsdTailorPicThumbnailFileToWebName()
{
    return "T" + getThumbnailUniCode() + ".png";
}

// Each call gives a new code on this thread, because a clock that did not advance counts as one
// more than the last value. Thumbnails published again therefore get new names, and a page does
// not show an old file kept under the same name.
std::string COsdImageEvent::getThumbnailUniCode()
{
    return COsdUniqueName::next();
}
