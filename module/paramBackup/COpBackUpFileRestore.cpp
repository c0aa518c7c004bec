// The restore of a backup archive. Everything that can refuse the archive (its profile, its
// entries, its web part and the web application's preparation of it) is done before the device is
// reset; the archive is unpacked beside the parameter directory and only swapped in once all of it
// passed, so a refused or damaged archive leaves the device as it was.
#include "module/base/detectAnswer/CDetect0089.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/boot/CParamInitWorker.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDBaseTx4_IN.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "module/subBoard/audio/CAudioWorker.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "platform/CPlatformPaths.h"
#include "platform/web/CWebApplication.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/Uuid.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/zip/CZipImplement.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr const char* kStationLogoDir = "/data/local/masterControl/stationLogo";

// Null when there is no device simulator. loadParam tests this before any restore step, and
// swapInAndReload and resendToDevice use the result without testing it again, so they must run
// only behind that test.
CDeviceSimulatorHelper* restoreHub()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

// Little-endian reads of the zip directory, bounds-checked against the bytes read.
uint32_t le32(const std::vector<unsigned char>& b, std::size_t at)
{
    // A read past the end gives 0, which equals none of the signatures compared below, so a
    // truncated record fails its signature test without a separate length check. The top byte is
    // widened before its shift because a value of 0x80 or more shifted by 24 does not fit a signed
    // int.
    return at + 4 <= b.size() ? static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
                                    (static_cast<uint32_t>(b[at + 3]) << 24)
                              : 0;
}

uint16_t le16(const std::vector<unsigned char>& b, std::size_t at)
{
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}

// Low word first: the bytes 01 00 00 00 02 00 00 00 give 0x200000001.
uint64_t le64(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<uint64_t>(le32(b, at)) | (static_cast<uint64_t>(le32(b, at + 4)) << 32);
}

// A short read counts as a failure, so callers do not parse a half-filled buffer. A length of 0
// succeeds, which lets an archive with an empty directory through to the entry walk.
bool readAt(std::FILE* f, uint64_t offset, std::size_t length, std::vector<unsigned char>& out)
{
    out.assign(length, 0);
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out.data(), 1, length, f) == length;
}

// Refuses names that are empty, start with either slash or carry a drive letter, then compares
// whole path components with "..". So "a/../b" is refused while "a..b" passes. Both slash kinds
// split a name, whichever system packed the archive.
bool unsafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':')) {
        return true;
    }
    // With "a/../b" the first round compares "a" (0 to 1), the second ".." (2 to 4) and returns
    // true. Without a further separator find_first_of gives npos, which min turns into the name's
    // length; start then becomes length + 1 and ends the loop. A trailing slash leaves start equal
    // to the length, where compare is still legal and sees an empty component.
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

// Judges the archive by its directory alone, without unpacking: it finds the end record, takes the
// directory's place and entry count from it, then walks the entries and tests each name. Whatever
// does not parse counts as a refusal.
bool COpBackUpFile::archiveEntriesAreSafe(const std::string& archive)
{
    struct SCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, SCloser> file(std::fopen(archive.c_str(), "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const off_t end = ftello(file.get());
    // 22 bytes is an end record without a comment. The test also keeps the subtraction of 22 from
    // the tail length below from wrapping around.
    if (end < 22) {
        return false;
    }
    // The end record lies in the last 22 bytes plus a comment of at most 65535.
    const uint64_t tailLength = std::min<uint64_t>(static_cast<uint64_t>(end), 22 + 65535);
    std::vector<unsigned char> tail;
    if (!readAt(file.get(), static_cast<uint64_t>(end) - tailLength, tailLength, tail)) {
        return false;
    }
    // Searches backwards from the last place an end record can start. A 100-byte archive without a
    // comment matches at once at 78; a comment moves the record forward by its length. The index
    // is unsigned, so 0 is tested before the decrement.
    std::size_t eocd = tail.size() - 22;
    while (le32(tail, eocd) != 0x06054b50) {
        if (eocd == 0) {
            return false;
        }
        --eocd;
    }
    uint64_t entries = le16(tail, eocd + 10);
    uint64_t directorySize = le32(tail, eocd + 12);
    uint64_t directoryOffset = le32(tail, eocd + 16);
    // A field filled with ones means that its value did not fit and stands in the 64-bit record.
    // One such field is enough to take all three values from there.
    if (directoryOffset == 0xFFFFFFFFu || directorySize == 0xFFFFFFFFu || entries == 0xFFFFu) {
        // The 64-bit end record, found through its locator right before the end record.
        const uint64_t eocdAt = static_cast<uint64_t>(end) - tailLength + eocd;
        std::vector<unsigned char> record;
        // The conditions depend on their order: the locator is read and its signature checked
        // before its offset at byte 8 is used. The second readAt refills the same vector, which
        // works because le64 has already delivered the offset by value. The 56 bytes cover the
        // fields at 32, 40 and 48 read below.
        if (eocdAt < 20 || !readAt(file.get(), eocdAt - 20, 20, record) || le32(record, 0) != 0x07064b50 ||
            !readAt(file.get(), le64(record, 8), 56, record) || le32(record, 0) != 0x06064b50) {
            return false;
        }
        entries = le64(record, 32);
        directorySize = le64(record, 40);
        directoryOffset = le64(record, 48);
    }
    // The directory size comes from the archive and decides how much memory is allocated next, so
    // it is capped at 256 << 20, that is 268435456 bytes.
    if (directoryOffset + directorySize > static_cast<uint64_t>(end) || directorySize > (256u << 20)) {
        return false;
    }
    std::vector<unsigned char> directory;
    if (!readAt(file.get(), directoryOffset, static_cast<std::size_t>(directorySize), directory)) {
        return false;
    }
    std::size_t at = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        // The entry count is not relied on: when it promises more entries than the directory
        // holds, le32 returns 0 past the end and the signature test refuses the archive.
        if (le32(directory, at) != 0x02014b50 || at + 46 > directory.size()) {
            return false;
        }
        const std::size_t nameLength = le16(directory, at + 28);
        // An entry is 46 fixed bytes, then the name, the extra field and the comment. An entry at
        // 0 with a 7-byte name and nothing else ends at 53. The check against the directory size
        // must come before the name is built, since it keeps the iterators inside the buffer.
        const std::size_t next = at + 46 + nameLength + le16(directory, at + 30) + le16(directory, at + 32);
        if (next > directory.size()) {
            return false;
        }
        const std::string name(directory.begin() + static_cast<std::ptrdiff_t>(at + 46),
                               directory.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
        if (unsafeEntryName(name)) {
            spdlog::error("COpBackUpFile archive {} entry {} would leave its folder", archive, name);
            return false;
        }
        at = next;
    }
    return true;
}

// Extracts only "profile" into a scratch folder with a random name, so the parameter directory is
// not touched, and compares the processorType found there with the type of the running device.
// m_filePath and m_fileName must be set before. The scratch folder is removed whether or not a
// profile matched.
bool COpBackUpFile::checkFilesVaild()
{
    const std::string archive = m_filePath + "/" + m_fileName;
    const std::string scratch = CPlatformPaths::rootPath("/tmp/" + Uuid::GenerateRandom().toString("-", true));
    std::error_code ec;
    fs::create_directories(scratch, ec);
    spdlog::info("zipImplement.Zip_UnPackFiles {} {}", archive, scratch);
    bool valid = false;
    bool extracted = false;
    // An exception leaves extracted false, so an unreadable archive is reported as not valid
    // instead of ending the caller.
    try {
        extracted = CZipImplement().Zip_GetFile(archive, "profile", scratch);
    } catch (const std::exception& e) {
        spdlog::error("COpBackUpFile::checkFilesVaild {} cannot be read: {}", archive, e.what());
    }
    if (extracted) {
        const nlohmann::json device = static_cast<int>(CDifferenceTypeFactory::getNowDeviceIDByJson());
        for (fs::directory_iterator it(scratch, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string path = it->path().string();
            // A separate error code, because ec is part of the loop condition: a failed type query
            // skips this entry only and does not end the listing.
            std::error_code typeError;
            if (!it->is_regular_file(typeError) || path.find("profile") == std::string::npos) {
                continue;
            }
            nlohmann::json json;
            if (!readParamFileToJson(path, json)) {
                break;
            }
            // The type tests run before each access, since indexing a JSON value that is no object
            // by key throws. The device type is held as a JSON number, so a processorType stored
            // as text does not match.
            if (json.is_object() && json.contains("profile") && json["profile"].is_object() &&
                json["profile"].contains("processorType") && json["profile"]["processorType"] == device) {
                valid = true;
            }
        }
    }
    fs::remove_all(scratch, ec);
    return valid;
}

// Fills the staging folder, copies the web part to the import folder and lets the web application
// prepare it. The live parameter directory is left alone throughout, so each refusal can simply
// return false; loadParam then removes the staging folder.
bool COpBackUpFile::prepareRestore(const std::string& archive, const std::string& staging)
{
    if (!CFileHandler::FileExist(archive) || fs::is_directory(archive)) {
        spdlog::error("COpBackUpFile::loadParam() FileNotExist{}", archive);
        return false;
    }
    // Must come before the unpacking, which is the step that would write to the paths the entries
    // name.
    if (!archiveEntriesAreSafe(archive)) {
        spdlog::error("COpBackUpFile::loadParam() zipImplement.Zip_UnPackFiles faile{} {}", archive, staging);
        return false;
    }
    spdlog::info("COpBackUpFile::loadParam() FileExist{}", archive);
    // The staging folder later becomes the parameter directory as a whole, so leftovers of an
    // interrupted restore would end up in the new configuration.
    CFileHandler::RemovePath(staging);
    CFileHandler::CreatedFolder(staging);
    // Starts as a failure, so an exception during unpacking leads to the refusal below.
    std::pair<bool, std::vector<std::string>> unpacked{false, {}};
    try {
        unpacked = CZipImplement().unPackFiles(archive, staging);
    } catch (const std::exception& e) {
        spdlog::error("COpBackUpFile::loadParam() unpacking stopped: {}", e.what());
    }
    for (const std::string& entry : unpacked.second) {
        spdlog::error("COpBackUpFile::loadParam() unPack errorFile :{}", entry);
    }
    // A configuration with missing files is not the one the host chose: it is not applied.
    if (!unpacked.first || !unpacked.second.empty()) {
        spdlog::error("COpBackUpFile::loadParam() zipImplement.Zip_UnPackFiles faile{} {}", archive, staging);
        return false;
    }

    const std::string importDir = CPlatformPaths::rootPath(CWebApplication::kImportFolder);
    if (!CFileHandler::CopyFolder(staging + "/WebBackup", importDir)) {
        spdlog::error("COpBackUpFile::loadParam() CopyFolder webBackup failed");
        return false;
    }
    CFileHandler::ChmodAllRWX(CPlatformPaths::rootPath(kStationLogoDir));
    // The web export keeps its fonts in "fonts" beside "databases"; that is where the copy puts
    // them in the import folder too.
    const bool withFonts = CFileHandler::FolderExist(importDir + "/fonts");
    const int prepared = CWebApplication::runBackupScript({"-p", withFonts ? "databases_fonts" : "databases"});
    // -1 and other nonzero results differ only in the log; both refuse the archive while the
    // device has not yet been reset.
    if (prepared == -1) {
        spdlog::error("wuq implement failed ");
        return false;
    }
    if (prepared != 0) {
        spdlog::error("wuq loadParam failed {}", prepared);
        return false;
    }
    return true;
}

// Moves the live folder aside, resets the device, puts the staged folder in its place and reloads
// from it. Up to the reset a failure can just return; after it the model is already at factory
// settings, so the failure path has to bring the old folder back, reload it and resend it.
bool COpBackUpFile::swapInAndReload(const std::string& staging)
{
    CDeviceSimulatorHelper* hub = restoreHub();
    const std::string storageDir = hub->getStoreDir();
    // The old folder is kept aside, out of the factory reset's reach, until the new one is in
    // place: a restore that fails on the way leaves the device as it was.
    const std::string previous = storageDir + ".previous";
    CFileHandler::RemovePath(previous);
    // Remembered for the failure path: a device that had no parameter folder has nothing to move
    // back.
    const bool hadFolder = CFileHandler::FolderExist(storageDir);
    if (hadFolder && !renameFolder(storageDir, previous)) {
        spdlog::error("COpBackUpFile::loadParam() cannot move {} aside", storageDir);
        return false;
    }
    hub->restorefactorysettings(1, 0, 0, 0, 1);
    pause(std::chrono::seconds(3));
    CAudioWorker(eAudio_resetAudio, 0, tagSInterface{}).run();

    // Clears whatever stands at the path after the reset, so that the staged folder can take it.
    // The old configuration is not affected, being under its ".previous" name.
    CFileHandler::RemovePath(storageDir);
    if (!renameFolder(staging, storageDir)) {
        spdlog::error("COpBackUpFile::loadParam() cannot move {} to {}", staging, storageDir);
        CFileHandler::RemovePath(storageDir);
        if (hadFolder && !CFileHandler::Rename(previous, storageDir)) {
            spdlog::error("COpBackUpFile::loadParam() cannot move {} back to {}", previous, storageDir);
        }
        // The reset model takes the old configuration again, and the cards with it.
        hub->loadParam();
        resendToDevice();
        return false;
    }
    // The way back ends here. A failed web import or a failed save of basicParam below is only
    // logged, and the restore still counts as done.
    CFileHandler::RemovePath(previous);
    // The backup copies of the replaced files belong to the old configuration: a file the archive
    // lacks must come back with its defaults, not from them.
    const std::string paramRoot = CConfigure().getSaveProcessorParamPath();
    const std::string mirrorRoot = paramRoot + "Backup";
    // Swaps the root and keeps the rest of the path: with paramRoot "/p" and storageDir "/p/dev"
    // the suffix is "/dev" and "/pBackup/dev" is removed. The min keeps substr from throwing when
    // storageDir is the shorter text.
    CFileHandler::RemovePath(mirrorRoot + storageDir.substr(std::min(paramRoot.size(), storageDir.size())));
    CFileHandler::SyncTree(storageDir);

    const int imported = CWebApplication::runBackupScript({"-i", "databases_fonts"});
    spdlog::info("COpBackUpFile::loadParam() web import {}", imported);

    // A null network makes the reload keep the settings the factory reset kept.
    const std::vector<std::string> basicFiles = CFileHandler::getMatchingFiles("basicParam", "", storageDir);
    // Only the first match is changed, and an archive without such a file skips the step. The
    // change has to be on disk before hub->loadParam() below.
    if (!basicFiles.empty()) {
        nlohmann::json json;
        if (readParamFileToJson(basicFiles.front(), json) && json.is_object()) {
            json["network"] = nullptr;
            if (saveJsonToFile(json, basicFiles.front())) {
                spdlog::info("COpBackUpFile::loadParam() saveJsonToFile");
            } else {
                spdlog::warn("COpBackUpFile::loadParam() saveJsonToFile failed");
            }
        }
    }

    // The security data never travels with a backup: the login goes back to its configured default.
    for (const std::string& root : {paramRoot, mirrorRoot}) {
        // Searched from the parameter root, since these files lie outside the restored folder, and
        // in the mirror too, so that no old copy can come back from there.
        for (const std::string& file : CFileHandler::getMatchingFiles("secureParam", "", root)) {
            spdlog::info("tarvik COpBackUpFile::loadParam() RemoveFile {}", file);
            CFileHandler::RemoveFile(file);
        }
    }
    // Removing the files does not change the object already in memory, so it is initialised as
    // well.
    if (CSecurityData* security = hub->getSecurityData()) {
        security->SecurityDataInit();
    }

    // Comes after all file changes above, and before resendToDevice, which sends what the model
    // holds at that moment.
    hub->loadParam();
    spdlog::info("backUpLoadParam end");
    resendToDevice();
    return true;
}

std::set<EFpgaParam> COpBackUpFile::restorePowerOnParams(uint8_t workMode, uint8_t dualBackUp)
{
    std::set<EFpgaParam> params = CArmToFpgaFrame::getPowerOnParamFlag();
    // Both values must match: dualBackUp 0 with workMode 1 drops the two link parameters, while 1
    // with 1 or 0 with 0 keeps them. The members' defaults (workMode 0, dualBackUp 1) therefore
    // keep them when the user sets nothing.
    if (dualBackUp == 0 && workMode == 1) {
        // A standing-by backup machine keeps the screen links its master drives.
        params.erase(ogLayoutConnectionEnable);
        params.erase(ogLayoutConnectionData);
        spdlog::info("m_dualBackUp == DOdeV::DMHS::EBackEnable::open && m_workMode == DOdeV::DMHS::EWorkMode::backup");
    }
    // Erasing a missing parameter or inserting a present one changes nothing, so the result holds
    // whatever the power-on set contains.
    params.erase(ogBackgroundImageData);
    params.insert(inputEdid);
    return params;
}

// Brings the hardware in line with the model, after a successful swap as well as after a rollback,
// so the model must have been reloaded first. Without an output group manager the screen list
// stays empty: the loops over it do nothing and the other steps still run.
void COpBackUpFile::resendToDevice()
{
    CDeviceSimulatorHelper* hub = restoreHub();
    std::set<EFpgaParam> params = restorePowerOnParams(m_workMode, m_dualBackUp);
    std::vector<std::shared_ptr<COutputGroup>> screens;
    if (COutputGroupManger* manager = hub->getOgManger()) {
        screens = manager->getVectorOutputGroup();
    }
    // The output area and layer validity of each screen are updated before SetParamToFpga is given
    // the same screens below.
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        if (screen->getOutputPort() != nullptr) {
            screen->getOutputPort()->updateOutputArea();
        }
        if (screen->getLayer() != nullptr) {
            screen->getLayer()->updateLayerInfoValid();
        }
        spdlog::info("COpBackUpFile::loadParam() og Idx{}", screen->getOutputGroupIdx().getValue());
    }
    if (CArmToFpgaFrame* engine = hub->getArmToFpgaFrame()) {
        engine->SetParamToFpga(params, screens, true);
    }

    // Stays empty without basic data; the call below is then still made, with a count of 0.
    std::vector<uint16_t> cameras;
    if (CBasicData* basic = hub->getBasicData()) {
        basic->getIpcListData().GetVibIpcListID(cameras);
    }
    CArmToFpgaIPCFrame::setIpcAddIpcManually(CArmToFpgaIPCFrame::kAll, EBoard_IPx2In, 0,
                                             static_cast<uint16_t>(cameras.size()), cameras);

    spdlog::info("{}: init osd start", "loadParam");
    CAudioWorker(eAudio_powerOn, 0, tagSInterface{}).run();
    const CParamInitWorker::Events events = CParamInitWorker::initEvents(screens, this);
    if (!events.empty()) {
        if (CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager()) {
            // An exception from the event is caught here so that the preset and HDBaseT steps
            // below still run and the restore keeps its result.
            try {
                workers->run(events.front(), EventRunMode_Inline);
            } catch (const std::exception& e) {
                spdlog::error("COpBackUpFile::loadParam() a restore event failed: {}", e.what());
            }
        }
    }
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        if (screen->getPreset() != nullptr) {
            screen->getPreset()->getOgPresetScenesGroup()->dealCyclicallyThread();
        }
    }
    CDeviceSimulator* device = hub->getDeviceSimulator();
    if (device == nullptr) {
        return;
    }
    // Hands each card the work mode it already holds, so that the mode is applied again after the
    // reset.
    for (CInputBoardSimulatorHDBaseTx4_IN* card : device->getSubBoardSimulators<CInputBoardSimulatorHDBaseTx4_IN*>(1)) {
        card->updateHDBTInByMode(card->getHDbaseTInWorkMode(), m_cmdId, m_interface);
    }
    for (COutputBoardSimulatorHDBaseTx4_OUT* card :
         device->getSubBoardSimulators<COutputBoardSimulatorHDBaseTx4_OUT*>(1)) {
        card->updateHDBTOutByMode(card->getHDbaseTOutWorkMode(), m_cmdId, m_interface);
    }
}

// Goes through the checks from cheap to costly: a device, a matching profile, the preparation,
// then the swap. The && keeps the swap from starting after a failed preparation, and an exception
// from either counts as a failed restore.
bool COpBackUpFile::loadParam()
{
    // Declared outside the inner block, which bounds the save lock: no save pass runs during the
    // check, the unpacking and the swap, and the lock is released before the storage sizes are
    // updated and the hosts are told.
    bool restored = false;
    {
        const SParameterSavesLock saves = lockParameterSaves();
        spdlog::info("COpBackUpFile::loadParam()");
        const std::string archive = m_filePath + "/" + m_fileName;
        CDeviceSimulatorHelper* hub = restoreHub();
        if (hub == nullptr) {
            spdlog::error("COpBackUpFile::loadParam() without a device");
        } else if (!checkFilesVaild()) {
            spdlog::warn("BackUpFile is invaild {}", archive);
        } else {
            // A sibling of the live folder: "/p/dev" gives "/p/dev.restore", so the swap is a
            // rename within one parent folder and not a copy.
            const std::string staging = hub->getStoreDir() + ".restore";
            try {
                restored = prepareRestore(archive, staging) && swapInAndReload(staging);
            } catch (const std::exception& e) {
                spdlog::error("COpBackUpFile::loadParam() stopped: {}", e.what());
                restored = false;
            }
            // After a completed swap the folder has been renamed away and there is nothing left to
            // remove; after a refusal this drops the unpacked files.
            CFileHandler::RemovePath(staging);
        }
    }
    // A refused or failed restore pushes nothing from here; its caller learns of it through the
    // return value.
    if (restored) {
        spdlog::info("COpBackUpFile::loadParam() 5");
        CDeviceSimulatorHelper* hub = restoreHub();
        if (CMonitoringData* monitor = hub != nullptr ? hub->getMonitoringData() : nullptr) {
            monitor->updateBackgroundStorageSize();
            monitor->updateOsdPicStorageSize();
        }
        IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload0089>(m_cmdId, m_interface)}, UploadMethod_Active);
    }
    return restored;
}
