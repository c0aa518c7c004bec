#pragma once

#include "core/interface/SFrameWrapper.h"
#include "runtime/types/SIdentifierTypes.h"
#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorker.h"

#include <atomic>
#include <cstdint>

// A host's preset load, run on the worker pool so that the command returns at once: applies the
// preset to the screen, tells the hosts, starts the screen's fade with the new scene's FPGA
// parameters and waits for it.
//
// One load window for the whole process: creating an event opens it, the end of run closes it, and
// a window whose event never ran closes by itself after 5001 ms. While it is open the load commands
// drop further loads and the FPGA frame engine holds back the OSD frames of a display pass.
class CLoadPresetSceneEvent : public CBaseEvent {
public:
    static constexpr int64_t kWindowMs = 5001;
    // The wait after the fade start when the screen's fade is off.
    static constexpr uint32_t kNoFadeWaitMs = 150;

    CLoadPresetSceneEvent(SScreenGroupId screen, uint16_t presetId, uint16_t commandId, const tagSInterface& interface,
                          CEventCreator* creator);

    void run();

    static void setWorking(bool working);
    static bool isWorking();

    SScreenGroupId getScreen() const { return m_screen; }
    uint16_t getPresetId() const { return m_presetId; }

private:
    SScreenGroupId m_screen;
    uint16_t m_presetId;
    uint16_t m_commandId;
    tagSInterface m_interface;

    // When the last load event was created (wall-clock ms), 0 once the last load ended.
    static std::atomic<int64_t> m_workingCountMs;
};

// Worker of preset loads (type 9): runs a CLoadPresetSceneEvent on the pool thread.
class CLoadPresetSceneWorker : public CWorker {
public:
    CLoadPresetSceneWorker() : CWorker("CLoadPresetSceneWorker") {}

    // An event of another class is failed: only a CLoadPresetSceneEvent carries the work.
    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
};
