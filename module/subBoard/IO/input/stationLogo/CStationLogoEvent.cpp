/*
 * Carries out one station-logo operation on a video source: it renders a text logo or loads a
 * picture logo, wraps the pixels in FPGA frames, sends them and reports the new state to the host.
 * Work on one source is serialised by a running mark: admit takes the mark or parks the event in
 * g_waiting, queue hands the event to a worker, and run gives the mark up, which starts the next
 * parked event. runOperation picks the steps, and both logo kinds end in sendToFpga, where framing
 * builds one batch. Open, update and import operations also run a side thread that reports
 * progress, stopped through atomic flags. Board hot-plug and power-on instead walk the ports and
 * reload each source's stored setting.
 */
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"

#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/COutputManager.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/osdPicture/CPic2BuffSingleLine.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/progress/CDetect0078.h"
#include "module/progress/CDetect008a.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoAnswers.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoParamCalculation.h"
#include "module/subBoard/IO/input/stationLogo/StationLogoAFframeProcess.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "platform/CPlatformPaths.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/picture/CSkia.h"
#include "runtime/picture/CSkiaPicture.h"
#include "runtime/thread/CSideThread.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr auto kFileTypeStationLogo = static_cast<EFileImportExportType>(8);
constexpr uint8_t kRunning = 255;
// Progress is kept in hundredths of a percent, so 10000 stands for 100 %.
constexpr uint16_t kDone = 10000;
// Counted in one-second polls by setImportStatus. Reaching it ends only the progress reports; the
// copy itself is not interrupted.
constexpr int kCopySecondsLimit = 301;
// Each of these polls adds 20, so 200 of them cover 4000, the last 40 % after a first phase that
// ends at 6000 at most.
constexpr int kSecondPhaseLimit = 200;
// Tested against textParam.customDisplay. While the bit is clear, drawAndSendToFpgaText stores the
// rendered canvas size as the logo size.
constexpr uint8_t kCanvasFollowsDisplay = 0x01;

// Users copy the function under this lock and call the copy after releasing it, so a replacement
// may take long or call a setter without a deadlock.
std::mutex g_seamsMutex;
CSleepSeam g_sleep;
CStationLogoEvent::WaitFrameSent g_waitFrameSent;  // guarded by g_seamsMutex
CStationLogoEvent::Queue g_queue;                  // guarded by g_seamsMutex

// Waits through the replacement when one is set, otherwise through the LAN output thread. Without
// an output manager, or when the thread is of another type, it returns at once, so callers cannot
// take its return as proof that the frame went out.
void waitFrameSent(uint64_t key, int stepMs, int maxChecks)
{
    CStationLogoEvent::WaitFrameSent wait;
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
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

CBasicData* basicData()
{
    CDeviceSimulatorHelper* helper = hub();
    return helper != nullptr ? helper->getBasicData() : nullptr;
}

std::string webRoot()
{
    return CPlatformPaths::rootPath("/data/local/masterControl/stationLogo");
}

CVideoSourceStation* stationOf(CVideoSource* source)
{
    return source != nullptr ? source->getStation() : nullptr;
}

// Per source, the events that found its running mark held, in their order: each runs when the one
// before it ends, the mark handed on without the source going idle in between.
std::mutex g_waitingMutex;
// An entry exists only while its deque holds something: releaseSourceMark erases it with the last
// event and calls front() without a check.
std::map<CVideoSourceStation*, std::deque<std::shared_ptr<CStationLogoEvent>>> g_waiting;  // guarded by g_waitingMutex

}  // namespace

// ---- construction

CStationLogoEvent::CStationLogoEvent(EStationLogoOp op, uint16_t cmdId, const tagSInterface& from,
                                     CEventCreator* creator, int)
    : CBaseEvent(EVENT_TYPE_STATION_LOGO, creator),
      m_CmdId(cmdId),
      m_Interface(from),
      m_Op(op),
      m_WorkStatus(op == importPic ? DeviceWorkStatus_StationLogoKind10 : DeviceWorkStatus_StationLogoOther)
{
}

CStationLogoEvent::CStationLogoEvent(EStationLogoOp op, uint16_t cmdId, const tagSInterface& from,
                                     CEventCreator* creator)
    : CStationLogoEvent(op, cmdId, from, creator, 0)
{
}

// Names a board instead of one source. do_SubBoardHotPlug takes the slot and board type from here,
// and restoreCard fills in the other fields port by port.
CStationLogoEvent::CStationLogoEvent(EStationLogoOp op, uint16_t slot, ESubBoardID boardType, uint16_t cmdId,
                                     const tagSInterface& from, CEventCreator* creator)
    : CStationLogoEvent(op, cmdId, from, creator, 0)
{
    m_VideoSourceInfo.slot = slot;
    m_VideoSourceInfo.boardType = static_cast<uint8_t>(boardType);
}

CStationLogoEvent::CStationLogoEvent(EStationLogoOp op, tagSStationLogoVideoSourceInfo source, uint16_t cmdId,
                                     const tagSInterface& from, CEventCreator* creator)
    : CStationLogoEvent(op, cmdId, from, creator, 0)
{
    m_VideoSourceInfo = source;
    // Only 0 selects text; every other value is handled as a picture.
    m_LogoType = source.logoType == 0 ? StationLogo_Text : StationLogo_Picture;
    if (op == importPic) {
        // An import brings the files the setting lacks: only the source must exist.
        CInputBoardSimulator* card = nullptr;
        CInputPortSimulator* port = nullptr;
        StationLogoAFframeProcess::findSource(source.slot, static_cast<ESubBoardID>(source.boardType), source.videoIdx,
                                              card, port, m_VideoSource);
        m_InitOk = stationOf(m_VideoSource) != nullptr;
        return;
    }
    // A failed load is only remembered here. runOperation decides later whether the operation can
    // go on without a setting.
    m_InitOk = initStationLogoData(m_LogoType);
}

CStationLogoEvent::~CStationLogoEvent()
{
    // An event dropped before it ran must not leave its source marked running for good.
    if (m_HoldsMark) {
        releaseMark();
    }
}

// The flag is cleared before the mark is handed on, so the destructor of an event that already ran
// does not release the mark a second time.
void CStationLogoEvent::releaseMark()
{
    m_HoldsMark = false;
    releaseSourceMark(stationOf(m_VideoSource));
}

// Passes the mark to the first waiting event, or sets the source idle when there is none. With A
// running and B and C parked, the end of A starts B and the end of B starts C, the status staying
// busy throughout; the end of C finds no entry and sets it idle.
void CStationLogoEvent::releaseSourceMark(CVideoSourceStation* station)
{
    if (station == nullptr) {
        return;
    }
    std::shared_ptr<CStationLogoEvent> next;
    {
        std::lock_guard<std::mutex> lock(g_waitingMutex);
        auto waiting = g_waiting.find(station);
        if (waiting == g_waiting.end()) {
            station->SetStationLogoStatus(StationLogoStatus_Idle);
            return;
        }
        next = std::move(waiting->second.front());
        waiting->second.pop_front();
        if (waiting->second.empty()) {
            g_waiting.erase(waiting);
        }
        next->m_HoldsMark = true;
        // Tells run to load the setting again, because the copy made in the constructor may be out
        // of date by now.
        next->m_Waited = true;
    }
    spdlog::info("qmd_logo station-logo operation {} of slot {} runs after the one before it",
                 static_cast<int>(next->m_Op), unsigned{next->m_VideoSourceInfo.slot});
    // Called with g_waitingMutex released: if queueing fails, queue calls releaseMark, which comes
    // back into this method and locks the mutex again. In that way a refused event also passes the
    // mark on to the one behind it.
    queue(next, EventRunMode_Pool);
}

// True means the caller may queue the event now: it is null, already holds the mark, has no
// source, or has just taken the mark. False means it is parked in g_waiting, which shares its
// ownership, and releaseSourceMark will queue it; the caller must not queue it as well.
bool CStationLogoEvent::admit(const std::shared_ptr<CStationLogoEvent>& event)
{
    if (event == nullptr || event->m_HoldsMark) {
        return true;
    }
    CVideoSourceStation* station = stationOf(event->m_VideoSource);
    if (station == nullptr) {
        return true;
    }
    // Held over both the attempt and the push. Otherwise the running event could finish between
    // the two, find nobody waiting and set the source idle, leaving this event parked with nothing
    // to start it.
    std::lock_guard<std::mutex> lock(g_waitingMutex);
    if (station->TryStartStationLogoWork()) {
        event->m_HoldsMark = true;
        return true;
    }
    // Two operations on one source would clear and fill the same logo folders at once.
    spdlog::info("qmd_logo station-logo operation {} of slot {} waits for the source's running work",
                 static_cast<int>(event->m_Op), unsigned{event->m_VideoSourceInfo.slot});
    g_waiting[station].push_back(event);
    return false;
}

// ---- seams

void CStationLogoEvent::setSleepForTesting(Sleep sleep)
{
    g_sleep.set(std::move(sleep));
}

// An empty function brings back the wait on the LAN output thread.
void CStationLogoEvent::setWaitFrameSentForTesting(WaitFrameSent wait)
{
    std::lock_guard<std::mutex> lock(g_seamsMutex);
    g_waitFrameSent = std::move(wait);
}

// An empty function brings back the worker manager.
void CStationLogoEvent::setQueueForTesting(Queue queue)
{
    std::lock_guard<std::mutex> lock(g_seamsMutex);
    g_queue = std::move(queue);
}

// Returns whether the event was accepted. A null event, an absent worker manager and a
// std::exception thrown while queueing all count as not accepted.
bool CStationLogoEvent::queue(const std::shared_ptr<CStationLogoEvent>& event, EEventRunMode mode)
{
    if (event == nullptr) {
        return false;
    }
    Queue seam;
    {
        std::lock_guard<std::mutex> lock(g_seamsMutex);
        seam = g_queue;
    }
    bool queued = false;
    try {
        if (seam) {
            queued = seam(event, mode);
        } else if (CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager()) {
            queued = workers->run(event, mode);
        }
    } catch (const std::exception& error) {
        spdlog::error("qmd_logo station-logo operation {} not queued: {}", static_cast<int>(event->m_Op), error.what());
    }
    if (!queued) {
        spdlog::error("qmd_logo station-logo operation {} of slot {} not queued", static_cast<int>(event->m_Op),
                      unsigned{event->m_VideoSourceInfo.slot});
        // A refused event will not reach the end of run, so its mark is handed on here; waiters
        // would otherwise be held up until the last reference to the event goes.
        if (event->m_HoldsMark) {
            event->releaseMark();
        }
    }
    return queued;
}

// The polling loops of updateProgress and setImportStatus pause through here too, so a replaced
// sleep sets their pace as well.
void CStationLogoEvent::sleepMs(uint32_t ms)
{
    g_sleep(std::chrono::milliseconds(ms));
}

std::string CStationLogoEvent::generateTextFileName()
{
    return "text_" + COsdUniqueName::next() + ".png";
}

// Milliseconds are padded to three digits: 1234007 ms since the epoch is logged as 1234.007.
void CStationLogoEvent::printTimestamp()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    spdlog::debug("qmd_logo time {}.{:03d}", ms / 1000, static_cast<int>(ms % 1000));
}

// ---- the worker's steps

void CStationLogoEvent::prevRun()
{
    // Power-on is left out of the work status here and in afterRun; powerOn reports a startup step
    // to the boot manager instead.
    if (m_Op != devicePowerOn) {
        if (CDeviceSimulatorHelper* helper = hub()) {
            helper->setDeviceWorkStatus(m_WorkStatus, 1);
        }
    }
}

void CStationLogoEvent::afterRun()
{
    if (m_Op != devicePowerOn) {
        if (CDeviceSimulatorHelper* helper = hub()) {
            helper->setDeviceWorkStatus(m_WorkStatus, 0);
        }
    }
}

// Finds the source and copies its stored setting into the event. It fails in two ways that callers
// tell apart: with no source, m_VideoSource stays null; with a source whose setting cannot be
// read, m_VideoSource is set and the switch of that logo kind is turned off.
bool CStationLogoEvent::initStationLogoData(EStationLogoType type)
{
    CFileHandler::ChmodAllRWX(webRoot());
    CInputBoardSimulator* card = nullptr;
    CInputPortSimulator* port = nullptr;
    CVideoSource* source = nullptr;
    // Cleared before the lookup so that a failure cannot leave the source of an earlier call
    // behind; restoreCard calls this once or twice per port and skips the port when it is null.
    m_VideoSource = nullptr;
    if (!StationLogoAFframeProcess::findSource(m_VideoSourceInfo.slot,
                                               static_cast<ESubBoardID>(m_VideoSourceInfo.boardType),
                                               m_VideoSourceInfo.videoIdx, card, port, source) ||
        source->getStation() == nullptr) {
        return false;
    }
    m_VideoSource = source;
    CVideoSourceStation& station = *source->getStation();
    if (type != StationLogo_Text) {
        if (!station.GetStationLogoInfo(m_StationLogoPicInfo)) {
            station.SetStationLogoSwitch(StationLogo_Picture, 0);
            return false;
        }
        return true;
    }
    if (!station.GetStationLogoInfo(m_StationLogoTextInfo)) {
        station.SetStationLogoSwitch(StationLogo_Text, 0);
        return false;
    }
    // A second copy of the same text, recoloured white on black. drawAndSendToFpgaText renders it
    // as a key when font and background colours are equal.
    station.GetStationLogoInfo(m_SameColorTextInfo);
    m_SameColorTextInfo.textParam.fontColor.r = 255;
    m_SameColorTextInfo.textParam.fontColor.g = 255;
    m_SameColorTextInfo.textParam.fontColor.b = 255;
    m_SameColorTextInfo.textParam.bgColor.r = 0;
    m_SameColorTextInfo.textParam.bgColor.g = 0;
    m_SameColorTextInfo.textParam.bgColor.b = 0;
    return true;
}

void CStationLogoEvent::run()
{
    // Only the event that holds a source's running mark frees it, once its whole work is done
    // (progress thread included): the command's event, or this one when it found the source idle
    // or was handed the mark by the work it waited for (admit). Per-source work never runs
    // without the mark.
    if (!m_HoldsMark) {
        if (CVideoSourceStation* station = stationOf(m_VideoSource)) {
            m_HoldsMark = station->TryStartStationLogoWork();
            // Parking happens only in admit. An event that comes here without the mark and finds
            // the source busy is dropped with a log line and sends no report.
            if (!m_HoldsMark) {
                spdlog::error("qmd_logo station-logo operation {} of slot {} not run: the source is busy",
                              static_cast<int>(m_Op), unsigned{m_VideoSourceInfo.slot});
                return;
            }
        }
    }
    if (m_Waited && m_Op != importPic && m_Op != boardHotPlug && m_Op != devicePowerOn) {
        // The work it waited for may have changed the setting: draw what the source holds now.
        CVideoSource* source = m_VideoSource;
        m_InitOk = initStationLogoData(m_LogoType);
        // The mark was taken on the station of the earlier source, and releaseMark finds that
        // station through m_VideoSource. Were it left null after a failed reload, the mark would
        // never be given back and the waiters never started.
        if (m_VideoSource == nullptr) {
            m_VideoSource = source;
        }
    }
    runOperation();
    if (m_HoldsMark) {
        releaseMark();
    }
}

// Every path ends in activeReportParam, a failed load included, so the host sees the stored state
// whatever happened. For the open and update operations the progress thread sends that report just
// before its 100 %.
void CStationLogoEvent::runOperation()
{
    // Switching a logo off needs no drawable setting, only the source.
    const bool switchingOff = (m_Op == closeText || m_Op == closePic) && m_VideoSource != nullptr;
    if (!m_InitOk && m_Op != boardHotPlug && m_Op != devicePowerOn && !switchingOff) {
        spdlog::warn("qmd_logo stationLogo data warning init fail!!!");
        activeReportParam();
        return;
    }
    switch (m_Op) {
        case updateText:
        case openText: {
            // Must be reset before the thread starts, or a value left at true would end its loop
            // after the first second.
            m_WorkDone = false;
            const bool shown = m_StationLogoTextInfo.isShow != 0;
            // The step count only sets the pace: 6 steps advance 16.5 % a second, 9 steps 11 %.
            CSideThread progress("CStationLogoEvent", [this, shown] { updateProgress(shown ? 6 : 9); });
            drawThumbnail();
            if (shown) {
                drawAndSendToFpgaText();
                spdlog::info("qmd_logo stationLogo text sent, pause {} ms", m_SendPauseMs);
                printTimestamp();
                if (m_SendPauseMs != 0) {
                    sleepMs(m_SendPauseMs);
                }
            } else {
                // A hidden text sends no pixels, only its parameters. Its thumbnail was still
                // drawn above, so the host can show the text while it is switched off.
                sendParamToFpga();
                activeReportParam();
                m_SendPauseMs = 0;
            }
            // The release store pairs with the acquire load in updateProgress. The join then waits
            // for the final report and the 100 % message, so both are out before run hands the
            // mark to the next operation.
            m_WorkDone.store(true, std::memory_order_release);
            progress.join();
            return;
        }
        case redrawText:
            // The same work as openText without a progress thread, so the report has to be sent
            // here explicitly.
            drawThumbnail();
            if (m_StationLogoTextInfo.isShow != 0) {
                drawAndSendToFpgaText();
                spdlog::info("qmd_logo stationLogo text redrawn, pause {} ms", m_SendPauseMs);
                printTimestamp();
                if (m_SendPauseMs != 0) {
                    sleepMs(m_SendPauseMs);
                }
            } else {
                sendParamToFpga();
                m_SendPauseMs = 0;
            }
            activeReportParam();
            return;
        case setTextParam:
        case setPicParam:
        case closeText:
        case closePic:
            // These operations change no pixels, so only the parameter frames go out.
            sendParamToFpga();
            activeReportParam();
            return;
        case updatePic:
        case openPic: {
            m_WorkDone = false;
            CSideThread progress("CStationLogoEvent", [this] { updateProgress(6); });
            // A hidden picture sends nothing, but the progress thread still runs to its report and
            // 100 %.
            if (m_StationLogoPicInfo.isShow != 0) {
                drawAndSendToFpgaPic();
                spdlog::info("qmd_logo stationLogo picture sent, pause {} ms", m_SendPauseMs);
                printTimestamp();
            }
            if (m_SendPauseMs != 0) {
                sleepMs(m_SendPauseMs);
            }
            m_WorkDone.store(true, std::memory_order_release);
            progress.join();
            return;
        }
        case importPic:
            importStationLogoPic();
            // copyPicFromWebServer has put the new setting into m_StationLogoPicInfo. The pixels
            // follow only after a successful import, and only when the source's stored switch says
            // the logo is shown.
            if (m_ImportResult == 0 && m_StationLogoPicInfo.isShow != 0) {
                drawAndSendToFpgaPic();
            }
            activeReportParam();
            return;
        case boardHotPlug:
            do_SubBoardHotPlug();
            activeReportParam();
            return;
        case devicePowerOn:
            powerOn();
            activeReportParam();
            return;
    }
    activeReportParam();
}

// ---- progress and report

void CStationLogoEvent::updateProgress(int steps)
{
    // Progress climbs towards 99 % but does not arrive there while the work lasts. With 6 steps
    // the host sees 0, 16.5, 33, 49.5, 66 and 82.5; the next step would leave no gap below 99, so
    // the value stays at 82.5 until m_WorkDone is set.
    const auto step = static_cast<float>(99.0 / steps);
    float progress = 0;
    bool done = false;
    while (!done) {
        activeUpdateProgress(m_WorkStatus, progress);
        sleepMs(1000);
        // Checked only after the sleep, so even instant work shows 0 % for a second before it
        // completes.
        done = m_WorkDone.load(std::memory_order_acquire);
        if (99.0F - (progress + step) > 0.01F) {
            progress += step;
        }
    }
    // The parameters go out before the 100 %, so a host that reacts to completion already has the
    // new values.
    activeReportParam();
    activeUpdateProgress(m_WorkStatus, 100.0F);
}

void CStationLogoEvent::activeUpdateProgress(EDeviceWorkStatus status, float percent)
{
    // A percentage within 0.01 of 100 becomes state 0 with 10000; anything else becomes state 0xFF
    // with the percentage times 100, so 16.5 is stored as 1650.
    tagSDeviceWorkProcessInfo record;
    if (std::fabs(100.0F - percent) > 0.01F) {
        record.state = 0xFF;
        record.progress = static_cast<uint16_t>(static_cast<int>(percent * 100) & 0xFFFF);
    } else {
        record.state = 0;
        record.progress = kDone;
    }
    if (CBasicData* basic = basicData()) {
        // The record is stored before the push is created, since the push is given only the status
        // and not the numbers.
        basic->setDeviceWorkStatusInfo(status, record);
        basic->setStationLogo(m_VideoSourceInfo);
    }
    auto push = std::make_shared<CUpload008a>("CUpload008a");
    push->setCmdIDAndInterface(m_CmdId, m_Interface);
    push->setUploadParam(status);
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

void CStationLogoEvent::activeReportParam()
{
    const auto type = static_cast<ESubBoardID>(m_VideoSourceInfo.boardType);
    // Saving is asked for before the uploads are built. Without a thread manager or a saver the
    // report still goes out.
    if (CThreadManager* threads = CCenterManager::getInstance()->getThreadManager()) {
        if (auto saver = threads->getSaveProcessorParamThread()) {
            saver->saveSubBoardParam(m_VideoSourceInfo.slot, type);
        }
    }
    const SBoard card{m_VideoSourceInfo.slot, type};
    const auto stamped = [&](std::shared_ptr<CDetectSubBoard> push) {
        push->setCmdIDAndInterface(m_CmdId, m_Interface);
        push->setSubBoards({card});
        return push;
    };
    auto text = stamped(std::make_shared<CUpload0005>("CUpload0005"));
    auto textItems = stamped(std::make_shared<CUpload0015>("CUpload0015"));
    auto picture = stamped(std::make_shared<CUpload0006>("CUpload0006"));
    auto pictureItems = stamped(std::make_shared<CUpload002a>("CUpload002a"));
    // All four uploads are sent in both cases; only the order differs, with the kind this
    // operation worked on first.
    if (m_VideoSourceInfo.logoType == 1) {
        IDataToHost::pushSharedPtrToHost({picture, pictureItems, text, textItems}, UploadMethod_Active);
    } else {
        IDataToHost::pushSharedPtrToHost({text, textItems, picture, pictureItems}, UploadMethod_Active);
    }
}

// ---- text

void CStationLogoEvent::drawThumbnail()
{
    CVideoSourceStation* station = stationOf(m_VideoSource);
    if (station == nullptr) {
        return;
    }
    const std::string paramDir = station->getStationParamDir(StationLogo_Text);
    const std::string webDir = station->getWebStationParamDir(StationLogo_Text);
    // Both folders are emptied before drawing so that each ends up with the current thumbnail
    // alone. Between here and SetStationLogoTextThumbnail the stored paths may name deleted files,
    // one reason why two operations must not overlap on one source.
    CFileHandler::ClearFolder(paramDir);
    CFileHandler::ClearFolder(webDir);
    const std::string name = generateTextFileName();
    const std::string pathToWeb = webDir + "/" + name;
    const std::string pathRk = paramDir + "/" + name;
    auto renderer = std::make_shared<CSkia>();
    CStationLogoParamCalculation::setParamToGraphicsProcessor(m_StationLogoTextInfo, renderer, false);
    renderer->wantToDrawThumbnail();
    if (!renderer->drawTextImageThumbnail(m_StationLogoTextInfo.display.w, m_StationLogoTextInfo.display.h, pathRk)) {
        spdlog::error("qmd_logo thumbnail of slot {} port {} not drawn", unsigned{m_VideoSourceInfo.slot},
                      m_VideoSourceInfo.videoIdx);
    }
    // Has to come before the copy, because copyThumbnailToWebServer reads both paths back from the
    // station.
    station->SetStationLogoTextThumbnail(pathRk, pathToWeb);
    copyThumbnailToWebServer();
    CFileHandler::SyncFile(pathRk);
    CFileHandler::SyncFile(pathToWeb);
    printTimestamp();
}

// Takes no paths from the caller: source and target come from the station's stored text setting,
// which must already name the new file.
void CStationLogoEvent::copyThumbnailToWebServer()
{
    CVideoSourceStation* station = stationOf(m_VideoSource);
    if (station == nullptr) {
        return;
    }
    tagSStationLogoTextInfo text;
    station->GetStationLogoInfo(text);
    if (!CFileHandler::CopyFile(text.thumbnailPathRk, text.thumbnailPathToWeb)) {
        spdlog::error("tarvik copyThumbnailToWebServer failed {} to {}", text.thumbnailPathRk, text.thumbnailPathToWeb);
    }
    CFileHandler::ChmodAllRWX(webRoot());
}

// Renders the text in the format bitWidthMark asks for and sends it: 1 and the default case use
// one renderer call each, while 8 builds four bytes per pixel with a key in the first. When
// nothing is sent, m_SendPauseMs is left as it was.
void CStationLogoEvent::drawAndSendToFpgaText()
{
    CVideoSourceStation* station = stationOf(m_VideoSource);
    if (station != nullptr) {
        tagSStationLogoPicInfo picture;
        tagSStationLogoTextInfo text;
        station->GetStationLogoInfo(picture);
        station->GetStationLogoInfo(text);
        // Asks the station for its present switches, not the event's copies, and draws nothing
        // once both logo kinds are off.
        if (picture.isShow == 0 && text.isShow == 0) {
            return;
        }
    }
    auto renderer = std::make_shared<CSkia>();
    CStationLogoParamCalculation::setParamToGraphicsProcessor(m_StationLogoTextInfo, renderer, false);
    std::unique_ptr<uint8_t[]> buffer;
    int64_t length = 0;
    const uint8_t mark = m_StationLogoTextInfo.bitWidthMark;
    if (mark == 1) {
        renderer->drawTextToBitBuff(buffer, length);
    } else if (mark == 8) {
        std::unique_ptr<uint8_t[]> original;
        renderer->drawTextToABGR(original, length);
        if (original == nullptr || length <= 0) {
            spdlog::error("qmd_logo originalBuff is null");
            return;
        }
        const tagSStationLogoTextParam& p = m_StationLogoTextInfo.textParam;
        // Only the three colour channels are compared.
        const bool sameColor =
            p.fontColor.r == p.bgColor.r && p.fontColor.g == p.bgColor.g && p.fontColor.b == p.bgColor.b;
        std::unique_ptr<uint8_t[]> mask;
        if (sameColor) {
            // Text in its background's colour cannot be told from it: the key comes from the same
            // text drawn white on black.
            auto maskRenderer = std::make_shared<CSkia>();
            CStationLogoParamCalculation::setParamToGraphicsProcessor(m_SameColorTextInfo, maskRenderer, false);
            int64_t maskLength = 0;
            maskRenderer->drawTextToABGR(mask, maskLength);
            // The loop below indexes the mask with the same offsets as the text pixels, so a mask
            // of another length would be read out of bounds or out of step.
            if (mask == nullptr || maskLength != length) {
                spdlog::error("qmd_logo originalBuff_isSameColor is null");
                return;
            }
        }
        buffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(length));
        const auto bgB = static_cast<uint8_t>(p.bgColor.b);
        const auto bgG = static_cast<uint8_t>(p.bgColor.g);
        const auto bgR = static_cast<uint8_t>(p.bgColor.r);
        // Each pixel is four bytes. Byte 0 becomes the key, 0 for background and 1 for text, and
        // the other three are copied in blue, green, red order. With a background of r 0, g 0, b
        // 255, the bytes 255, 0, 0 after the first give key 0, and 254, 0, 0 give key 1: the match
        // is exact, so blended edge pixels count as text.
        for (int64_t i = 0; i + 3 < length; i += 4) {
            const uint8_t* in = original.get() + i;
            uint8_t* out = buffer.get() + i;
            if (sameColor) {
                const uint8_t* m = mask.get() + i;
                // The mask was drawn on black, so every pixel that is not pure black belongs to
                // the text.
                out[0] = (m[1] == 0 && m[2] == 0 && m[3] == 0) ? 0 : 1;
            } else {
                out[0] = (in[1] == bgB && in[2] == bgG && in[3] == bgR) ? 0 : 1;
            }
            out[1] = in[1];
            out[2] = in[2];
            out[3] = in[3];
        }
    } else {
        renderer->drawTextToBit(buffer, length);
    }
    // The renderer chose the canvas size in this case, so it is written back to the station before
    // sendToFpga builds the frames.
    if ((m_StationLogoTextInfo.textParam.customDisplay & kCanvasFollowsDisplay) == 0 && station != nullptr) {
        int width = 0;
        int height = 0;
        renderer->getCanvasSize(width, height);
        station->SetStationLogoSize(m_LogoType, {static_cast<uint16_t>(width), static_cast<uint16_t>(height)});
    }
    // Covers the two bit formats, whose renderer results have not been checked yet.
    if (buffer == nullptr || length <= 0) {
        spdlog::error("qmd_logo originalBuff is null");
        return;
    }
    // One millisecond for every 2000 bytes: a buffer of 200000 bytes gives a pause of 100 ms,
    // which runOperation waits out after sending.
    m_SendPauseMs = static_cast<uint32_t>(length / 2000);
    sendToFpga(buffer.get(), static_cast<uint32_t>(length), m_LogoType);
}

// ---- picture

void CStationLogoEvent::getPicBuff(std::unique_ptr<uint8_t[]>& buffer, int64_t& length)
{
    // Cleared first, so every early return leaves a null buffer, which is how drawAndSendToFpgaPic
    // recognises a failure.
    buffer.reset();
    length = 0;
    CVideoSourceStation* station = stationOf(m_VideoSource);
    // The event's own copy serves only when there is no station; otherwise the station's current
    // setting replaces it.
    tagSStationLogoPicInfo picture = m_StationLogoPicInfo;
    if (station != nullptr) {
        station->GetStationLogoInfo(picture);
    }
    CPic2BuffSingleLine reader;
    if (picture.thumbnailPathRk.empty() || !reader.LoadPicFile(picture.thumbnailPathRk)) {
        spdlog::error("qmd_logo load Pic File failed!!!");
        return;
    }
    const uint64_t pixels = reader.GetPicPixelSize();
    const int width = reader.GetPicPixelWidth();
    const int height = reader.GetPicPixelHeight();
    // The keyer takes at most 512 x 512; a larger file on the device is refused, not sent.
    if (pixels == 0 || pixels > kMaxImportPixels) {
        spdlog::error("qmd_logo load Pic File failed!!! {} x {}", width, height);
        return;
    }
    if (station != nullptr) {
        station->SetStationLogoSize(StationLogo_Picture, {static_cast<uint16_t>(width), static_cast<uint16_t>(height)});
    }
    // Three bytes a pixel: 512 x 512 gives 786432 bytes. drawAndSendToFpgaPic adds the fourth
    // byte.
    length = static_cast<int64_t>(pixels * 3);
    buffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(length));
    std::memset(buffer.get(), 0, static_cast<std::size_t>(length));
    reader.ReadPicData(buffer.get(), length);
}

void CStationLogoEvent::drawAndSendToFpgaPic()
{
    std::unique_ptr<uint8_t[]> picture;
    int64_t length = 0;
    getPicBuff(picture, length);
    if (picture == nullptr) {
        spdlog::error("qmd_logo originalBuff is null");
        return;
    }
    // One key byte joins every three colour bytes, so 300 bytes grow to 400. The largest picture,
    // 512 x 512, becomes 1048576 bytes and a pause of 524 ms.
    const int64_t keyed = length + length / 3;
    auto buffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(keyed));
    for (int64_t in = 0, out = 0; in + 2 < length; in += 3, out += 4) {
        // A picture has no background to cut out, so every pixel is keyed as visible, in the same
        // layout as text with a bitWidthMark of 8.
        buffer[out] = 1;
        buffer[out + 1] = picture[in];
        buffer[out + 2] = picture[in + 1];
        buffer[out + 3] = picture[in + 2];
    }
    m_SendPauseMs = static_cast<uint32_t>(keyed / 2000);
    sendToFpga(buffer.get(), static_cast<uint32_t>(keyed), m_LogoType);
}

// ---- sending

void CStationLogoEvent::sendParamToFpga()
{
    // A null buffer makes framing leave out the pixel frames and sendToFpga use the parameter wait
    // limits.
    sendToFpga(nullptr, 0, m_LogoType);
}

// Builds a single batch in a fixed order: start, hide, pixels if there are any, show, end. Hiding
// the logo first keeps half-replaced pixels off the screen. An empty list means there is nothing
// to send.
CStationLogoEvent::FrameList CStationLogoEvent::framing(const uint8_t* data, uint32_t length, EStationLogoType type)
{
    FrameList frames;
    const auto slot = m_VideoSourceInfo.slot;
    const auto board = static_cast<ESubBoardID>(m_VideoSourceInfo.boardType);
    const auto port = m_VideoSourceInfo.videoIdx;
    FrameList hide = StationLogoAFframeProcess::setStationLogoParam(slot, board, port, type, true);
    FrameList pixels;
    if (data != nullptr && length != 0) {
        pixels = StationLogoAFframeProcess::setStationLogoData(slot, board, port, data, length, type);
    }
    FrameList show = StationLogoAFframeProcess::setStationLogoParam(slot, board, port, type, false);
    // Checked before the batch markers are added, so an empty batch is never sent. It must also
    // stay ahead of the splices, which move the frames out and leave these lists empty.
    if (hide.empty() && pixels.empty() && show.empty()) {
        return frames;
    }
    std::vector<std::shared_ptr<COutputGroup>> screens;
    if (CDeviceSimulatorHelper* helper = hub()) {
        if (COutputGroupManger* manager = helper->getOgManger()) {
            screens = manager->getVectorOutputGroup();
        }
    }
    // A device without screens still brackets the logo, with the back board's batch for no screen.
    const bool noScreens = screens.empty();
    frames.splice(frames.end(), noScreens
                                    ? CArmToFpgaFrame::setBatchStart_ex(std::list<SBoard>{}, BatchParamType_StationLogo)
                                    : CArmToFpgaFrame::setBatchStart_ex(screens, BatchParamType_StationLogo));
    frames.splice(frames.end(), hide);
    frames.splice(frames.end(), pixels);
    frames.splice(frames.end(), show);
    frames.splice(frames.end(), noScreens
                                    ? CArmToFpgaFrame::setBatchEnd_ex(std::list<SBoard>{}, BatchParamType_StationLogo)
                                    : CArmToFpgaFrame::setBatchEnd_ex(screens, BatchParamType_StationLogo));
    // sendToFpga dereferences frames.back() for its key, so a null entry must not remain in the
    // list.
    frames.remove(nullptr);
    return frames;
}

// Hands the list over as one serial output, then blocks on the key of its last frame for a limited
// number of checks. Running out of checks is not reported to the caller.
void CStationLogoEvent::sendToFpga(const uint8_t* data, uint32_t length, EStationLogoType type)
{
    const FrameList frames = framing(data, length, type);
    if (frames.empty()) {
        spdlog::warn("frame is null!");
        return;
    }
    auto serial = std::make_shared<COutputSerialFrame>(frames);
    serial->setCpFrameType(static_cast<_eFrameCompositeType>(0));
    CArmToFpgaFrame::sendOutputFrame(serial);
    if (data != nullptr && length != 0) {
        waitFrameSent(frames.back()->frameKey, kDataWaitStepMs, kDataWaitChecks);
    } else {
        waitFrameSent(frames.back()->frameKey, kParamWaitStepMs, kParamWaitChecks);
    }
}

// ---- import

void CStationLogoEvent::setImportStatus(CBasicData* basic, uint16_t steps)
{
    // Runs on the side thread of importStationLogoPic. The loop first tracks the copy, then counts
    // import steps up to 60 %; the second loop adds at most another 40 % if the import is still
    // not finished.
    if (basic == nullptr) {
        return;
    }
    const auto push = [this] {
        auto progress = std::make_shared<CUpload0078>("CUpload0078");
        progress->setCmdIDAndInterface(m_CmdId, m_Interface);
        IDataToHost::pushSharedPtrToHost({progress}, UploadMethod_Active);
    };
    // The counted steps share 6000, or 60 %. With steps at 60, each poll is worth 100, so five
    // polls show 500, or 5 %. Zero steps skip the first loop and avoid the division.
    const int step = steps != 0 ? 6000 / steps : 0;
    int copySeconds = 0;
    int counted = 0;
    if (steps != 0) {
        while (true) {
            sleepMs(1000);
            // While the copy runs, its progress is only stored in the basic data; no message is
            // pushed in this branch.
            if (!m_CopyDone.load(std::memory_order_acquire)) {
                ++copySeconds;
                if (copySeconds >= kCopySecondsLimit) {
                    spdlog::error("qmd_logo import copy of slot {} took too long", unsigned{m_VideoSourceInfo.slot});
                    return;
                }
                basic->setCopyStatusAndProcess(kRunning, static_cast<uint16_t>(copySeconds * step));
                continue;
            }
            // importStationLogoPic sets this flag right after m_CopyDone, so the thread normally
            // leaves here at the first poll after the copy.
            if (m_ImportDone.load(std::memory_order_acquire)) {
                return;
            }
            ++counted;
            basic->setImportStatusAndProcess(kRunning, static_cast<uint16_t>(counted * step));
            push();
            if (counted >= steps) {
                break;
            }
        }
    }
    for (int k = 1; k <= kSecondPhaseLimit; ++k) {
        sleepMs(1000);
        // Continues from where the counted steps stopped: from 6000, the first poll gives 6020 and
        // the 200th gives 10000.
        basic->setImportStatusAndProcess(kRunning, static_cast<uint16_t>(counted * step + 20 * k));
        push();
        if (m_ImportDone.load(std::memory_order_acquire)) {
            return;
        }
    }
}

// Always returns true; the outcome is in m_ImportResult, which runOperation checks before drawing
// and which goes to the host as the import status.
bool CStationLogoEvent::importStationLogoPic()
{
    CBasicData* basic = basicData();
    if (basic != nullptr) {
        basic->resetImportExportStatus();
        basic->setImportExportFileType(kFileTypeStationLogo);
        basic->setImportStationLogoPicProcessInfo(m_VideoSourceInfo);
    }
    // Both flags are reset before the thread starts, or it would take the end of an earlier import
    // for this one.
    m_CopyDone = false;
    m_ImportDone = false;
    {
        CSideThread progress("CStationLogoEvent", [this, basic] { setImportStatus(basic, kImportSteps); });
        // The block limits the progress thread object to the copy. The final status is written
        // after it, because a later update from the thread would put the running state over the
        // result.
        m_ImportResult = copyPicFromWebServer(m_Import.path);
        m_CopyDone.store(true, std::memory_order_release);
        if (basic != nullptr) {
            basic->setCopyStatusAndProcess(0, kDone);
        }
        m_ImportDone.store(true, std::memory_order_release);
    }
    // A failed import is reported with its status, never as done.
    if (basic != nullptr) {
        basic->setImportStatusAndProcess(m_ImportResult, kDone);
    }
    auto last = std::make_shared<CUpload0078>("CUpload0078");
    last->setCmdIDAndInterface(m_CmdId, m_Interface);
    IDataToHost::pushSharedPtrToHost({last}, UploadMethod_Active);
    return true;
}

// Returns 0 on success or an import error code. The file is tested for existence, byte size,
// decodability and pixel count before anything is written, and the station's setting changes only
// when both copies are in place.
uint8_t CStationLogoEvent::copyPicFromWebServer(const std::string& path)
{
    if (path.empty() || !CFileHandler::FileExist(path)) {
        spdlog::error("qmd_logo read import file non-existent!, path:{}", path);
        return kImportFileMissing;
    }
    if (CFileHandler::GetFileSize(path) > kMaxImportFileSize) {
        spdlog::error("qmd_logo read import file EFuntionStatus_FileOverLong!, path:{}", path);
        return kImportTooLarge;
    }
    CSkiaPicture picture;
    if (!picture.loadImage(path)) {
        spdlog::error("qmd_logo import file is no picture, path:{}", path);
        // A file that cannot be decoded gets the same code as a missing one; only the log tells
        // them apart.
        return kImportFileMissing;
    }
    // Widened before multiplying: 70000 x 70000 is 4.9 billion, which would wrap in 32 bits and
    // could pass the limit.
    if (static_cast<uint64_t>(picture.GetWidth()) * picture.GetHeight() > kMaxImportPixels) {
        spdlog::error("qmd_logo import picture {} x {} too large, path:{}", picture.GetWidth(), picture.GetHeight(),
                      path);
        return kImportTooLarge;
    }
    CVideoSourceStation* station = stationOf(m_VideoSource);
    if (station == nullptr) {
        spdlog::error("tarvik pVideoSource == nullptr {}", path);
        return kImportCopyFailed;
    }
    const std::string paramDir = station->getStationParamDir(StationLogo_Picture);
    const std::string webDir = station->getWebStationParamDir(StationLogo_Picture);
    // Both folders get the same new name, with the extension of the imported file.
    const std::string name = COsdUniqueName::next() + CFileHandler::GetFileNameExtension(path);
    const std::string pathRk = paramDir + "/" + name;
    const std::string pathToWeb = webDir + "/" + name;
    // The copies go in beside the old files, which are removed only once both are in place: a
    // failed copy leaves the logo as it was.
    CFileHandler::CreatedFolder(paramDir);
    CFileHandler::CreatedFolder(webDir);
    CFileHandler::ChmodAllRWX(paramDir);
    CFileHandler::ChmodAllRWX(webDir);
    if (!CFileHandler::CopyFile(path, pathRk) || !CFileHandler::CopyFile(path, pathToWeb)) {
        spdlog::error("qmd_logo copy of {} into the logo folders failed", path);
        // Both targets are removed whichever copy failed, so no half of an import stays behind.
        CFileHandler::RemoveFile(pathRk);
        CFileHandler::RemoveFile(pathToWeb);
        return kImportCopyFailed;
    }
    tagSStationLogoPicInfo setting;
    // Starts from the stored setting so that fields not assigned below survive, among them isShow,
    // which decides whether the new picture is sent.
    station->GetStationLogoInfo(setting);
    setting.picFeature = {};
    setting.display = m_Import.display;
    setting.picOpacity = m_Import.opacity;
    setting.isDefault = m_Import.isDefault;
    setting.path = path;
    setting.fileName = std::filesystem::path(path).filename().string();
    setting.thumbnailPathToWeb = pathToWeb;
    // getPicBuff loads the picture from this path, so what goes to the FPGA is the copy, not the
    // imported file.
    setting.thumbnailPathRk = pathRk;
    if (m_Import.hasScale) {
        station->SetStationLogoScaleFactor(StationLogo_Picture, m_Import.scale);
    }
    station->SetStationLogoInfo(setting);
    // Cleaning up follows SetStationLogoInfo, so the stored setting never names a file that has
    // just been deleted.
    for (const std::string& dir : {paramDir, webDir}) {
        for (const std::string& file : CFileHandler::getAllFilesInFolderNoException(dir)) {
            // The listing may give absolute paths or bare names. Both are brought to a full path
            // first; a bare name would match neither new path, and the new file would be deleted.
            const std::string full = std::filesystem::path(file).is_absolute() ? file : dir + "/" + file;
            if (full != pathRk && full != pathToWeb) {
                CFileHandler::RemoveFile(full);
            }
        }
    }
    CFileHandler::ChmodAllRWX(webRoot());
    CFileHandler::SyncFile(pathRk);
    CFileHandler::SyncFile(pathToWeb);
    // runOperation looks at isShow in this copy after the import.
    m_StationLogoPicInfo = setting;
    const SBoard card{m_VideoSourceInfo.slot, static_cast<ESubBoardID>(m_VideoSourceInfo.boardType)};
    auto picture006 = std::make_shared<CUpload0006>("CUpload0006");
    auto picture02a = std::make_shared<CUpload002a>("CUpload002a");
    for (CDetectSubBoard* push :
         {static_cast<CDetectSubBoard*>(picture006.get()), static_cast<CDetectSubBoard*>(picture02a.get())}) {
        push->setCmdIDAndInterface(m_CmdId, m_Interface);
        push->setSubBoards({card});
    }
    // The host learns of the new setting before the pixels are sent; activeReportParam repeats it
    // once the operation is over.
    IDataToHost::pushSharedPtrToHost({picture006, picture02a}, UploadMethod_Active);
    return 0;
}

// ---- restoring

void CStationLogoEvent::restoreCard(uint16_t slot, ESubBoardID boardType, bool offWhenNeither)
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CInputBoardSimulator* card =
        device != nullptr ? device->getSubBoardSimulator<CInputBoardSimulator*>(slot, boardType, 1) : nullptr;
    if (card == nullptr) {
        return;
    }
    for (CInputPortSimulator* port : card->getPortSimulators<CInputPortSimulator*>()) {
        // Ports without a video source have no logo to restore.
        if (port == nullptr || port->getVideoSource() == nullptr) {
            continue;
        }
        // The event's own fields are rewritten for each port, because loading, framing and sending
        // all read the target from them. m_LogoType and logoType must change together, as the
        // sending code uses the first and the report the second.
        m_VideoSourceInfo.slot = card->GetSlot();
        m_VideoSourceInfo.boardType = static_cast<uint8_t>(card->GetBoardType());
        m_VideoSourceInfo.boardIdx = card->getBoardSetIdx();
        m_VideoSourceInfo.videoType = static_cast<uint8_t>(port->GetPortType());
        m_VideoSourceInfo.videoIdx = port->GetPortIdxToBoard();
        m_VideoSourceInfo.logoType = StationLogo_Text;
        m_LogoType = StationLogo_Text;
        m_SendPauseMs = 0;
        // Text is loaded first. If its setting cannot be read, initStationLogoData turns the text
        // switch off, so the check below lets the picture have its turn.
        const bool textLoaded = initStationLogoData(StationLogo_Text);
        CVideoSourceStation* station = stationOf(m_VideoSource);
        if (station == nullptr) {
            continue;
        }
        // Text takes precedence: once it is switched on, the picture of this source is not
        // considered.
        if (station->GetStationLogoSwitch(StationLogo_Text) != 0) {
            if (textLoaded) {
                drawAndSendToFpgaText();
            }
            continue;
        }
        m_LogoType = StationLogo_Picture;
        m_VideoSourceInfo.logoType = StationLogo_Picture;
        const bool pictureLoaded = initStationLogoData(StationLogo_Picture);
        if (pictureLoaded && m_StationLogoPicInfo.isShow != 0) {
            drawAndSendToFpgaPic();
            continue;
        }
        // With both logos off, only a caller that asks for it gets the parameters sent; powerOn
        // does, hot-plug does not.
        if (offWhenNeither && station->GetStationLogoSwitch(StationLogo_Picture) == 0) {
            sendParamToFpga();
        }
    }
}

void CStationLogoEvent::powerOn()
{
    CDeviceSimulatorHelper* helper = hub();
    // Read once before the work, so a step reported as running is also reported as finished even
    // if the device leaves the starting state meanwhile. Outside startup the logos are restored
    // without any step report.
    const bool starting = helper != nullptr && helper->getDevicesWorkStatus(DeviceWorkStatus_Starting);
    CDeviceBootManger* boot = helper != nullptr ? helper->getDeviceBootManger() : nullptr;
    if (starting && boot != nullptr) {
        boot->setDeviceStartupStepInfo(DeviceStartupStep_StationLogo, ReturnStatus_Running);
    }
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    if (device != nullptr) {
        for (CInputBoardSimulator* card : device->getSubBoardSimulators<CInputBoardSimulator*>(1)) {
            restoreCard(card->GetSlot(), card->GetBoardType(), true);
        }
    }
    if (starting && boot != nullptr) {
        boot->setDeviceStartupStepInfo(DeviceStartupStep_StationLogo, ReturnStatus_Success);
    }
}

// Restores only the board named in the constructor, and sends nothing for sources whose two logos
// are switched off.
void CStationLogoEvent::do_SubBoardHotPlug()
{
    restoreCard(m_VideoSourceInfo.slot, static_cast<ESubBoardID>(m_VideoSourceInfo.boardType), false);
}
