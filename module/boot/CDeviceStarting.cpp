/*
 * Turns the step reports held by the boot manager into a gradually moving progress value and
 * pushes it once per pass until the hub says the parameters are ready. The current step only sets
 * the goal; the shown value is fed back through nextProgress, so the number of passes decides how
 * near it gets. Afterwards the restored state goes out first, then the final progress and status,
 * and only then do scene playback and the front light follow. A stop or a newer start ends the run
 * before any of that.
 */
#include "module/boot/CDeviceStarting.h"

#include "module/base/detectAnswer/CUploadSubBoardManager.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/presetScenes/CUploadPresetScene.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "module/subBoard/frontLight/CFrontLightSimulator.h"
#include "runtime/utils/Cutils.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
constexpr uint16_t kFullProgress = 10000;
constexpr uint16_t kEndedBonus = 1500;
constexpr float kCloseEnough = 0.001F;
constexpr uint16_t kFrontLightSlot = 252;
}  // namespace

std::map<uint8_t, uint16_t> CDeviceStarting::stepTargets()
{
    // For steps 1 to 4 and 6 the target plus the ended bonus is exactly the next step's target, as
    // in 1000 + 1500 = 2500. Steps 8 to 10 share the full value.
    return {{1, 1000}, {2, 2500}, {3, 4000},  {4, 5500},  {5, 7000},
            {6, 7500}, {7, 9000}, {8, 10000}, {9, 10000}, {10, 10000}};
}

uint16_t CDeviceStarting::nextProgress(uint16_t shown, uint16_t target, bool news, uint16_t stepStatus)
{
    uint16_t goal = target;
    if (news && stepStatus != ReturnStatus_Running) {
        // Failed counts as ended just like Success. The cap matters from step 7 on: 9000 + 1500
        // would be 10500.
        goal = static_cast<uint16_t>(std::min<unsigned>(target + kEndedBonus, kFullProgress));
    }
    const float gap = static_cast<float>(goal) - static_cast<float>(shown);
    // A negative gap lands here too, so the value can go back: step 5 ending at 6991 aims at 8500
    // and gives 7141, and the next pass without news aims at 7000 and returns 7000.
    if (gap < kCloseEnough) {
        return goal;
    }
    // From 0 toward 1000 the passes give 100, then 190. The cast drops the fraction, so a gap
    // below 10 no longer moves the value: 991 stays 991.
    return static_cast<uint16_t>(0.1F * gap + static_cast<float>(shown));
}

void CDeviceStarting::updateProcessInfo()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CDeviceBootManger* boot = hub->getDeviceBootManger();
    // Taken before the wait for the web application, so that a restart during that wait already
    // ends this run on its first pass below.
    const unsigned startup = boot->getStartupCount();

    // The web application serves the start-up bar: give it a while to come up, and go on without it.
    for (int lookup = 1; lookup <= kWebServerLookups; ++lookup) {
        if (Cutils::findProgramPid("ijetty") > 0) {
            break;
        }
        // No pause follows the last lookup: 17 lookups make at most 16 pauses.
        if (lookup < kWebServerLookups) {
            sleepSeconds(1);
        }
    }

    const std::map<uint8_t, uint16_t> targets = stepTargets();
    boot->setDeviceStartupProgress(0);
    boot->setDeviceStartupStatus(ReturnStatus_Running);
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, true);
    boot->pushDataToHost(UploadMethod_Active);
    spdlog::info("CDeviceStarting updateProcessInfo: waiting for the device parameters");

    uint16_t shown = 0;
    do {
        const bool news = boot->waitUtilStartupInfoPush();
        // The event loop has ended: nobody is left to show the progress to.
        if (boot->isStartupWaitStopped() || boot->getStartupCount() != startup) {
            spdlog::info("CDeviceStarting updateProcessInfo: stopped before the parameters were ready");
            m_processFinished = true;
            return;
        }
        const uint8_t step = boot->getDeviceStartupStep();
        const uint16_t status = boot->getDeviceStartupStepStatus();
        const auto target = targets.find(step);
        // Among the declared steps only step 0 has no target; the shown value is then pushed
        // unchanged.
        if (target == targets.end()) {
            spdlog::error("");
        } else {
            shown = nextProgress(shown, target->second, news, status);
            // Only a failure of these two steps changes the overall status here, and the loop
            // still goes on until the parameters are ready.
            if (news && status == ReturnStatus_Failed &&
                (step == DeviceStartupStep_FpgaInterface || step == DeviceStartupStep_FpgaBoardInfo)) {
                boot->setDeviceStartupStatus(ReturnStatus_Stopped);
            }
        }
        boot->setDeviceStartupProgress(shown);
        boot->pushDataToHost(UploadMethod_Immediately);
    } while (!hub->GetDeviceParamReady());

    // The restored state: cameras, cards and scenes.
    CBasicData* basic = hub->getBasicData();
    auto cameras = std::make_shared<CUpload38b1>("CUpload38b1");
    if (basic != nullptr) {
        cameras->SetVibIpcs(basic->getIpcListData().GetVibIpcVector());
    }
    IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload0086>(), cameras}, UploadMethod_Immediately);

    std::vector<std::shared_ptr<COutputGroup>> screens;
    if (COutputGroupManger* manager = hub->getOgManager()) {
        screens = manager->getVectorOutputGroup();
    }
    // Every card's whole state: the card pushes held while the cards started join it (the same
    // kind, read when sent), so a subscriber gets each card's answers once for the start.
    auto cards = std::make_shared<CUploadSubBoardManager>("CUploadSubBoardManager");
    cards->setSubBoards(CDeviceSimulator::getInstance()->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1));
    cards->setNewestReplacesOlder();
    auto scenes = std::make_shared<CUploadPresetScene>("CUploadPresetScene");
    scenes->m_outputGroups = screens;
    IDataToHost::pushSharedPtrToHost({cards, scenes}, UploadMethod_Immediately);

    // The loop only approaches its goal, so the full value is set outright. Progress and status
    // are both set before the push because the record is taken at that moment.
    boot->setDeviceStartupProgress(kFullProgress);
    boot->setDeviceStartupStatus(ReturnStatus_Success);
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, false);
    boot->pushDataToHost(UploadMethod_Immediately);
    spdlog::info("CDeviceStarting updateProcessInfo: the device parameters are ready");

    // Scene groups flagged for cyclic playback were loaded with the parameters: playback starts now.
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        if (screen != nullptr && screen->getPreset() != nullptr) {
            screen->getPreset()->getOgPresetScenesGroup()->dealCyclicallyThread();
        }
    }

    if (auto* light =
            CDeviceSimulator::getInstance()->getSubBoardSimulator<CFrontLightSimulator*>(kFrontLightSlot, 1)) {
        light->LightOff();
    }
    m_processFinished = true;
}
