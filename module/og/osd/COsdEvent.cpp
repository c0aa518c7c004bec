/*
 * Carries out one queued piece of text display work: it draws the text and its thumbnail, sends
 * picture and settings to the cards, reports progress and has the models saved. The constructor
 * takes a copy of the item's settings, and the drawing steps work from that copy. prevRun raises
 * the work status, run picks the steps for the operation, and afterRun lowers the status and frees
 * the busy mark, so the three belong together in that order. While run works, a second thread may
 * push progress, and the atomic m_processed tells it when to stop.
 */
#include "module/og/osd/COsdEvent.h"

#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/COutputManager.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/og/osd/COsdMemory.h"
#include "module/og/osd/COsdParamCalculation.h"
#include "module/og/osd/CTextOsdAnswers.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/progress/CDetect008a.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdSubtitle.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/picture/CSkia.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

namespace {

constexpr auto kTextOsdDrawing = static_cast<EDeviceWorkStatus>(5);
constexpr int kProgressDone = 10000;
constexpr uint16_t kProgressRunning = 255;

std::mutex g_seamsMutex;
CSleepSeam g_sleep;
COsdEvent::WaitFrameSent g_waitFrameSent;  // guarded by g_seamsMutex

void sleepFor(std::chrono::milliseconds duration)
{
    g_sleep(duration);
}

// Waits for the frame with this key to go out, through the substitute when one is set. The
// substitute is copied under the lock and called without it; with no LAN output thread the call
// returns at once.
void waitFrameSent(uint64_t key, int stepMs, int maxChecks)
{
    COsdEvent::WaitFrameSent wait;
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

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

const char* opName(EOsdOp op)
{
    switch (op) {
        case newOsd: return "newOsd";
        case updateOsd: return "updateOsd";
        case enableOsd: return "enableOsd";
        case powerOnOsd: return "powerOnOsd";
        default: return "other";
    }
}

std::mutex g_loadMutex;
std::set<uint8_t> g_loadingScreens;  // guarded by g_loadMutex

}  // namespace

// Several screens can load at once while the device has one load status, so the set remembers who
// is loading. A screen already in the set is refused, and that caller must not release it. With
// screens 1 and 2 claimed, release(1) leaves the status at 1, and release(2) empties the set and
// puts it to 0.
bool COsdLoadStatus::claim(SScreenGroupId screen)
{
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (!g_loadingScreens.insert(screen.getValue()).second) {
        return false;
    }
    if (CDeviceSimulatorHelper* helper = hub(); helper != nullptr) {
        helper->setDeviceWorkStatus(DeviceWorkStatus_OsdPictureLoad, 1);
    }
    return true;
}

void COsdLoadStatus::release(SScreenGroupId screen)
{
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (g_loadingScreens.erase(screen.getValue()) == 0 || !g_loadingScreens.empty()) {
        return;
    }
    if (CDeviceSimulatorHelper* helper = hub(); helper != nullptr) {
        helper->setDeviceWorkStatus(DeviceWorkStatus_OsdPictureLoad, 0);
    }
}

void COsdEvent::setSleepForTesting(Sleep sleep)
{
    g_sleep.set(std::move(sleep));
}

void COsdEvent::setWaitFrameSentForTesting(WaitFrameSent wait)
{
    std::lock_guard<std::mutex> lock(g_seamsMutex);
    g_waitFrameSent = std::move(wait);
}

COsdEvent::COsdEvent(EOsdOp op, SScreenGroupId screenId, SOsdId osd, const OsdItems& items, uint16_t cmdId,
                     const tagSInterface& from, CEventCreator* creator)
    : CBaseEvent(EVENT_TYPE_OSD, creator),
      m_osdItems(items),
      m_groupIdx(screenId),
      m_osdId(osd),
      m_cmdId(cmdId),
      m_interface(from),
      m_osdOp(op)
{
    // Enabling counts as loading, which prevRun and afterRun handle through COsdLoadStatus. The
    // other operations start from the drawing status, replaced below by the import status for an
    // item that is not text.
    m_workStatus = op == enableOsd ? DeviceWorkStatus_OsdPictureLoad : kTextOsdDrawing;
    const std::shared_ptr<COutputGroup> group = screen();
    if (group == nullptr) {
        // The screen went between the command and the event: the event sets no work status and
        // draws nothing; it still frees the busy mark at its end.
        return;
    }
    if (!group->getOsd()->getOsdInfo(osd, m_osdInfo)) {
        spdlog::error("getOsdInfo failed!!!");
    }
    if (op != enableOsd && m_osdInfo.osdAttr.type != EOsdType_Text) {
        m_workStatus = DeviceWorkStatus_OsdPictureImport;
    }
    m_ReDraw.store(true, std::memory_order_release);
}

// An event that replaces a waiting one takes over its duties: it frees the busy mark if the older
// one held it, and it adds the older one's items to its own, whose number sets the rounds in
// activeUpdateSubtitleParam.
void COsdEvent::adoptReplaced(const COsdEvent& older)
{
    m_holdsMark = m_holdsMark || older.m_holdsMark;
    m_osdItems.insert(older.m_osdItems.begin(), older.m_osdItems.end());
}

// Looked up afresh at each use instead of being kept, so a screen deleted while the event waits or
// draws shows up as null. The returned pointer keeps the screen alive for the caller's step.
std::shared_ptr<COutputGroup> COsdEvent::screen() const
{
    CDeviceSimulatorHelper* helper = hub();
    COutputGroupManger* screens = helper != nullptr ? helper->getOgManger() : nullptr;
    return screens != nullptr ? screens->getOutputGroup(m_groupIdx) : nullptr;
}

void COsdEvent::init(SScreenGroupId screenId, SOsdId osd)
{
    m_groupIdx = screenId;
    m_osdId = osd;
    if (const std::shared_ptr<COutputGroup> group = screen(); group != nullptr) {
        group->getOsd()->getOsdInfo(osd, m_osdInfo);
    }
}

void COsdEvent::prevRun()
{
    spdlog::info("start process osd groupIdx={}, osdId={}", m_groupIdx.getValue(), m_osdId.getValue());
    if (m_osdOp != powerOnOsd && m_ReDraw.load(std::memory_order_acquire) && hub() != nullptr) {
        if (m_workStatus == DeviceWorkStatus_OsdPictureLoad) {
            m_holdsLoad = COsdLoadStatus::claim(m_groupIdx);
        } else {
            hub()->setDeviceWorkStatus(m_workStatus, 1);
        }
    }
}

void COsdEvent::afterRun()
{
    if (m_osdOp != powerOnOsd) {
        if (m_holdsMark) {
            COutputGroupOsd::eraseOsdProcessorStatus(m_groupIdx, EOsdType_Text);
        }
        if (m_holdsLoad) {
            COsdLoadStatus::release(m_groupIdx);
            // An event whose load claim was refused in prevRun comes here with m_holdsLoad false
            // and must leave the load status alone, because the claim's holder lowers it.
            m_holdsLoad = false;
        } else if (m_workStatus != DeviceWorkStatus_OsdPictureLoad && m_ReDraw.load(std::memory_order_acquire) &&
                   hub() != nullptr) {
            hub()->setDeviceWorkStatus(m_workStatus, 0);
        }
    }
    giveBackFreedMemory();
    spdlog::info("end process osd groupIdx={}, osdId={}", m_groupIdx.getValue(), m_osdId.getValue());
}

// Runs the work on the calling thread while a second thread pushes progress paced for the given
// seconds. With 0 there is no thread and none of its pushes, the closing ones included.
void COsdEvent::runWithProgress(int seconds, const std::function<void()>& work)
{
    m_processed.store(false, std::memory_order_release);
    std::thread progress;
    if (seconds > 0) {
        progress = std::thread([this, seconds] {
            try {
                updateProgress(seconds);
            } catch (const std::exception& error) {
                spdlog::error("COsdEvent progress: {}", error.what());
            }
        });
    }
    try {
        work();
    } catch (...) {
        // The thread uses this object, so it is stopped and joined before the exception goes on.
        // Destroying a std::thread that is still joinable would end the process.
        m_processed.store(true, std::memory_order_release);
        if (progress.joinable()) {
            progress.join();
        }
        throw;
    }
    m_processed.store(true, std::memory_order_release);
    if (progress.joinable()) {
        progress.join();
    }
}

void COsdEvent::run()
{
    spdlog::info("COsdEvent::run op {} ({})", static_cast<int>(m_osdOp), opName(m_osdOp));
    const bool enabled = m_osdInfo.osdAttr.enable != 0;
    const bool redraw = m_ReDraw.load(std::memory_order_acquire);
    switch (m_osdOp) {
        case newOsd:
        case updateOsd:
            // The seconds pace the progress figures: 6 for an enabled display, 3 for a disabled
            // one, and 0 without redraw, which pushes no progress. A new display gets its
            // thumbnail and sends nothing to the cards. A disabled one gets its thumbnail and then
            // a batch with parameters alone.
            runWithProgress(redraw ? (enabled ? 6 : 3) : 0, [&] {
                if (m_osdOp == newOsd) {
                    drawThumbnail();
                } else if (!enabled) {
                    drawThumbnail();
                    send(nullptr, 0, 0, 0);
                } else if (redraw) {
                    drawThumbnail();
                    drawAndSendToFpga();
                } else {
                    send(nullptr, 0, 0, 0);
                }
            });
            saveParam();
            break;
        case enableOsd:
            if (!enabled) {
                send(nullptr, 0, 0, 0);
            } else {
                runWithProgress(3, [&] { drawAndSendToFpga(); });
            }
            saveParam();
            break;
        case powerOnOsd: powerOn(); break;
        default: spdlog::warn("osd op type unknow = {}", static_cast<int>(m_osdOp)); break;
    }
}

void COsdEvent::updateProgress(int seconds)
{
    // Whole percent steps: 6 seconds give 99 / 6 = 16, so the pushes show 0, 16, 32 and so on up
    // to 96 and stay there while the work goes on, as 112 would pass 99. With 3 seconds the step
    // is 33 and the figure stops at 66, because 99 itself is not below the limit. Zero seconds
    // would divide by zero, so runWithProgress starts this thread for positive values alone.
    const int step = 99 / seconds;
    float progress = 0.0F;
    for (;;) {
        activeUpdateProgress(m_workStatus, progress);
        sleepFor(std::chrono::seconds(1));
        const float next = progress + static_cast<float>(step);
        if (99.0F - next > 0.01F) {
            progress = next;
        }
        // The flag is looked at after each sleep, so this thread, and the join waiting for it, can
        // outlast the work by about a second.
        if (m_processed.load(std::memory_order_acquire)) {
            break;
        }
    }
    activeUpdateProgress(m_workStatus, 100.0F);
    if (m_osdOp == newOsd) {
        activeUpdateSubtitleCnt();
    }
    activeUpdateSubtitleParam();
}

void COsdEvent::activeUpdateProgress(EDeviceWorkStatus status, float progress)
{
    tagSDeviceWorkProcessInfo record;
    // Progress is recorded in hundredths of a percent: 33.0 becomes 3300 with the running state,
    // and 100.0 becomes 10000 with state 0. The comparison allows for float rounding.
    if (std::fabs(progress - 100.0F) > 0.01F) {
        record.state = kProgressRunning;
        record.progress = static_cast<uint16_t>(progress * 100);
    } else {
        record.state = 0;
        record.progress = kProgressDone;
    }
    CDeviceSimulatorHelper* helper = hub();
    if (CBasicData* basic = helper != nullptr ? helper->getBasicData() : nullptr; basic != nullptr) {
        basic->setDeviceWorkStatusInfo(status, record);
        tagSOsdProcessInfo osd;
        osd.state = record.state;
        osd.progress = record.progress;
        osd.osdId = m_osdId;
        osd.info = EOsdType_Text;
        basic->setOsdStatusInfo(m_groupIdx, osd);
    }
    auto push = std::make_shared<CUpload008a>("CUpload008a");
    push->setCmdIDAndInterface(m_cmdId, m_interface);
    push->setUploadParam(m_groupIdx, status);
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

void COsdEvent::activeUpdateSubtitleCnt()
{
    auto push = std::make_shared<CUpload0033>();
    push->setCmdIDAndInterface(m_cmdId, m_interface);
    push->setParamID(osd, m_groupIdx);
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

void COsdEvent::activeUpdateSubtitleParam()
{
    // Each round pushes two uploads in one call, oldList before list, with the same selection. The
    // first round covers this item, and each entry of m_osdItems adds a round for the whole
    // screen, so two entries give three rounds and six uploads.
    const auto pair = [this](bool wholeScreen) {
        auto oldList = std::make_shared<Obsolete::CUpload003b>();
        auto list = std::make_shared<CUpload05b9>();
        oldList->setCmdIDAndInterface(m_cmdId, m_interface);
        list->setCmdIDAndInterface(m_cmdId, m_interface);
        if (wholeScreen) {
            oldList->setPushPararms(m_groupIdx);
            list->setPushPararms(m_groupIdx);
        } else {
            oldList->setOsdPairs({{m_groupIdx, m_osdId}});
            list->setOsdPairs({{m_groupIdx, m_osdId}});
        }
        IDataToHost::pushSharedPtrToHost({oldList, list}, UploadMethod_Active);
    };
    pair(false);
    for (std::size_t i = 0; i < m_osdItems.size(); ++i) {
        pair(true);
    }
}

// Swaps a missing font for the fallback in the event's copy and in the screen's model.
// drawThumbnail calls this first, so when an update draws the picture next, both use the same
// font.
void COsdEvent::detectFontValid()
{
    const std::shared_ptr<COutputGroup> group = screen();
    if (group == nullptr || COsdParamCalculation::fontExists(m_osdInfo.textParam.faceName)) {
        return;
    }
    spdlog::warn("COsdEvent: font {} missing, {} used", m_osdInfo.textParam.faceName, kFallbackFontName);
    m_osdInfo.textParam.faceName = kFallbackFontName;
    group->getOsd()->setOsd(m_osdId, m_osdInfo);
}

void COsdEvent::drawThumbnail()
{
    detectFontValid();
    const std::shared_ptr<COutputGroup> group = screen();
    if (group == nullptr) {
        return;
    }
    const std::string folder = group->getOsd()->getStoreOsdImgDir(m_osdId);
    if (folder.empty()) {
        return;
    }
    // The folder is emptied so that the file checks below tell about this drawing. They are how a
    // failed drawing is noticed, and an old thumb1.png would pass for a new one.
    CFileHandler::ClearFolder(folder);
    CFileHandler::CreatedFolder(folder);
    const std::string thumb = CFileHandler::CreatePathName(folder, "thumb.png");
    const std::string drawn = CFileHandler::CreatePathName(folder, "thumb1.png");
    const auto [layerWidth, layerHeight] = group->getLayerCanvas();
    const tagSOGOsdSubtitleInfo settings = COsdParamCalculation::calThumbnailParam(
        m_osdInfo, static_cast<uint16_t>(layerWidth), static_cast<uint16_t>(layerHeight));
    std::shared_ptr<CGraphicProcessor> renderer = std::make_shared<CSkia>();
    COsdParamCalculation::setParamToGraphicsProcessor(settings, renderer);
    renderer->wantToDrawThumbnail();
    renderer->drawTextImageThumbnail(static_cast<int>(layerWidth), static_cast<int>(layerHeight), drawn);
    if (!CFileHandler::FileExist(drawn)) {
        spdlog::error("drawThumbnail drawImagePath1 notExist{}", drawn);
        return;
    }
    CFileHandler::SyncFile(drawn);
    const tagSOGOsdRect& size = settings.osdAttr.display;
    // The text was drawn for the layer canvas. For an opaque display of 960 x 540 in a 1920 x 1080
    // layer the image is scaled to 960 x 540; with a transparent background, or when the sizes
    // match, the file just takes its final name.
    if ((settings.textParam.backColor.flag & tagSOGOsdColor::kTransparent) != 0 ||
        (layerWidth == size.width && layerHeight == size.height)) {
        CFileHandler::Rename(drawn, thumb);
    } else {
        renderer->scaleImage(drawn, size.width, size.height, thumb);
    }
    if (CFileHandler::FileExist(thumb)) {
        CFileHandler::SyncFile(thumb);
    } else {
        spdlog::error("drawThumbnail thumbnail {} missing", thumb);
    }
    copyThumbnailToWebServer(thumb);
}

void COsdEvent::copyThumbnailToWebServer(const std::string& source)
{
    CConfigure configure;
    const std::string folder = configure.getOsdThumbnailToWebDir(m_groupIdx, m_osdId);
    CFileHandler::ClearFolder(folder);
    const std::string destination = CFileHandler::CreatePathName(folder, tagSOGOsdSubtitleInfo::getThumbnailFileName());
    CFileHandler::CopyFile(source, destination);
    CFileHandler::SyncFile(destination);
    if (const std::shared_ptr<COutputGroup> group = screen(); group != nullptr) {
        group->getOsd()->setOsdThumbnailPathToWeb(m_osdId, destination);
        m_osdInfo.osdAttr.thumbnailPathToWeb = destination;
        CFileHandler::ChmodAnyoneRX(configure.getOsdThumbnailToWebRootDir());
    }
}

// Adds up the one-bit picture, one band of pixels at 4 bytes each and two pieces of packets. Rows
// of the one-bit picture are filled up to whole bytes, so a 100 x 50 canvas takes 13 x 50 = 650
// bytes for it. The factors are widened to size_t before they are multiplied, which keeps a large
// canvas from overflowing int. A zero or negative size needs nothing.
std::size_t COsdEvent::textDrawingBytes(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t oneBit = (static_cast<std::size_t>(width) + 7) / 8 * static_cast<std::size_t>(height);
    const std::size_t band = std::min(pixels, static_cast<std::size_t>(CSkia::kBandPixels)) * 4;
    return oneBit + band + 2 * CArmToFpgaFrameOsdSubtitle::kPieceBytes;
}

std::size_t COsdEvent::drawingBytes() const
{
    if (!m_ReDraw.load(std::memory_order_acquire)) {
        return 0;
    }
    const bool enabled = m_osdInfo.osdAttr.enable != 0;
    if (m_osdOp == enableOsd && !enabled) {
        return 0;
    }
    // The canvas as the drawing lays it out; the thumbnail's is no larger than the screen's layer.
    std::shared_ptr<CGraphicProcessor> renderer = std::make_shared<CSkia>();
    COsdParamCalculation::setParamToGraphicsProcessor(m_osdInfo, renderer);
    int width = 0;
    int height = 0;
    renderer->getCanvasSize(width, height);
    std::size_t bytes = enabled ? textDrawingBytes(width, height) : 0;
    // Power-on sends the enabled display and draws no thumbnail.
    if (const std::shared_ptr<COutputGroup> group = screen();
        group != nullptr && m_osdOp != enableOsd && m_osdOp != powerOnOsd) {
        const auto [layerWidth, layerHeight] = group->getLayerCanvas();
        // The thumbnail and the picture are drawn one after the other, each with its own renderer,
        // so the larger need counts and not the sum. A disabled display enters with 0 and is
        // charged for the thumbnail alone.
        bytes = std::max(bytes, textDrawingBytes(static_cast<int>(layerWidth), static_cast<int>(layerHeight)));
    }
    return bytes;
}

void COsdEvent::drawAndSendToFpga()
{
    std::shared_ptr<CGraphicProcessor> renderer = std::make_shared<CSkia>();
    COsdParamCalculation::setParamToGraphicsProcessor(m_osdInfo, renderer);
    CGraphicProcessor::Buffer picture;
    int64_t length = 0;
    renderer->drawTextToBit(picture, length);
    int width = 0;
    int height = 0;
    renderer->getCanvasSize(width, height);
    // Looked up after the drawing, which may take long enough for the screen to be deleted; the
    // picture is then dropped.
    const std::shared_ptr<COutputGroup> group = screen();
    if (group == nullptr) {
        spdlog::error("{}: can't find output group {}", "drawAndSendToFpga", m_groupIdx.getValue());
        return;
    }
    m_osdInfo.osdAttr.pictureSize = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    // The size goes into the model before send, because the parameter frame built there is given
    // the screen and not the size.
    group->getOsd()->setOsdPictureSize(m_osdId, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    send(picture.get(), length, width, height);
}

void COsdEvent::send(const uint8_t* data, int64_t length, int width, int height)
{
    // The picture's packets go out a piece at a time, each on the wire before the next is built, as
    // a picture display's do: a long text is never held as packets all at once. The wire sees the
    // order of framing, the batch start and end still enclosing all the pieces.
    bool sent = false;
    batch(data, length, width, height, [&sent](FrameList& part, bool last) {
        // Null frames are taken out first, so that part.back() below is a real frame. A part with
        // nothing left is neither sent nor waited for.
        part.remove(nullptr);
        if (part.empty()) {
            return;
        }
        sent = true;
        auto serial = std::make_shared<COutputSerialFrame>(part);
        serial->setCpFrameType(static_cast<_eFrameCompositeType>(0));
        CArmToFpgaFrame::sendOutputFrame(serial);
        // The key of the last frame is read before the list is cleared; waiting for that frame
        // holds back the building of the next piece.
        const uint64_t key = part.back()->frameKey;
        part.clear();
        waitFrameSent(key, last ? kWaitStepMs : kPieceWaitStepMs, last ? kWaitMaxChecks : kPieceWaitMaxChecks);
    });
    if (!sent) {
        spdlog::warn("frame is null!");
    }
}

// Builds the frames in wire order and hands them to out in parts. For a picture of two pieces, the
// first part holds the whole disabling batch, the start of a second batch and piece one; the next
// part holds piece two; the last holds the parameters and the batch end. Without a picture, a
// single part holds start, parameters and end. If the screen is gone, out is not called at all.
void COsdEvent::batch(const uint8_t* data, int64_t length, int width, int height, const PieceOut& out)
{
    const std::shared_ptr<COutputGroup> group = screen();
    if (group == nullptr) {
        return;
    }
    const std::vector<std::shared_ptr<COutputGroup>> screens{group};
    FrameList pending;
    const auto add = [&pending](FrameList more) { pending.splice(pending.end(), more); };
    if (data != nullptr && length > 0) {
        // The cards stop showing the old picture before its packets are replaced.
        add(CArmToFpgaFrame::setBatchStart_ex(screens, BatchParamType_Osd));
        add(CArmToFpgaFrameOsdParam::forcedDisableOsd_ex(screens));
        add(CArmToFpgaFrame::setBatchEnd_ex(screens, BatchParamType_Osd));
        add(CArmToFpgaFrame::setBatchStart_ex(screens, BatchParamType_Osd));
        CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex(screens, data, static_cast<uint32_t>(length),
                                                       static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                       [&](FrameList piece) {
                                                           add(std::move(piece));
                                                           out(pending, false);
                                                           pending.clear();
                                                       });
    } else {
        add(CArmToFpgaFrame::setBatchStart_ex(screens, BatchParamType_Osd));
    }
    add(CArmToFpgaFrameOsdParam::setOsdParam_ex(screens));
    add(CArmToFpgaFrame::setBatchEnd_ex(screens, BatchParamType_Osd));
    out(pending, true);
}

void COsdEvent::saveParam()
{
    const std::shared_ptr<COutputGroup> group = screen();
    if (group == nullptr) {
        return;
    }
    // The screen's text and picture models are handed over together, whichever kind the event's
    // item is.
    SStoreParamItem({group->getOsd(), group->getOsdPic()}, {}, true).activeSaveThread();
}

void COsdEvent::powerOn()
{
    CDeviceSimulatorHelper* helper = hub();
    if (helper == nullptr) {
        return;
    }
    CDeviceBootManger* boot = helper->getDeviceBootManger();
    if (boot != nullptr && helper->getDevicesWorkStatus(DeviceWorkStatus_Starting)) {
        boot->setDeviceStartupStepInfo(DeviceStartupStep_Osd, ReturnStatus_Running);
    }
    if (const std::shared_ptr<COutputGroup> group = screen(); group != nullptr) {
        // One text display is shown, the first of the enabled set. With none enabled, or with the
        // screen gone, nothing is drawn and the step is still reported as done below.
        const std::set<SOsdId> enabled = group->getOsd()->getEnabledOsd(EOsdType_Text);
        tagSOGOsdSubtitleInfo shown;
        if (!enabled.empty() && group->getOsd()->getOsdInfo(*enabled.begin(), shown)) {
            // Must come before drawingBytes, which measures the settings copy that init loads.
            init(m_groupIdx, *enabled.begin());
            // The power-on chain runs outside the budget's line; its drawing still waits for its
            // turn.
            CDrawingBudget::instance().runHere(drawingBytes(), [this] { drawAndSendToFpga(); });
        }
    }
    helper->SetOsdPowerOnDoneStatus(true);
    // The starting status is asked for again, as it may have changed while the drawing waited for
    // its turn.
    if (boot != nullptr && helper->getDevicesWorkStatus(DeviceWorkStatus_Starting)) {
        boot->setDeviceStartupStepInfo(DeviceStartupStep_Osd, ReturnStatus_Success);
    }
}
