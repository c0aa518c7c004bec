#pragma once

#include "module/base/simulator/SBoardHotPlug.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"
#include "runtime/timer/CTimerThread.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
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
enum EFpgaParam : uint16_t;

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
    // The frames for `params` on the given boards, not sent.
    // STAND-IN: the dispatcher over the parameter kinds lands with its own
    // change; until then no kind has a builder and the list is empty.
    FrameList SetParamToFpga_ex(std::set<EFpgaParam>& params, const std::list<SBoard>& subBoards, bool bPowon);

    // A board's input video size changed.
    // STAND-IN: the hot-plug and signal-change handling lands with its own
    // change; until then the engine only subscribes.
    void onBoardVideoInfoChange(const SBoard& board);

    // Nothing to do for the events the engine creates.
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;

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

    CDeviceSimulatorHelper* m_hub;
    int m_timerId = 0;
    std::map<SBoard, Message::tagSBoardHotPlug::SChangeFlag> m_pendingBoards;
    std::mutex m_dispatchMutex;

    static std::mutex m_mutex;  // guards m_pendingBoards
    static std::mutex s_spiMutex;
    static std::atomic<uint16_t> s_boardInfoCounter;
    static std::atomic<IFpgaFrameOutput*> s_output;

    friend class CArmToFpgaFrameTestAccess;
};
