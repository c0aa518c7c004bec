/*
 * Carries a queued preset load from start to end. The worker picks the event by its type, checks
 * its class and calls run, which finds the screen, applies the preset, pushes the result to the
 * hosts, publishes the fade start, waits and, if a camera layer is shown, asks the IP cards for
 * their status. The preset is applied first because each later step is about the new scene. What
 * ties the events together is one process-wide time stamp: the constructor sets it, and the early
 * return, the exception handler and the normal end of run clear it.
 */
#include "module/og/presetScenes/CLoadPresetSceneEvent.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/presetScenes/CUploadPresetScene.h"
#include "module/og/presetScenes/PresetClock.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "runtime/message/SGroupFadeStart.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/worker/CWorkerFactory.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>

namespace {
const CWorkerFactory::Register<CLoadPresetSceneWorker> registerLoadPresetSceneWorker("CLoadPresetSceneWorker");
constexpr uint8_t kIpCameraSource = 1;
}  // namespace

std::atomic<int64_t> CLoadPresetSceneEvent::m_workingCountMs{0};

CLoadPresetSceneEvent::CLoadPresetSceneEvent(SScreenGroupId screen, uint16_t presetId, uint16_t commandId,
                                             const tagSInterface& interface, CEventCreator* creator)
    : CBaseEvent(EVENT_TYPE_LOAD_PRESET_SCENE, creator),
      m_screen(screen),
      m_presetId(presetId),
      m_commandId(commandId),
      m_interface(interface)
{
    // The window opens at creation, not in run, so time spent in the queue counts: an event that
    // waits 2000 ms has 3001 ms of the window left when it starts.
    setWorking(true);
}

void CLoadPresetSceneEvent::setWorking(bool working)
{
    // Zero serves as "closed": the clock minus zero is far above kWindowMs, so isWorking needs no
    // separate flag.
    const int64_t value = working ? presetclock::nowMs() : 0;
    m_workingCountMs.store(value);
    spdlog::info("CLoadPresetSceneEvent::{}, {}, murvo, m_workingCountMs={}", "setWorking", __LINE__, value);
}

bool CLoadPresetSceneEvent::isWorking()
{
    // For a stamp of 1000000 the window is open at 1005000 (5000 < 5001) and closed at 1005001.
    return presetclock::nowMs() - m_workingCountMs.load() < kWindowMs;
}

void CLoadPresetSceneEvent::run()
{
    spdlog::info("load preset start");
    COutputGroupManger* manager = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    // The shared pointer keeps the screen alive through the waits below, even if the manager lets
    // go of it meanwhile.
    const std::shared_ptr<COutputGroup> screen = manager != nullptr ? manager->getOutputGroup(m_screen) : nullptr;
    if (screen == nullptr) {
        spdlog::error("can't find output group = {}", m_screen.getValue());
        setWorking(false);
        return;
    }
    try {
        screen->getPreset()->loadPresetScene(m_presetId, LoadPresetMethod_Host);
        COutputGroupFade* fade = screen->getFade();
        // Read once, before the fade is published, so that the choice of wait below does not
        // change halfway.
        const bool fadeOn = fade != nullptr && fade->GetFadeinFadeoutEnable() != 0;

        auto push = std::make_shared<CUploadOgPresetLoad>("CUploadOgPresetLoad");
        push->setCmdIDAndInterface(m_commandId, m_interface);
        push->m_outputGroups = {screen};
        IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);

        SelfMessager::publish("MSG_Fade_Startup", Msg::SGroupFadeStart{m_screen});
        if (fadeOn) {
            // With the fade on and a time of 0 there is no wait at all; kNoFadeWaitMs applies only
            // when the fade is off.
            if (const uint16_t time = fade->GetFadeinFadeoutTime(); time != 0) {
                presetclock::sleepMs(time);
            }
        } else {
            presetclock::sleepMs(kNoFadeWaitMs);
        }

        // A camera layer shows only once its IP card has reported the cameras' decode state.
        const std::vector<SOGLayerInfoData> layers =
            screen->getLayer() != nullptr ? screen->getLayer()->GetOGLayersInfo() : std::vector<SOGLayerInfoData>{};
        // One camera layer is enough, and then each IPx2 card is asked, not just the one that
        // feeds the layer.
        const bool camera = std::any_of(layers.begin(), layers.end(), [](const SOGLayerInfoData& layer) {
            return layer.OGLayerVideo.sourceType == kIpCameraSource;
        });
        if (camera) {
            for (CInputBoardIPx2Simulator* card :
                 CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1)) {
                CArmToFpgaIPCFrame::detectIpBoardIpcStatusInfo(card->GetSlot(), card->GetBoardType(), 0);
            }
        }
    } catch (const std::exception& error) {
        // The window must close even when the load failed.
        spdlog::error("CLoadPresetSceneEvent::run {}", error.what());
        setWorking(false);
        // Passed on so that whoever runs the worker still learns of the failure.
        throw;
    }
    spdlog::info("load preset end");
    setWorking(false);
}

void CLoadPresetSceneWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    // The cast gives null both for a null event and for another class. matched looks at the type
    // alone, so the class has to be tested here.
    auto load = std::dynamic_pointer_cast<CLoadPresetSceneEvent>(event);
    if (load == nullptr) {
        if (event != nullptr) {
            event->setFailed("not a preset load event");
        }
        return;
    }
    load->run();
}

bool CLoadPresetSceneWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    return event != nullptr && event->getType() == EVENT_TYPE_LOAD_PRESET_SCENE;
}
