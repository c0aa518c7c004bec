/*
 * Copies one stored backup archive, found by its index, into an emptied export folder with the
 * extension .bak. updateProcessInfo() does the job in a single call: it claims the import/export
 * work status, marks the copy as running, finds and copies the archive, then stores the outcome
 * and gives the claim back. The claim has to come before the copy status in the basic data is
 * touched, since that record is shared and not owned by this object.
 */
#include "module/paramBackup/CExportBackUpFile.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

CExportBackUpFile::CExportBackUpFile(uint8_t kind, uint32_t index, uint16_t cmdId, const tagSInterface& from,
                                     CEventCreator* creator)
    : CProcessBase(cmdId, from, creator), m_index(index), m_kind(kind)
{
}

void CExportBackUpFile::updateProcessInfo()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CParamBackUpManger* manager = hub != nullptr ? hub->getParamBackUpManger() : nullptr;
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    // This return comes before the claim, so there is nothing to give back.
    if (manager == nullptr || basic == nullptr) {
        return;
    }
    // Test and set in one call: a second export finds the status taken and leaves without
    // resetting the progress of the first. Below this line there is no early return; a new one
    // would have to release the status, or later exports would be refused.
    if (!hub->testAndSetDeviceWorkStatus(DeviceWorkStatus_FileImportExport)) {
        spdlog::error("The device is undergoing import or export operations");
        return;
    }
    basic->resetImportExportStatus();
    basic->setImportExportFileType(FileImportExportType_ParameterBackup);
    basic->setCopyStatusAndProcess(kStatusRunning, kProgressCopying);

    // Whatever way the export ends, the host sees an end (status and 100 %) and the next import or
    // export may start.
    bool exported = false;
    const std::string dir = m_kind == 0   ? manager->getAutoBackupDir()
                            : m_kind == 1 ? manager->getManualBackupDir()
                                          : "";
    if (dir.empty()) {
        spdlog::error("unknow backUp type");
    } else {
        static const std::regex indexPattern("idx(\\d+)\\.zip");
        fs::path source;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            const std::string name = it->path().filename().string();
            std::smatch match;
            // The match is read only after the search has filled it. Ten digits are as many as a
            // 32-bit index can have (4294967295), and the limit also keeps std::stoull from
            // throwing on a very long run of digits.
            if (it->is_regular_file(typeError) && std::regex_search(name, match, indexPattern) &&
                match[1].str().size() <= 10 && std::stoull(match[1].str()) == m_index) {
                source = it->path();
                break;
            }
        }
        if (!source.empty()) {
            const std::string exportDir = CConfigure().getExportBackUpPath();
            // The old export is cleared only once a source was found, so a request with an unknown
            // index leaves the folder as it was.
            CFileHandler::RemoveFolder(exportDir);
            CConfigure::createDirectorys(exportDir);
            const std::string sourceName = source.filename().string();
            // The group is greedy and runs to the last "_idx": "a_idx1_idx7.zip" is exported as
            // "a_idx1.bak".
            static const std::regex namePattern("(.*)_idx");
            std::smatch match;
            // Without a name before "_idx" there is nothing to call the copy: the export fails.
            const std::string destination = std::regex_search(sourceName, match, namePattern)
                                                ? exportDir + "/" + match[1].str() + ".bak"
                                                : exportDir;
            spdlog::info("copy to desFsPath = {}", destination);
            // A destination equal to the folder itself is the mark that no name was found.
            if (destination != exportDir && CFileHandler::CopyFile(source, destination)) {
                spdlog::info("export back file:{} sucess", source.string());
                CFileHandler::ChmodAllRWX(exportDir);
                exported = true;
            }
        }
    }
    // The outcome is stored before the claim is released; the other way round, a newly started
    // export could have its status overwritten by this one.
    basic->setCopyStatusAndProcess(exported ? kStatusDone : kStatusFailed, kProgressDone);
    hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
}
