#pragma once

#include "core/interface/ESubBoardID.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

class CBasicData;
class CVideoSource;
class CVideoSourceStation;

// The operation a station-logo event performs.
enum EStationLogoOp : uint32_t {
    updateText = 1,
    redrawText = 2,
    setTextParam = 3,
    updatePic = 4,
    setPicParam = 5,
    openText = 6,
    closeText = 7,
    openPic = 8,
    closePic = 9,
    importPic = 10,
    boardHotPlug = 11,
    devicePowerOn = 12,
};

// One piece of station-logo work, run by CStationLogoWorker on the pool (a card's hot plug runs it
// inline): render the text logo or load the picture logo of a source, send it to the input card
// between hide and show parameter frames, wait until it is out, report progress, save the card and
// push the logo answers; or import a picture into the logo folders; or send every logo of a card
// or of the device again.
//
// A source is marked running (status 1) while its work runs; a command takes the mark before it
// queues its event (CVideoSourceStation::TryStartStationLogoWork), any other per-source event
// takes it when the source is idle or waits behind the operation holding it (admit), and only the
// event holding it frees it, when its work ends, handing it to the next waiting event.
class CStationLogoEvent : public CBaseEvent {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    using Sleep = CSleepSeam::Sleep;
    using WaitFrameSent = std::function<void(uint64_t frameKey, int stepMs, int maxChecks)>;

    static constexpr int64_t kMaxImportFileSize = 1048576;
    static constexpr uint64_t kMaxImportPixels = 262144;
    static constexpr int kDataWaitStepMs = 300;
    static constexpr int kDataWaitChecks = 200;
    static constexpr int kParamWaitStepMs = 30;
    static constexpr int kParamWaitChecks = 20;
    static constexpr uint16_t kImportSteps = 10;
    // Import statuses of 0x0078: the file missing or unreadable, too large, the copy failed (the
    // general failure 258, whose low byte the one-byte field carries).
    static constexpr uint8_t kImportFileMissing = 52;
    static constexpr uint8_t kImportTooLarge = 53;
    static constexpr uint8_t kImportCopyFailed = 258 & 0xFF;

    // Device-wide (devicePowerOn).
    CStationLogoEvent(EStationLogoOp op, uint16_t cmdId, const tagSInterface& from, CEventCreator* creator);
    // One card (boardHotPlug).
    CStationLogoEvent(EStationLogoOp op, uint16_t slot, ESubBoardID boardType, uint16_t cmdId,
                      const tagSInterface& from, CEventCreator* creator);
    // One source; loads the source's setting of the key's logo type at once.
    CStationLogoEvent(EStationLogoOp op, tagSStationLogoVideoSourceInfo source, uint16_t cmdId,
                      const tagSInterface& from, CEventCreator* creator);
    ~CStationLogoEvent() override;

    void prevRun();
    void run();
    void afterRun();

    bool initStationLogoData(EStationLogoType type);
    void activeReportParam();
    void powerOn();
    bool importStationLogoPic();
    void drawAndSendToFpgaPic();
    void drawAndSendToFpgaText();
    void drawThumbnail();
    void copyThumbnailToWebServer();
    // The import status of the copy: 0 done, else kImportFileMissing, kImportTooLarge or
    // kImportCopyFailed.
    uint8_t copyPicFromWebServer(const std::string& path);
    void getPicBuff(std::unique_ptr<uint8_t[]>& buffer, int64_t& length);
    void sendParamToFpga();
    void sendToFpga(const uint8_t* data, uint32_t length, EStationLogoType type);
    FrameList framing(const uint8_t* data, uint32_t length, EStationLogoType type);
    void setImportStatus(CBasicData* basic, uint16_t steps);
    void updateProgress(int steps);
    void activeUpdateProgress(EDeviceWorkStatus status, float percent);
    static void printTimestamp();
    void do_SubBoardHotPlug();

    EStationLogoOp getOp() const { return m_Op; }
    const tagSStationLogoVideoSourceInfo& getSource() const { return m_VideoSourceInfo; }
    bool isInitOk() const { return m_InitOk; }
    uint32_t getSendPauseMs() const { return m_SendPauseMs; }
    // The command that queued this event took the source's running mark for it.
    void setHoldsRunningMark(bool held) { m_HoldsMark = held; }
    bool holdsRunningMark() const { return m_HoldsMark; }
    // Before the event runs: takes its source's running mark, or, when another operation holds
    // it, puts the event behind that one (false: not to run now). The holder's end hands the mark
    // on and queues the next waiting event.
    static bool admit(const std::shared_ptr<CStationLogoEvent>& event);
    // Frees a source's running mark, or hands it to the first event waiting for it.
    static void releaseSourceMark(CVideoSourceStation* station);

    // What a picture import sets once its file is copied and decoded: nothing of it reaches the
    // source's settings before.
    struct SImportRequest {
        std::string path;
        tagSStationLogoDisplay display;
        uint8_t opacity = 0;
        uint8_t isDefault = 1;
        bool hasScale = false;
        COMMON::tagSStationLogoScaleFactor scale;
    };
    void setImportRequest(SImportRequest request) { m_Import = std::move(request); }
    const SImportRequest& getImportRequest() const { return m_Import; }
    uint8_t getImportResult() const { return m_ImportResult; }

    // A new picture-file name for a text logo: "text_" + a unique code + ".png".
    static std::string generateTextFileName();

    using Queue = std::function<bool(const std::shared_ptr<CStationLogoEvent>&, EEventRunMode)>;
    // Hands the event to the worker manager; false, with the event's running mark given back,
    // when it could not.
    static bool queue(const std::shared_ptr<CStationLogoEvent>& event, EEventRunMode mode);
    // Put in place of the worker manager for queue (an empty function restores it).
    static void setQueueForTesting(Queue queue);

    // Put in place of the sleeps (progress seconds, pauses) and of the wait on the FPGA LAN
    // output; empty functions restore them.
    static void setSleepForTesting(Sleep sleep);
    static void setWaitFrameSentForTesting(WaitFrameSent wait);

private:
    CStationLogoEvent(EStationLogoOp op, uint16_t cmdId, const tagSInterface& from, CEventCreator* creator, int);
    void sleepMs(uint32_t ms);
    // The logos of every source of one card, as start-up and hot plug send them again.
    void restoreCard(uint16_t slot, ESubBoardID boardType, bool offWhenNeither);
    void runOperation();
    void releaseMark();

    std::atomic<bool> m_CopyDone{false};
    std::atomic<bool> m_ImportDone{false};
    std::atomic<bool> m_WorkDone{false};
    uint16_t m_CmdId = 0;
    tagSInterface m_Interface{};
    EStationLogoType m_LogoType = StationLogo_Text;
    tagSStationLogoTextInfo m_StationLogoTextInfo;
    tagSStationLogoTextInfo m_SameColorTextInfo;
    tagSStationLogoPicInfo m_StationLogoPicInfo;
    EStationLogoOp m_Op;
    EDeviceWorkStatus m_WorkStatus;
    tagSStationLogoVideoSourceInfo m_VideoSourceInfo{};
    CVideoSource* m_VideoSource = nullptr;
    bool m_InitOk = false;
    uint32_t m_SendPauseMs = 0;
    std::atomic<bool> m_HoldsMark{false};
    // Ran after waiting for another operation of its source.
    bool m_Waited = false;
    uint8_t m_ImportResult = 0;
    SImportRequest m_Import;
};
