#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "module/base/simulator/SBoardChipTypes.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "module/toFpgaFrame/SOpFlashKey.h"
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
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

class CArmToFpgaPLLConfig;
class CArmToFpgaViedoExchange;
class CDeviceSimulatorHelper;
class COutputGroup;
class COutputSerialFrame;
class IFpgaFrameOutput;
struct SFrameWrapper;
enum EFrameChannelType : int32_t;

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
    // Queues the frames as one parallel composite frame, so that the cards
    // they address get them side by side; nothing for an empty list.
    static void sendParallelFrames(const FrameList& frames);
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

    // --- Hot plug and signal changes ---
    // An input signal changed: every screen showing a source whose size
    // changed while connected gets its layers again. `board` is only logged.
    void onBoardVideoInfoChange(const SBoard& board);
    // The HDR information of an input card's source changed: the screens whose
    // first layer shows it get their gamut conversion again.
    void onBoardHdrChange(const std::pair<unsigned short, ESubBoardID>& board);

    // --- Fade path ---
    // Sends `params` for the screens through the fade dispatcher; sleeps
    // 200 ms after sending when an output card was under load.
    void SetFadeParamToFpga(std::set<EFpgaParam>& params, std::vector<std::shared_ptr<COutputGroup>> outputGroups,
                            bool bPowon);
    // The fade dispatcher: the frames for `params` on the screens, closed by a
    // fade batch end between two pauses, or by the degraded endings when an
    // output card cannot hold the old and new inputs at once (`underLoad` is
    // then set). `params` is empty afterwards. Not sent.
    FrameList SetParamToFpgaFade_ex(std::set<EFpgaParam>& params, bool& underLoad,
                                    std::vector<std::shared_ptr<COutputGroup>> outputGroups, bool bPowon);
    // Puts `sleep` in place of the fade path's pause after an under-load send (null restores it).
    static void setFadeSleepForTesting(std::function<void(std::chrono::milliseconds)> sleep);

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

    // --- Layer and display frames, fades, scaler and Lanczos coefficients ---
    // The fade-setting frames (0x86) of a screen's output cards, each followed
    // by its copy to the back board; empty for an unknown screen. Not sent.
    static FrameList setFadeinFadeout(SScreenGroupId id);
    // The fade-cut frames (0x66/0x09) of every output card of the screens.
    static FrameList setFadeinFadeoutCut_ex(std::vector<std::shared_ptr<COutputGroup>> screens);
    // Sends the host's bytes to the FPGAs as one whole frame; more than 3456
    // bytes (the frame area of a request) are refused with a log.
    static void sendFpgaDebugCmd(unsigned char* bytes, unsigned short length);
    // Fills table[phase][tap] with the Lanczos weights of `a`, each row scaled
    // to 2^bits with the rounding error carried along the row.
    static void generate_lanczos_coefficients(int** table, int taps, int phases, int a, int bits);
    // The polyphase coefficient frames (0x19) of the output cards that belong to a screen.
    static FrameList setTagCoefficient_ex(const std::list<SBoard>& boards);
    static FrameList setTagCoefficient_ex(std::vector<std::shared_ptr<COutputGroup>> screens);
    // The scaler frames (0x1A): per card of a screen one frame per layer
    // record, or one empty frame; every frame of a call carries its counter.
    static FrameList setScalerParam_ex(const std::list<SBoard>& boards);
    static FrameList setScalerParam_ex(std::vector<std::shared_ptr<COutputGroup>> screens);
    // Sends the scaler frames of the screens at once inside a batch bracket; nothing without frames.
    static void setScalerParam(std::vector<std::shared_ptr<COutputGroup>> screens);
    // One empty scaler frame per output card, with or without a screen.
    static FrameList deleteScalerParam_ex(const std::list<SBoard>& boards);
    static void deleteScalerParam(const std::list<SBoard>& boards);
    // The product's video-exchange item (null when the product registers none).
    CArmToFpgaViedoExchange* getVideoExchange() const { return m_videoExchange.get(); }
    // Puts `exchange` in place of the product's item; returns the item it replaced.
    std::unique_ptr<CArmToFpgaViedoExchange> setVideoExchangeForTesting(
        std::unique_ptr<CArmToFpgaViedoExchange> exchange);
    // Each builder the layer and display sequences call is appended to `trace`
    // by name; null stops it.
    void setSequenceTraceForTesting(std::vector<std::string>* trace);
    // The display-related frames of a screen's real-time functions, per output card among the
    // keys (device order); none without a back board where the card frames are copied to it.
    // Test pattern (0x64) of the card's screen, or of the screen it left; then one copy to the back board.
    static FrameList setTestMode_ex(const std::list<SBoard>& boards);
    // Test colour (0x62) of the card's current screen.
    static FrameList setTestModeRgb_ex(const std::list<SBoard>& boards);
    // Output bit width (0x2C): a video output card's own colour depth, else its screen's.
    static FrameList setOGOutputBitWidth_ex(const std::list<SBoard>& boards);
    // Trimming and crosshair (0x61) on the card's part of the canvas, each followed by its back-board copies.
    static FrameList setTrimming_ex(const std::list<SBoard>& boards);
    // Camera-correction pattern (0x63) on the card's part of the canvas, each followed by back-board frames.
    static FrameList setCameraCorrect_ex(const std::list<SBoard>& boards);
    // Sends 256 empty filler frames to the back board's chip 1 as one serial frame.
    static void setInvalidFrame();
    // Sends the calibration-shield mask (0x57) at once to every chip of every available output
    // card. Mode bit 0: the first (at most 5) bytes of `data` are the mask; otherwise bit 0 of
    // data[0] makes those bytes all 0xFF or all 0.
    static void setCalibratShield(uint8_t mode, const uint8_t* data, int length);

    // --- Layouts of the net ports ---
    // The layout switch (0x8A/1) per chip of each output card that serves a screen: `flag` AND
    // the screen's layout enable.
    static FrameList enableLayout_ex(const std::list<SBoard>& boards, uint8_t flag);
    // The layout frames (0x8A/2) of one net port by its device-wide index, or with 0xFFFF of every
    // net port of the output cards among the keys (each to its chip and to chip 0). The layout is
    // `length` bytes of `data`, or with `storedLayout` each port's stored one. Data that does not
    // fit a frame (over 3428 bytes) is refused with a log.
    static FrameList setLayout_ex(const std::list<SBoard>& boards, SGlobalPort port, uint8_t flag, const uint8_t* data,
                                  uint16_t length, uint8_t storedLayout);
    // Per key: layouts switched off, the layout frames, layouts switched on; sent at once as one
    // serial frame by the plain twin.
    static void setLayoutConnectionData(const std::list<SBoard>& boards, SGlobalPort port, uint8_t flag,
                                        const uint8_t* data, uint16_t length, uint8_t storedLayout);
    // Does nothing: the layout switch goes through the dispatcher (ogLayoutConnectionEnable).
    static void EnableLayoutConnection(std::vector<std::shared_ptr<COutputGroup>> screens);

    // --- Input pictures: per input card of (slot, type), slot 0xFFFF every slot, type 0 every type ---
    // The plain twins send the frames at once as one serial frame.
    static void setBalance(uint16_t slot, ESubBoardID boardType, uint8_t ignored);
    static void setGrayRangeExtend(uint16_t slot, ESubBoardID boardType, uint8_t ignored);
    static void setVideoPictureAdjust(uint16_t slot, ESubBoardID boardType);
    static void setInputVideoBright(uint16_t slot, ESubBoardID boardType);
    // Sends the phase and position of VGA port `portIndex` of each selected VGA card at once; a
    // card without that port ends it with a log.
    static void setVgaPhaseAdjust(uint16_t slot, ESubBoardID boardType, uint8_t portIndex);
    // True while any screen measures its colour space (its inputs are then sent neutral).
    static bool deviceMeasuringColorSpace();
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
    // --- Output HDR, timing, gamut and brightness frames ---
    // (setOutputVideoHDR_ex, setGamutConversionCoefficient_ex, setNetportBright_ex
    // and setOutputVideoBright_ex over boards are declared with the dispatch's builders.)
    // The HDR frames of the output cards of each screen, screen by screen.
    static FrameList setOutputVideoHDR_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    // The output timing of the listed video output cards.
    static FrameList setOutputVideoTiming_ex(const std::list<SBoard>& boards);
    // The HDMI-transmitter settings of the listed video output cards that serve a screen.
    static FrameList setIT6615IOParam_ex(const std::list<SBoard>& boards);
    // Gamut frames for net-port screens, output HDR frames for video-port screens.
    static FrameList setGamutConversionCoefficient_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    static void setOutputVideoBright(uint16_t slot, ESubBoardID boardType, uint8_t ignored);
    // The net-port brightness of every card.
    static FrameList setNetportBright_ex();
    static void setNetportBright();
    // Sends each screen's automatic-brightness setting to its output cards.
    static void setOGAutoBright(std::vector<std::shared_ptr<COutputGroup>> outputGroups);
    // --- Input EDID, HDMI receiver, link modes, front light, PLL configuration, flash ---
    // The EDID frames (0x69) of input ports, then a 10 ms delay entry. Slot 0xFFFF: ports 0-5 of
    // every available input card of `boardType` (0: of every type); another slot: port `videoIdx`
    // (below 6) of the card of that slot and (non-zero) type. Announces each port on
    // "MSG_SetInputEDID_Notify".
    static FrameList setInputVideoEDID_ex(uint16_t slot, ESubBoardID boardType, uint16_t videoIdx);
    static void setInputVideoEDID(uint16_t slot, ESubBoardID boardType, uint16_t videoIdx);
    // Sends what the main board's HDMI receiver measured to the main board's FPGA over SPI.
    static void sendITE6805Config();
    // The link-mode frames (0x56) of a fibre output card or an HDBaseT input or output card.
    static FrameList setFiberOutputMode_ex(uint16_t slot, ESubBoardID boardType);
    // The link-mode frames, then the frames an HDBaseT output card needs after them, sent at once.
    void setFiberOutputMode(uint16_t slot, ESubBoardID boardType);
    // What an HDBaseT output card (0xA8) needs after a change of its work mode: output timing,
    // its clock chip's register table and fractions, IT6615 settings. Empty for other types.
    FrameList sendHdbtRelateFrames_ex(uint16_t slot, ESubBoardID boardType);
    // One front-light frame around the caller's command bytes; empty for a null pointer or more
    // than 3436 bytes.
    static FrameList sendFrontLightControlFrame(const uint8_t* data, int length);
    // The product's PLL configuration item; null when the product registers none.
    CArmToFpgaPLLConfig* getPllconfig() { return m_pllConfig.get(); }
    void setPllConfigForTesting(std::unique_ptr<CArmToFpgaPLLConfig> pll);
    // One step of a card firmware upgrade without the fast path (0x06), sent at once on `channel`
    // (6 SPI, 7 LAN, 15 I2C bus 7). A write takes 256 data bytes and a check 4: fewer are refused.
    static void sLowUpgrade(uint16_t slot, ESubBoardID boardType, EBoardChipType chipType, uint8_t chipIdx,
                            uint8_t subCmd, uint32_t value1, uint32_t value2, const std::vector<uint8_t>& data,
                            CframeIntervalMs interval, EFrameChannelType channel);
    // One flash operation frame (0x9E) from `key`, queued on the LAN link.
    static void OpFlashAllSpeed(uint16_t slot, ESubBoardID boardType, const SOpFlashKey& key);
    // The same from the key's fields; the interval is the hub's next pending flash interval.
    // `dataLength` bytes of `data` go out; a length beyond the bytes given is refused.
    static void A2FOpFlashAllSpeed(uint16_t slot, ESubBoardID boardType, uint8_t operation, uint8_t paramType,
                                   uint32_t value1, uint32_t value2, uint32_t value3, uint16_t dataLength,
                                   const std::vector<uint8_t>& data);

    // Each step the dispatcher takes is appended to `trace` by name (with the
    // card of a step per card as "<slot>/<board type>"); null stops it.
    void setStepTraceForTesting(std::vector<std::string>* trace);

protected:
    // The pending boards' timer; nothing starts it (kept for the hot-plug handling).
    void timerEvent(int id) override;

private:
    // Logs how long one SetParamToFpga took: at warn level from 100 ms.
    static void logDuration(const char* typeName, std::chrono::steady_clock::time_point start);
    // "board_hot_plug" payloads, on the delivery thread of that payload type.
    void onBoardHotPlug(Message::tagSBoardHotPlug& message);
    void handleBoardHotPlug(const Message::tagSBoardHotPlug& message);
    void startInputOrOutputCard(const SBoard& key, const Message::tagSBoardHotPlug::SChangeFlag& change,
                                const std::vector<std::shared_ptr<COutputGroup>>& screens);
    void previewRefresh();
    void echoRefresh();
    // The station-logo step of an input card's hot plug: the card's logos, inline.
    void runStationLogoHotPlug(const SBoard& key);
    // The audio step of a card's hot plug ("inputBoardHotPlug" or "audioOutBoardHotPlug"), inline.
    void runAudioHotPlug(const char* command, const SBoard& key);
    // The picture and text displays of the card's screens, sent again behind its background pictures.
    void initOsdEvents(const std::vector<std::shared_ptr<COutputGroup>>& screens);
    // Builds the request and frame of the board-information request carrying `counter`.
    static tagSA2FCmdDeal boardInfoRequest(uint16_t counter);
    // The output in use, held for as long as the returned object lives: a test's
    // output is not taken away while a sender on another thread is using it.
    class OutputInUse {
    public:
        explicit OutputInUse(IFpgaFrameOutput* testOutput, std::shared_lock<std::shared_mutex> lock);
        IFpgaFrameOutput* operator->() const { return m_output; }

    private:
        std::shared_lock<std::shared_mutex> m_lock;
        IFpgaFrameOutput* m_output;
    };
    static OutputInUse output();
    // sendSFrameWrapper for frames of `shortest` bytes or more (up to 3456).
    static void sendLanFrame(const tagSA2FCmdDeal& cmd, const std::string& text, std::size_t shortest);
    // The same for a frame a host wrote itself (the debug command): any length from 1 byte on.
    static void sendHostDebugFrame(const tagSA2FCmdDeal& cmd, const std::string& text);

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

public:
    // The background image parameters of these cards (the output-port commands send them to the
    // cards a screen leaves).
    static void sendBackGroundImageParam(const std::list<SBoard>& boards);

private:
    // Records a step of the dispatch while a trace is set (under the dispatch mutex).
    // Steps over cards name the card, the net-port backup its keys and the
    // display frames the kinds they get.
    void traceStep(const char* step);
    void traceStep(const char* step, uint16_t slot, ESubBoardID type);
    void traceStep(const char* step, const std::list<SBoard>& boards);
    void traceStep(const char* step, const std::set<EFpgaParam>& params);

    // Layer and display sequences: operations of other subsystems they call
    // (CArmToFpgaFrameEmptySteps.cpp: none does anything yet).
    FrameList setPLLConfigGroup_ex(const std::list<SBoard>& boards, bool bPowon);
    static FrameList setOsdParam_ex(const std::list<SBoard>& boards);
    static FrameList backgroundImageParam_ex(const std::list<SBoard>& boards, int variant);
    static bool isPresetSceneLoadWorking();
    static FrameList setDualMachineHotStandby(std::vector<std::shared_ptr<COutputGroup>> screens);
    static FrameList setIpcLayerInfos_ex(uint16_t slot, uint8_t boardType, uint8_t chip);
    void traceSequence(std::string step);

    CDeviceSimulatorHelper* m_hub;
    int m_timerId = 0;
    std::map<SBoard, Message::tagSBoardHotPlug::SChangeFlag> m_pendingBoards;
    // Serialises dispatches, so that what one sends at once and the list it
    // returns are not interleaved with another's. Not recursive: nothing
    // called under it may dispatch again.
    std::mutex m_dispatchMutex;
    std::vector<std::string>* m_stepTrace = nullptr;      // guarded by m_dispatchMutex
    std::vector<std::string>* m_sequenceTrace = nullptr;  // guarded by m_dispatchMutex
    std::unique_ptr<CArmToFpgaViedoExchange> m_videoExchange;
    std::unique_ptr<CArmToFpgaPLLConfig> m_pllConfig;

    static std::mutex m_mutex;  // guards m_pendingBoards
    static std::mutex s_spiMutex;
    static std::atomic<uint16_t> s_boardInfoCounter;
    static std::atomic<IFpgaFrameOutput*> s_output;
    static std::shared_mutex s_outputMutex;  // held shared while an output is in use

    friend class CArmToFpgaFrameTestAccess;
};
