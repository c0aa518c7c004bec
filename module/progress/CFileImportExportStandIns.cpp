#include "module/progress/CFileImportExportStandIns.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CStandInRequests.h"
#include "module/base/simulator/EDeviceWorkStatus.h"

#include <spdlog/spdlog.h>

#include <string>

namespace {

CDeviceSimulatorHelper* fileHub()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

// The refusal of a busy device: the message of an import or export running, or of chips being
// upgraded; empty when neither runs.
const char* busyReason(CDeviceSimulatorHelper& hub, const char* importExportRunning, bool checkUpgrade)
{
    if (hub.getDevicesWorkStatus(DeviceWorkStatus_FileImportExport)) {
        return importExportRunning;
    }
    if (checkUpgrade && hub.getDevicesWorkStatus(DeviceWorkStatus_FirmwareUpgrade)) {
        return "some chips is upgrading!!!";
    }
    return nullptr;
}

std::string requester(const CProcessBase& operation)
{
    return ", cmdId " + std::to_string(operation.getCmdId()) + ", source " +
           std::to_string(operation.getInterface().source);
}

}  // namespace

CImportFileNotify::CImportFileNotify(EFileImportExportType type, uint16_t cmdId, const tagSInterface& from,
                                     CEventCreator* creator)
    : CProcessBase(cmdId, from, creator), m_importType(type)
{
}

void CImportFileNotify::updateProcessInfo()
{
    spdlog::info("CImportFileNotify::importBackUpFile ");
    CDeviceSimulatorHelper* hub = fileHub();
    if (hub == nullptr) {
        return;
    }
    if (const char* busy = busyReason(*hub, "The device is undergoing import file operations", true)) {
        spdlog::error("{}", busy);
        return;
    }
    switch (static_cast<uint8_t>(m_importType)) {
        case FileImportExportType_UpgradeFile:
            CStandInRequests::record("CImportFileNotify upgrade file" + requester(*this));
            break;
        case FileImportExportType_ParameterBackup:
            CStandInRequests::record("CImportFileNotify parameter backup, workMode " + std::to_string(m_workMode) +
                                     ", backEnable " + std::to_string(m_backEnable) + requester(*this));
            break;
        default: spdlog::error("unknow import type!"); break;
    }
    spdlog::info("CImportFileNotify::importBackUpFile ");
}
