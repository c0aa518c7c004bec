// The hub's part in the screens' vsync: recomputing it after each board-information burst and
// after the commands that can change it, taking the back board's measurements, and telling the
// FPGAs and the hosts about changed screens.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/og/vsync/CUpload0055.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"

#include <spdlog/spdlog.h>

namespace {
// One 0x0055 push for one screen.
void pushVsyncOf(const COutputGroup& screen)
{
    auto push = std::make_shared<CUpload0055>("CUpload0055");
    push->setOutputGroups({screen.getOutputGroupIdx()});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}
}  // namespace

void CDeviceSimulatorHelper::DealVsyncChange()
{
    if (m_ogManger == nullptr) {
        return;
    }
    std::vector<std::shared_ptr<COutputGroup>> changed;
    for (const auto& screen : m_ogManger->getVectorOutputGroup()) {
        if (screen != nullptr && screen->getVsync()->CalCurrentVsync()) {
            changed.push_back(screen);
        }
    }
    if (changed.empty()) {
        return;
    }
    // Until the OSD has had its power-on parameters its frames would be sent twice.
    if (m_bOsdPowerOnDone.load() && m_armToFpgaFrame != nullptr) {
        std::set<EFpgaParam> params{ogOsd};
        m_armToFpgaFrame->SetParamToFpga(params, changed, false);
    }
    CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
    if (threads == nullptr || threads->getActiveUploadDataThread() == nullptr) {
        return;
    }
    for (const auto& screen : changed) {
        pushVsyncOf(*screen);
    }
}

bool CDeviceSimulatorHelper::DealVsyncChange(const BP_EXTBoardOgSyncInfo& info)
{
    if (m_ogManger == nullptr) {
        return true;
    }
    for (const auto& screen : m_ogManger->getVectorOutputGroup()) {
        if (screen == nullptr) {
            continue;
        }
        const uint8_t id = screen->getOutputGroupIdx().getValue();
        if (id >= info.size()) {
            spdlog::error("og {} : groupIdx out of range!!!", screen->getBasePara()->GetOGName());
            continue;
        }
        if (screen->getVsync()->updateBP_realEXTVsyncInfo(info[id])) {
            pushVsyncOf(*screen);
        }
    }
    return true;
}

bool CDeviceSimulatorHelper::GetVibVideoSourceConnect(uint16_t slot, ESubBoardID boardType, uint8_t port)
{
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(slot, boardType, 1);
    auto* input = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(port) : nullptr;
    if (input == nullptr) {
        spdlog::error("{}, 01", "GetVibVideoSourceConnect");
        return false;
    }
    if (input->getVideoSource() == nullptr) {
        spdlog::error("{}, 02", "GetVibVideoSourceConnect");
        return false;
    }
    return (input->getVideoSource()->GetSignalInfo().flags & 0x01) != 0;
}
