/*
 * Handles a request to export a stored parameter backup by recording it: updateProcessInfo() turns
 * the request away when the device is busy or the kind is unknown, and otherwise notes kind, id
 * and requester in CStandInRequests.
 */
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
    // Tested first, so its message wins when an upgrade runs as well.
    if (hub.getDevicesWorkStatus(DeviceWorkStatus_FileImportExport)) {
        return importExportRunning;
    }
    if (checkUpgrade && hub.getDevicesWorkStatus(DeviceWorkStatus_FirmwareUpgrade)) {
        return "some chips is upgrading!!!";
    }
    // Null, not an empty string, means that nothing stands in the way; the caller tests the
    // pointer.
    return nullptr;
}

std::string requester(const CProcessBase& operation)
{
    return ", cmdId " + std::to_string(operation.getCmdId()) + ", source " +
           std::to_string(operation.getInterface().source);
}

}  // namespace

CExportBackUpFile::CExportBackUpFile(uint8_t kind, uint32_t id, uint16_t cmdId, const tagSInterface& from,
                                     CEventCreator* creator)
    : CProcessBase(cmdId, from, creator), m_kind(kind), m_id(id)
{
}

void CExportBackUpFile::updateProcessInfo()
{
    CDeviceSimulatorHelper* hub = fileHub();
    if (hub == nullptr) {
        return;
    }
    // The false leaves a running upgrade out of the test, so it does not refuse a backup export.
    if (const char* busy = busyReason(*hub, "The device is undergoing import or export operations", false)) {
        spdlog::error("{}", busy);
        return;
    }
    if (m_kind != 0 && m_kind != 1) {
        spdlog::error("unknow backUp type");
        return;
    }
    // For kind 1, id 7, command 12 and source 3 the text is: CExportBackUpFile manual backup, id
    // 7, cmdId 12, source 3.
    CStandInRequests::record(std::string("CExportBackUpFile ") + (m_kind == 0 ? "automatic" : "manual") +
                             " backup, id " + std::to_string(m_id) + requester(*this));
}
