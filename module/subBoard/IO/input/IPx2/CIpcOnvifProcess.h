#pragma once

#include "module/progress/CProcessBase.h"
#include "runtime/thread/CSleepSeam.h"

#include <cstdint>
#include <list>
#include <memory>

class CInputBoardIPx2Simulator;

// The long operations that follow the IP cards' camera work: the ONVIF search (work status 13),
// the verification of cameras a host wants to add (14) and the progress of a batch add (30). The
// command that starts one has already taken its work status (one test-and-set, so two of a kind
// never run side by side); the operation gives it back when it ends. Each keeps the work-status
// record of its kind and pushes 0x008a after every change. Elapsed time is counted in rounds of
// a fixed sleep, so the tests put their own sleep in place and run the rounds at once.
class CIpcOnvifProcess : public CProcessBase {
public:
    using Cards = std::list<CInputBoardIPx2Simulator*>;
    static constexpr uint16_t kRunning = 0x00FF;
    static constexpr uint16_t kFullProgress = 10000;

    CIpcOnvifProcess(EDeviceWorkStatus kind, uint16_t commandId, const tagSInterface& interface,
                     CEventCreator* creator);

    // Put in place of the round sleep of every camera operation (an empty function restores it).
    static void setSleepForTesting(CSleepSeam::Sleep sleep);
    // Queues an operation on the worker pool; a test may take it instead (an empty function
    // restores the pool).
    static void start(const std::shared_ptr<CProcessBase>& operation);
    using Starter = std::function<void(const std::shared_ptr<CProcessBase>&)>;
    static void setStarterForTesting(Starter starter);

    // elapsed / total x 10000, cut to an integer; 10000 for a total of 0.
    static uint16_t progressOf(uint32_t elapsed, uint32_t total);

protected:
    static void sleepRound(uint32_t ms);
    // Stores the work-status record of the operation's kind and pushes it (0x008a).
    void report(uint16_t state, uint16_t progress);
    // The end: record (0, 10000), the work status given back, 0x008a pushed.
    void finish();
    // Whether the card is still an available IP card of the device.
    static bool present(CInputBoardIPx2Simulator* card);

    EDeviceWorkStatus m_kind;
};

class CSearchOnvif : public CIpcOnvifProcess {
public:
    static constexpr uint32_t kTotalMs = 60000;
    static constexpr uint32_t kRoundMs = 300;
    static constexpr uint32_t kFirstRequestMs = 6001;

    CSearchOnvif(const Cards& cards, uint16_t commandId, const tagSInterface& interface, CEventCreator* creator);
    ~CSearchOnvif() override;

    void updateProcessInfo() override;

private:
    Cards m_cards;
    uint32_t m_totalTime = kTotalMs;
    uint32_t m_elapsedTime = 0;
};

class CVerifyOnvif : public CIpcOnvifProcess {
public:
    static constexpr uint32_t kRoundMs = 100;
    static constexpr uint32_t kCamerasPerStep = 8;
    static constexpr uint32_t kStepMs = 10000;
    static constexpr uint32_t kThresholdStepMs = 5000;

    CVerifyOnvif(uint32_t count, const Cards& cards, uint16_t commandId, const tagSInterface& interface,
                 CEventCreator* creator);
    ~CVerifyOnvif() override;

    void updateProcessInfo() override;
    uint32_t getTotalTime() const { return m_totalTime; }
    uint32_t getThreshold() const { return m_threshold; }

private:
    Cards m_cards;
    uint32_t m_totalTime = 0;
    uint32_t m_threshold = 0;
    uint32_t m_elapsedTime = 0;
};

class CBatchAddIpc : public CIpcOnvifProcess {
public:
    static constexpr uint32_t kRoundMs = 500;
    static constexpr uint32_t kMsPerCamera = 50;
    static constexpr uint16_t kMostWithoutProgress = 9;

    CBatchAddIpc(uint16_t count, uint16_t commandId, const tagSInterface& interface);

    void updateProcessInfo() override;

private:
    uint16_t m_count;
    uint32_t m_totalTime;
    uint32_t m_elapsedTime = 0;
};
