// The model side of a factory reset. The steps run in a fixed order, each whatever the previous
// one did: the FPGA sends report their own failures, and a half-reset device is worse than one
// on which one step did not take.
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/subBoard/preview/CA2FPreviewFrame.h"
#include "module/subBoard/preview/CAtpFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <set>

void CDeviceSimulatorHelper::restorefactorysettings(int keepNetwork, int /*unused2*/, int keepSecond, int /*unused4*/,
                                                    int keepBackups)
{
    CDeviceSimulator* device = m_owner;
    if (device == nullptr) {
        spdlog::error("CDeviceSimulatorHelper::restorefactorysettings without a device");
        return;
    }

    // Every card, available or not, and the pulled ones too: a card plugged in again after the
    // reset must come back with defaults as well.
    std::set<IBaseStoreParam*> cardStores;
    for (CSubBoardSimulator* board : device->getSubBoardSimulators<CSubBoardSimulator*>(0)) {
        spdlog::info("tarvik restorefactorysettings sub slot{} board{}", board->GetSlot(),
                     static_cast<int>(board->GetBoardType()));
        board->init();
        cardStores.insert(board);
    }
    for (CSubBoardSimulator* board : device->getInvaildSubBoardSimulators<CSubBoardSimulator*>()) {
        board->init();
        cardStores.insert(board);
    }
    for (CInputBoardSimulator* card : device->getSubBoardSimulators<CInputBoardSimulator*>(1)) {
        for (CInputPortSimulator* port : card->getPortSimulators<CInputPortSimulator*>()) {
            CArmToFpgaFrame::setInputVideoEDID(card->GetSlot(), card->GetBoardType(), port->GetPortIdxToBoard());
        }
    }
    SStoreParamItem(cardStores, {}, false).activeSaveThread();

    const std::vector<std::shared_ptr<COutputGroup>> screens = m_ogManger->getVectorOutputGroup();
    const std::list<SBoard> boards = device->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1);
    CArmToFpgaFrame::deleteOutputPortArea_ex(boards);
    CArmToFpgaFrame::deleteOutputVideoArea(boards);
    CArmToFpgaFrame::deleteInputVideo(boards);
    CArmToFpgaFrame::deleteScalerParam(boards);
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        screen->init();
    }

    m_dualMachineHoStandby->init();
    m_dualMachineHoStandby->sendDataToFpga();
    m_paramBackUpManger->init();
    m_paramBackUpManger->updateNextBackUpTime(false);

    // The power-on set, with the OSD parameters that a power-on sends from elsewhere.
    std::set<EFpgaParam> params = CArmToFpgaFrame::getPowerOnParamFlag();
    params.insert(ogOsd);
    m_armToFpgaFrame->SetParamToFpga(params, screens, true);

    m_basicData->BasicDataInit(keepNetwork, keepSecond);
    CArmToFpgaIPCFrame::setIpcDeleteIpc(CArmToFpgaIPCFrame::kAll, EBoard_IPx2In, 0, CArmToFpgaIPCFrame::kAll);
    CA2FPreviewFrame::setEchoSample(screens, false);
    CAtpFrame::sendEchoLayout(false);
    m_ogManger->DeleteAllOutputGroup();

    if (keepBackups == 0) {
        m_paramBackUpManger->removeBackUpDir();
        m_monitoringData->updateManualBackupStorageSize();
    }

    // Fans back to their default mode: the larger chassis drives its fans from the back board.
    constexpr uint8_t kAllFans = CFpgaFanSimulator::kAllFans;
    if (CDifferenceTypeFactory::getNowDeviceIDByJson() == EDeviceID::Larkin) {
        for (CBackBoardSimulator* back : device->getSubBoardSimulators<CBackBoardSimulator*>(1)) {
            back->SetFanWorkMode(kAllFans, 0);
        }
    } else {
        for (CFanCtrlBoardSimulator* fans : device->getSubBoardSimulators<CFanCtrlBoardSimulator*>(1)) {
            fans->SetFanWorkMode(kAllFans, 0);
        }
    }
}
