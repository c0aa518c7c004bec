#pragma once

#include "module/base/simulator/SBoardHotPlug.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"
#include "runtime/timer/CTimerThread.h"
#include "runtime/types/SIdentifierTypes.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CDeviceSimulatorHelper;
class COutputGroup;
class COutputSerialFrame;
class IFpgaFrameOutput;
struct SFrameWrapper;

// What a batch of frames changes; the FPGA reads the low 8 bits. Value 1 is
// not used.
enum EBatchParamType : uint32_t {
    BatchParamType_Normal = 0,
    BatchParamType_Fade = 2,
    BatchParamType_Osd = 3,
    BatchParamType_StationLogo = 4,
};

// Slot of a board as the fan frames name it.
enum tagESubBoardSlot : uint16_t {
    SubBoardSlot_Back = 0x00F1,
    SubBoardSlot_Fan1 = 8192,
    SubBoardSlot_Fan2 = 8193,
};

// Base of the engine; holds nothing.
class CArmToFpgaBaseFrame {
public:
    virtual ~CArmToFpgaBaseFrame() = default;
};

// The FPGA frame engine: the one object through which parameter changes
// become FPGA frames. The device hub creates it at start-up and owns it.
//
// The static send operations turn one builder request (tagSA2FCmdDeal) into
// one frame wrapper: on the raw link (behind the 32-byte link header, queued
// for the paced output thread, or at once for the board-information request
// and the fan frames), on SPI, or built and handed back to be sent later as
// part of one composite frame.
class CArmToFpgaFrame : public CArmToFpgaBaseFrame, public CTimerThread, public CEventCreator {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;

    static constexpr std::size_t kRawHeaderSize = 32;
    // A raw-link frame carries at least this many frame bytes (zero-padded).
    static constexpr std::size_t kMinRawFrame = 32;
    static constexpr uint8_t kCommandBoardInfo = 0x09;
    static constexpr uint8_t kCommandFan = 0x20;
    static constexpr uint16_t kBoardInfoSlot = 0x00F1;
    static constexpr int kTickMs = 200;

    // `name` is not kept.
    CArmToFpgaFrame(CDeviceSimulatorHelper* hub, std::string name);
    ~CArmToFpgaFrame() override;
    CArmToFpgaFrame(const CArmToFpgaFrame&) = delete;
    CArmToFpgaFrame& operator=(const CArmToFpgaFrame&) = delete;

    // --- Send operations (any thread) ---
    // The raw-link wrapper of `cmd`, not sent. A frame of 32 bytes or less
    // announces the 16 body bytes its padding gives it. Null (with a log) for
    // a frame length under 16 or over 3456.
    static std::shared_ptr<SFrameWrapper> sendSFrameWrapper_ex(const tagSA2FCmdDeal& cmd, const std::string& text);
    // Builds the raw-link wrapper, logs it and sends it: at once for the
    // board-information request (0x09) and the fan frames (0x20), queued for
    // the paced output thread otherwise.
    static void sendSFrameWrapper(const tagSA2FCmdDeal& cmd, const std::string& text);
    // The frame alone (no link header, no padding) to the SPI output thread.
    static void sendSFrameWrapperSPI(const tagSA2FCmdDeal& cmd, const std::string& text);
    // Nothing for an empty list, a plain queued frame for one, and one serial
    // composite frame (type 0) holding them in order for more. Null entries
    // (refused requests) are left out.
    static void sendNormalComposistSerialFrames(const FrameList& frames);
    // Queues one composite frame; dropped when there is no data manager.
    static void sendOutputFrame(const std::shared_ptr<COutputSerialFrame>& frame);
    // Moves the frames that address `board` (slot and board type) out of
    // `frames` into the result; both keep their order.
    static FrameList fiterSFrameWrapperList(FrameList& frames, const SBoard& board);
    // "CArmToFpgaFrame/<text> " at debug level.
    static void log(const std::string& text);

    // Puts `output` in place of the program's links (null restores them).
    static void setFrameOutputForTesting(IFpgaFrameOutput* output);

    // --- Entry points ---
    // Sends one board-information request at once; the argument is unused.
    static void detectAllBoardInfo(unsigned char reserved);
    // The counter the next board-information request carries.
    static uint16_t getBoardInfoCounter() { return s_boardInfoCounter.load(); }
    static void setBoardInfoCounterForTesting(uint16_t value) { s_boardInfoCounter = value; }

    // Sends the parameters `params` for the given screens (their cards); no result.
    void SetParamToFpga(std::set<EFpgaParam>& params, std::vector<std::shared_ptr<COutputGroup>> outputGroups,
                        bool bPowon);
    // The frames for `params` on the given screens' cards, not sent.
    FrameList SetParamToFpga_ex(std::set<EFpgaParam>& params, std::vector<std::shared_ptr<COutputGroup>> outputGroups,
                                bool bPowon);
    // Sends the parameters `params` to the given boards; no result.
    void SetParamToFpga(std::set<EFpgaParam>& params, const std::list<SBoard>& subBoards, bool bPowon);
    // The dispatcher: the frames for `params` on the given boards, in the
    // order the cards expect them, not sent; what other subsystems send
    // themselves (preview, background pictures) leaves at once. May add
    // outputVideoTiming first (a video output card's EDID changed); `params`
    // is empty afterwards. `bPowon`: the power-on path (also after a factory
    // restore and a parameter-backup load).
    FrameList SetParamToFpga_ex(std::set<EFpgaParam>& params, const std::list<SBoard>& subBoards, bool bPowon);

    // --- Power-on sequence and batch brackets ---
    // Blanks every screen and switches every output port off, then sends the
    // whole power-on parameter set; blocks the calling thread about 2 s.
    void paramInitStartPowerOn(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    // Restores the screens' stored enable state and the ports' stored disable flags.
    static void paramInitEndPowerOn(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    // Batch-start (0x48) frames for the screens of the given output boards;
    // empty without a back board.
    static FrameList setBatchStart_ex(const std::list<SBoard>& boards, EBatchParamType type);
    static FrameList setBatchStart_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups, EBatchParamType type);
    // Batch-end (0x49) frames; a screen whose fade runs gets none unless the
    // type is the fade's own.
    static FrameList setBatchEnd_ex(const std::list<SBoard>& boards, EBatchParamType type);
    static FrameList setBatchEnd_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups, EBatchParamType type);
    // One entry without bytes that makes the output thread wait `ms`.
    static FrameList setDelayFrame_ex_Ms(CframeIntervalMs ms);
    // Sends the link-mode frames of a fibre or HDBaseT card at once.
    // STAND-IN: the link-mode frames land with the card frames of their own
    // change; until then nothing is sent.
    static void setFiberOutputMode(uint16_t slot, ESubBoardID boardType);
    // Puts `sleep` in place of the power-on pauses (null restores the real sleep).
    static void setPowerOnSleepForTesting(std::function<void(std::chrono::milliseconds)> sleep);

    // --- Screen enable, freeze, output-port disable ---
    static void enableScreen(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    static FrameList enableScreen_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    static FrameList enableScreen_ex(const std::list<SBoard>& boards);
    static void enableScreenDirectly(std::vector<std::shared_ptr<COutputGroup>> outputGroups, bool enable);
    static FrameList enableScreenDirectly_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups, bool enable);
    static FrameList enableScreenDirectly_ex(const std::list<SBoard>& boards, bool enable);
    static FrameList setFreezeScreen_ex(const std::list<SBoard>& boards, bool freeze);
    static void setDisableOutputPort();
    static FrameList setDisableOutputPort_ex();
    static FrameList setDisableOutputPort_ex(const std::list<SBoard>& boards);
    static FrameList disableNetport_ex(uint8_t disable);
    static FrameList disableNetport_ex(const std::list<SBoard>& boards, uint8_t disable);
    static FrameList disableNetport_ex(uint16_t slot, ESubBoardID boardType, uint8_t disable);

    // --- Net-port backup ---
    static void setNetportBackup();
    static FrameList setNetportBackup_ex();
    static FrameList setNetportBackup_ex(const std::list<SBoard>& boards);

    // --- Input video ---
    static FrameList setInputVideo_ex(const std::list<SBoard>& boards);
    static FrameList setInputVideo_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    static FrameList deleteInputVideo_ex(const std::list<SBoard>& boards);
    static void deleteInputVideo(const std::list<SBoard>& boards);
    // The colour-depth frame (0x2C) of port `portIndex` of the available input card at
    // (slot, boardType); none without such a port. A2FSetInputBitWidth sends it at once.
    static FrameList setInputBitWidth_ex(uint16_t slot, ESubBoardID boardType, uint8_t portIndex);
    static void A2FSetInputBitWidth(uint16_t slot, ESubBoardID boardType, uint8_t portIndex);

    // --- Fans ---
    static void detectFanCtrlBoardInfo();
    static void SendFanCtrlInfo(tagESubBoardSlot slot);
    static void SendFanHeartBeatInfo(tagESubBoardSlot slot);
    static void SendBP_EXTFanCtrlInfo(std::vector<uint8_t> bytes);
    // While set, the one-second tick asks neither the fan boards nor the main board's ARM chips.
    static std::atomic<bool> m_PauseDetectBoards;

    // A board's input video size changed.
    // STAND-IN: the hot-plug and signal-change handling lands with its own
    // change; until then the engine only subscribes.
    void onBoardVideoInfoChange(const SBoard& board);

    // Nothing to do for the events the engine creates.
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;

    // --- The fixed parameter sets; each call returns a new set ---
    // What a freshly plugged input card needs.
    static std::set<EFpgaParam> getInputBoardPowerOnParamFlag();
    // The input-card set and everything of the screens and outputs.
    static std::set<EFpgaParam> getPowerOnParamFlag();
    static std::set<EFpgaParam> getParamFlagToFpgaWhenLoadPresetScene();
    static std::set<EFpgaParam> getParamFlagToFpgaWhenResetFactory();

    // --- Builders of the dispatch that land with their own changes ---
    // (CArmToFpgaFrameEmptySteps.cpp: each builds nothing yet.)
    FrameList setPLLConfig_ex_vora_5345_03_default();
    static FrameList setInputVideoEDID_ex(uint16_t slot, ESubBoardID boardType, uint8_t port);
    FrameList sendLayer_ex(const std::set<EFpgaParam>& params, const std::list<SBoard>& boards);
    FrameList sendDisplayRelateFrames_ex(const std::set<EFpgaParam>& params, const std::list<SBoard>& boards,
                                         bool bPowon);
    static FrameList setIpBoardNetwork_ex(uint16_t slot, ESubBoardID boardType, uint8_t port);
    static FrameList setBalance_ex(uint16_t slot, ESubBoardID boardType, uint8_t ignored);
    static FrameList setVideoPictureAdjust_ex(uint16_t slot, ESubBoardID boardType);
    static FrameList setGamutConversionCoefficient_ex(const std::list<SBoard>& boards);
    static FrameList setOutputVideoHDR_ex(const std::list<SBoard>& boards);
    static FrameList setInputVideoBright_ex(uint16_t slot, ESubBoardID boardType);
    static FrameList setNetportBright_ex(const std::list<SBoard>& boards);
    static FrameList setOutputVideoBright_ex(uint16_t slot, ESubBoardID boardType, uint8_t ignored);
    static FrameList setLayoutConnectionData_ex(const std::list<SBoard>& boards, SGlobalPort port, uint8_t flag,
                                                const uint8_t* data, uint16_t length, uint8_t storedLayout);
    static FrameList EnableLayoutConnection_ex(const std::list<SBoard>& boards);
    static FrameList setGrayRangeExtend_ex(uint16_t slot, ESubBoardID boardType, uint8_t ignored);
    static FrameList enable3D_ex(const std::list<SBoard>& boards);
    static FrameList setFreqMultParam_ex(const std::list<SBoard>& boards);
    static FrameList setOutputPortArea_ex(const std::list<SBoard>& boards);
    static FrameList setFreqMultArea_ex(const std::list<SBoard>& boards, uint8_t index);
    static FrameList set3DParam_ex(const std::list<SBoard>& boards);
    static FrameList setEchoParam_ex();
    static FrameList setFadeinFadeout(const std::list<SBoard>& boards);

    // --- Output areas, background and board grouping, vsync, frequency multiplication, 3D ---
    // (the dispatcher's own steps of these are declared above: setOutputPortArea_ex,
    // setFreqMultArea_ex, setFreqMultParam_ex, enable3D_ex, set3DParam_ex)
    // Zero areas to the net-port and fibre cards, sent at once inside a batch bracket; nothing
    // without such a card.
    static void deleteOutputPortArea_ex(const std::list<SBoard>& boards);
    static FrameList setOutputVideoArea_ex(const std::list<SBoard>& boards);
    // Zero areas to the video output cards, sent at once.
    static void deleteOutputVideoArea(const std::list<SBoard>& boards);
    // The area type a port of this kind and speed gives its card's area frame.
    static uint8_t tranOutputPortAreaPortType(uint8_t portType, uint8_t portSpeed);
    static FrameList setBackground_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    static FrameList setBackground_ex(const std::list<SBoard>& boards);
    // Every available output card's screen binding.
    static FrameList setSubBoardInfoGrouping_ex();
    static FrameList setSubBoardInfoGrouping_ex(const std::list<SBoard>& boards);
    static FrameList setSubBoardInfoGrouping_ex(const std::vector<std::shared_ptr<COutputGroup>>& outputGroups);
    // Unbinds the cards from their screens at once; nothing without a back board.
    static void clearSubBoardBindGroup(const std::list<SBoard>& boards);
    static FrameList setVsync_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    static FrameList setVsync_ex(const std::list<SBoard>& boards);
    // Clears the error counters of the card at `slot` (0xFFFF: every card of the type; type 0:
    // of every type) at once.
    static void resetErrCode(uint16_t slot, ESubBoardID boardType, SAllChipIdx chip);
    // The screens' cards' frames only (none to the back board).
    static FrameList setFreqMultParam_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    // `index` 11 to 254 builds nothing.
    static FrameList setFreqMultArea_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups, uint8_t index);
    static FrameList setVirtualPixel_ex(const std::list<SBoard>& boards);

    // Each step the dispatcher takes is appended to `trace` by name (with the
    // card of a step per card as "<slot>/<board type>"); null stops it.
    void setStepTraceForTesting(std::vector<std::string>* trace);

protected:
    // The pending boards' timer; nothing starts it (kept for the hot-plug handling).
    void timerEvent(int id) override;

private:
    // Logs how long one SetParamToFpga took: at warn level from 100 ms.
    static void logDuration(const char* typeName, std::chrono::steady_clock::time_point start);
    // "board_hot_plug" payloads.
    // STAND-IN: see onBoardVideoInfoChange.
    void onBoardHotPlug(Message::tagSBoardHotPlug& message);
    // Builds the request and frame of the board-information request carrying `counter`.
    static tagSA2FCmdDeal boardInfoRequest(uint16_t counter);
    static IFpgaFrameOutput& output();

    // Operations of other subsystems the dispatcher runs; they compute, or
    // send at once (CArmToFpgaFrameEmptySteps.cpp: none does anything yet).
    static void calculate3DParam(COutputGroup& screen);
    static void setEchoSample(const std::vector<std::shared_ptr<COutputGroup>>& screens);
    static void setPreviewSample();
    static FrameList setPreviewEchoMode();
    static void sendPreviewLayout();
    static void sendEchoLayout(bool updateDisplays);
    static void sendDisplayMode(uint8_t port);
    static void sendEchoName();
    static void sendBackGroundImageParamAndData(const std::list<SBoard>& boards);
    static void sendBackGroundImageParam(const std::list<SBoard>& boards);

    // Records a step of the dispatch while a trace is set (under the dispatch mutex).
    // Steps over cards name the card, the net-port backup its keys and the
    // display frames the kinds they get.
    void traceStep(const char* step);
    void traceStep(const char* step, uint16_t slot, ESubBoardID type);
    void traceStep(const char* step, const std::list<SBoard>& boards);
    void traceStep(const char* step, const std::set<EFpgaParam>& params);

    CDeviceSimulatorHelper* m_hub;
    int m_timerId = 0;
    std::map<SBoard, Message::tagSBoardHotPlug::SChangeFlag> m_pendingBoards;
    // Serialises dispatches, so that what one sends at once and the list it
    // returns are not interleaved with another's. Not recursive: nothing
    // called under it may dispatch again.
    std::mutex m_dispatchMutex;
    std::vector<std::string>* m_stepTrace = nullptr;  // guarded by m_dispatchMutex

    static std::mutex m_mutex;  // guards m_pendingBoards
    static std::mutex s_spiMutex;
    static std::atomic<uint16_t> s_boardInfoCounter;
    static std::atomic<IFpgaFrameOutput*> s_output;

    friend class CArmToFpgaFrameTestAccess;
};
