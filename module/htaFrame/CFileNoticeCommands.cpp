/*
 * Turns three host notices into import, export and backup-export operations that run on the worker
 * pool instead of inside the handler. Each handler copies a fixed-length payload, builds an
 * operation that carries the request's sequence number and interface, and passes it to one shared
 * queueing helper. The import alone also changes device state: it stores the hot-standby role and
 * pushes it to the hosts before queueing. All three return an empty frame list, so a failed
 * hand-over shows only in the log.
 */
#include "module/htaFrame/CFileNoticeCommands.h"

#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/dualMachine/CDetect01b2.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/paramBackup/CExportBackUpFile.h"
#include "module/progress/CExportFileNotify.h"
#include "module/progress/CImportFileNotify.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A failed hand-over to the pool is logged; the operation is then not run.
void queueOperation(const std::string& who, std::shared_ptr<CProcessBase> operation)
{
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    if (workers == nullptr) {
        spdlog::error("{} no worker pool, file operation not queued", who);
        return;
    }
    // A std::exception from the hand-over stops here, so the calling handler still returns
    // normally.
    try {
        workers->run(std::move(operation), EventRunMode_Pool);
    } catch (const std::exception& e) {
        spdlog::error("{} file operation not queued: {}", who, e.what());
    }
}

}  // namespace

CHostToArmFrame001c01::CHostToArmFrame001c01(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001c01::localProcess()
{
    const Bytes notice = getDataCopiedVector(kPayloadLength, 0);
    const uint8_t fileType = notice[0];
    const uint8_t workMode = notice[1];
    const uint8_t backEnable = notice[2];
    spdlog::info("CHostToArmFrame001c01 SFileImportNotice, filetype:{} isHost{} dualBackUpEnable{} ", fileType,
                 workMode, backEnable);
    dumpFrame();

    // Sequence number and interface are taken once, so the import and both uploads refer to the
    // same request.
    const uint16_t sequence = getSn();
    const tagSInterface from = m_frame ? m_frame->interface : tagSInterface {
    };
    auto import =
        std::make_shared<CImportFileNotify>(static_cast<EFileImportExportType>(fileType), sequence, from, nullptr);

    CDeviceSimulator* device = getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    // Without a device, helper or standby object the role is not stored, yet the push and the
    // import still go ahead.
    if (CDualMachineHoStandby* standby = hub != nullptr ? hub->getDualMachineHoStandby() : nullptr) {
        standby->setFuncEnable(static_cast<DOdeV::DMHS::EBackEnable>(backEnable));
        standby->setWorkMode(static_cast<DOdeV::DMHS::EWorkMode>(workMode));
    }
    // The hosts see the role the notice set whatever the import does next.
    IDataToHost::pushSharedPtrToHost(
        {std::make_shared<CUpload0060>(sequence, from), std::make_shared<CUpload01b2>(sequence, from)},
        UploadMethod_Active);

    import->setDualBackupWorkMode(workMode);
    import->setDualBackupBackEnable(backEnable);
    // The role values are set on the import before this hand-over, because a pool thread may start
    // it at once. The pointer is empty after the move.
    queueOperation(getClassName(), std::move(import));
    return {};
}

CHostToArmFrame001c02::CHostToArmFrame001c02(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001c02::localProcess()
{
    const uint8_t fileType = getDataCopiedVector(kPayloadLength, 0)[0];
    spdlog::info("CHostToArmFrame001c02 SFileImportNotice, filetype:{}", fileType);
    queueOperation(getClassName(),
                   std::make_shared<CExportFileNotify>(static_cast<EFileImportExportType>(fileType), getSn(),
                                                       m_frame ? m_frame->interface : tagSInterface{}, nullptr));
    return {};
}

CHostToArmFrame001c03::CHostToArmFrame001c03(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001c03::localProcess()
{
    const Bytes request = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const uint8_t kind = request[0];
    // The id is little-endian: bytes 10 27 00 00 give 0x2710, which is 10000. Each byte is widened
    // to 32 bits before its shift, since it would otherwise promote to int and a high byte of 0x80
    // or more would reach the sign bit.
    const uint32_t id = static_cast<uint32_t>(request[4]) | (static_cast<uint32_t>(request[5]) << 8) |
                        (static_cast<uint32_t>(request[6]) << 16) | (static_cast<uint32_t>(request[7]) << 24);
    spdlog::info("CHostToArmFrame001c03 export backup file type:{}, id is {}", kind, id);
    queueOperation(getClassName(), std::make_shared<CExportBackUpFile>(
                                       kind, id, getSn(), m_frame ? m_frame->interface : tagSInterface{}, nullptr));
    return {};
}
