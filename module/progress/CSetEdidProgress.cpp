/*
 * Shows the hosts a timed progress while an EDID is being set, then pushes the resulting EDID data
 * and saves the card concerned. The progress follows the clock, not the hardware. The work status
 * in the hub is claimed first and released after the last value is stored, so only one such
 * progress runs at a time.
 */
#include "module/progress/CSetEdidProgress.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/CDetect0069.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"

#include <spdlog/spdlog.h>

#include <memory>

namespace {
constexpr uint16_t kRunning = 255;
constexpr uint16_t kDone = 0;
constexpr uint16_t kFull = 10000;
}  // namespace

void CSetEdidProgress::updateProcessInfo()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    if (basic == nullptr) {
        spdlog::error("CSetEdidProgress: no device data, EDID progress not shown");
        return;
    }
    if (!hub->testAndSetDeviceWorkStatus(DeviceWorkStatus_EdidSetting)) {
        spdlog::error("CSetEdidProgress: an EDID is being set already, this one shows no progress");
        return;
    }

    // With i from 0 to 11 the values run 0, 800, 1600 up to 8800, one a second; 10000 is stored
    // only after the loop, together with the done status.
    for (unsigned i = 0; i < kSeconds; ++i) {
        basic->setDeviceWorkStatusInfo(DeviceWorkStatus_EdidSetting, {kRunning, static_cast<uint16_t>(kStep * i)});
        activeProgressInfo(DeviceWorkStatus_EdidSetting, SScreenGroupId(0));
        sleepSeconds(1);
    }
    basic->setDeviceWorkStatusInfo(DeviceWorkStatus_EdidSetting, {kDone, kFull});
    // By now the command has stored the port whose EDID changed as the signal source.
    const tagSSignalSource source = basic->getSignalSource();

    auto inputEdids = std::make_shared<CUpload0004>("CUpload0004");
    inputEdids->setCmdIDAndInterface(m_cmdId, m_interface);
    // Released after the final values are stored and before they are announced, so the last
    // announcement already finds 0 and 10000 in the basic data.
    hub->setDeviceWorkStatus(DeviceWorkStatus_EdidSetting, false);
    activeProgressInfo(DeviceWorkStatus_EdidSetting, SScreenGroupId(0));

    auto outputEdid = std::make_shared<CUpload006b>("CUpload006b");
    outputEdid->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({inputEdids, outputEdid}, UploadMethod_Active);

    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(
        source.slot, static_cast<ESubBoardID>(source.boardType), 1);
    // If no card is found for the source's slot and board type, only the save is skipped; the
    // operation still counts as finished.
    if (card != nullptr) {
        SStoreParamItem({card}, {}, false).activeSaveThread();
    }
    m_processFinished = true;
}
