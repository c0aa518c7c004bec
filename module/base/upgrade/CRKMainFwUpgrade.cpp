/*
 * Installs the main program's package: the firmware block is saved as an archive, unpacked to a
 * staging folder, checked, and moved into the update folder member by member. createGzip() and
 * upgradeGzip() are called in that order by upgrade(). Inside upgradeGzip() the checks of the
 * archive, its script and its program come before the first change to installed files, which is
 * the swap of the kvoprocessortools program. The failing step chooses the result, while the
 * closing percent and report are shared.
 */
#include "module/base/upgrade/CRKMainFwUpgrade.h"

#include "module/base/upgrade/CPackageCommands.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/CUpgradeProgressThread.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "platform/system/CMachineActions.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/Cutils.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Bytes at the end of a program file that describe it; CheckMainBoardProgramValidity reads them.
constexpr std::size_t kTrailerSize = 64;
// The values a program must carry in its trailer: this one in byte 6, kProgramType in byte 7,
// kChipIdx in byte 8 and kProductType in byte 9. A program with another value is refused.
constexpr uint8_t kPcbCompatibleSetNum = 1;
constexpr uint8_t kProgramType = 2;
constexpr uint8_t kChipIdx = 0;
constexpr uint8_t kProductType = 0;

bool deviceSupported(uint8_t id)
{
    const std::vector<EDeviceID> supported = CDifferenceTypeFactory::getInstance()->getSupportDevices();
    return std::find(supported.begin(), supported.end(), static_cast<EDeviceID>(id)) != supported.end();
}

void removeQuietly(const std::string& path)
{
    // A missing path is no error for remove_all; other failures are dropped, as callers use this
    // for cleanup.
    std::error_code ec;
    fs::remove_all(path, ec);
}
}  // namespace

CRKMainFwUpgrade::CRKMainFwUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack,
                                   uint16_t cmdId, tagSInterface& iface, CEventCreator* creator)
    : CFwUpgradeBase(chips, pack, cmdId, iface, creator)
{
    spdlog::debug("CRKMainFwUpgrade constructed");
    // Gives the event its estimate before it runs. During construction a virtual call reaches this
    // class's version, not one of a derived class.
    updateUpgradeTime(0);
}

CRKMainFwUpgrade::~CRKMainFwUpgrade() = default;

void CRKMainFwUpgrade::updateUpgradeTime(uint32_t /*length*/)
{
    {
        // Released before setRemainTime, which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_time.totalTime = kEstimateMs;
    }
    setRemainTime(static_cast<int32_t>(kEstimateMs));
}

void CRKMainFwUpgrade::lockIO(bool lock)
{
    spdlog::info("CRKMainFwUpgrade lockIO: {}", lock);
}

void CRKMainFwUpgrade::upgrade()
{
    const std::string archive = createGzip();
    // createGzip returns its path even after it failed and reported. The path is tested all the
    // same, and a failed test reports result 2 once more.
    if (Cutils::isGzip(archive)) {
        upgradeGzip(archive);
        sleepMs(1000);
        return;
    }
    spdlog::error("CRKMainFwUpgrade error : upgrade file format not supported");
    removeQuietly(archive);
    setUpgradeResult(2);
    setUpgradePercent(kFullPercent);
    uploadUpgradeStatus();
}

std::string CRKMainFwUpgrade::createGzip()
{
    const std::string archive = CPlatformPaths::rootPath(kArchive);
    std::error_code ec;
    fs::create_directories(CPlatformPaths::rootPath(kUpdateDir), ec);
    if (m_pack != nullptr) {
        m_pack->SaveToFile(archive);
    }
    if (!fs::exists(archive, ec)) {
        spdlog::error("CRKMainFwUpgrade error : create upgrade file failed");
        // exists also gives false when the path cannot be examined, so something may still be
        // there to remove.
        removeQuietly(archive);
        setUpgradeResult(2);
        setUpgradePercent(kFullPercent);
        uploadUpgradeStatus();
    }
    return archive;
}

bool CRKMainFwUpgrade::upgradeGzip(const std::string& archive)
{
    spdlog::info("upgradeGzip : {}", archive);
    const std::string updateDir = CPlatformPaths::rootPath(kUpdateDir);
    // Unpacked beside the previous package, which stays until this one passed its checks.
    const std::string staging = updateDir + ".staging";
    // Works on this event while the steps below run, and is joined before the closing report.
    CUpgradeProgressThread progress(*this);
    // Wrapped in a lambda so that each early return skips the remaining steps but still reaches
    // the join, the removal of staging, the sync and the final report.
    [&] {
        const std::string refused = CPackageCommands::checkArchive(CPackageCommands::EArchiveKind::TarGz, archive);
        if (!refused.empty()) {
            spdlog::error("upgradeGzip : package refused, {}", refused);
            setUpgradeResult(2);
            removeQuietly(archive);
            return;
        }
        if (!CPackageCommands::unpack(CPackageCommands::EArchiveKind::TarGz, archive, staging)) {
            // A cut or damaged archive unpacks only in part: nothing of it is checked or installed.
            spdlog::error("unzip rk Upgrade file failed");
            setUpgradeResult(2);
            removeQuietly(archive);
            return;
        }
        spdlog::info("unzip rk Upgrade file success");
        std::error_code ec;
        // The script must be present, but nothing in this method runs it.
        if (!fs::exists(fs::path(staging) / "update.sh", ec)) {
            spdlog::error("upgradeGzip : upgrade script not exists");
            setUpgradeResult(2);
            removeQuietly(archive);
            return;
        }
        // The update folder also holds the firmware package that the other blocks of this upgrade
        // are read from: only the archive's own members are moved in, and none may replace it.
        const std::string package = fs::path(CUpgradeFileProcess::kFirmwarePackagePath).filename().string();
        // moveMembersInPlace refuses this name as well, but it is called after the tools were
        // swapped. Testing here turns the package down while nothing is changed yet.
        if (fs::exists(fs::path(staging) / package, ec)) {
            spdlog::error("upgradeGzip : the archive carries {}, which would replace the package", package);
            setUpgradeResult(2);
            removeQuietly(archive);
            return;
        }
        sleepMs(1000);
        // The program is checked before the daemon is touched: a refused package installs nothing.
        if (!isBinValid((fs::path(staging) / "program").string())) {
            spdlog::error("upgradeGzip : upgrade file not valid");
            removeQuietly(archive);
            // isBinValid sets 3 itself for a bad trailer but nothing for an empty file; this call
            // comes after both and gives them the same result 1.
            setUpgradeResult(1);
            return;
        }
        // Copies the tools out of staging, so it has to come before the members are moved away.
        if (!upgradeKvoProcessorTools((fs::path(staging) / "program" / "kvoprocessortools").string())) {
            spdlog::error("upgrade kvoprocessortools failed!!");
            setUpgradeResult(2);
            removeQuietly(archive);
            return;
        }
        // Moves by rename, which works within one file system; staging lies right beside the
        // update folder for that.
        if (!CPackageCommands::moveMembersInPlace(staging, updateDir, {package})) {
            setUpgradeResult(2);
            removeQuietly(archive);
            return;
        }
        // Reached when every step passed. The archive is not removed here, unlike after a refusal.
        setUpgradeResult(0);
    }();
    // The thread must be done before the percent and report below, so that these are the last word
    // on the event.
    progress.join();
    // Empty after a successful move; after a refusal it may hold all or part of the package.
    removeQuietly(staging);
    CProcessPlatform::commandRunner()->run({"sync"});
    setUpgradePercent(kFullPercent);
    uploadUpgradeStatus();
    // Says that the run is over, not that it succeeded: refusals return true as well and show in
    // the result.
    return true;
}

bool CRKMainFwUpgrade::isBinValid(const std::string& programDir)
{
    spdlog::info("file dir {}", programDir);
    std::error_code ec;
    fs::directory_iterator it(programDir, ec);
    if (ec) {
        // A package without a program folder carries no main program to check.
        return true;
    }
    // The first entry with ".bin" anywhere in its name decides, in whatever order the folder is
    // listed; "a.bin.old" would count. If none is found, the folder is accepted like a missing
    // one.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".bin") == std::string::npos) {
            continue;
        }
        const std::string path = it->path().string();
        spdlog::info("first file name:{}", path);
        const auto size = fs::file_size(path, ec);
        // On an error file_size returns the largest value instead of 0, so ec is tested too.
        if (ec || size == 0) {
            spdlog::error("CRKMainFwUpgrade::isBinValid file {} fileLen = {}", path, ec ? 0 : size);
            return false;
        }
        bool valid = false;
        // The sizes are unsigned, so the subtraction below would wrap for a file under 64 bytes.
        // For 1000 bytes it seeks to 936 and reads bytes 936 to 999.
        if (size >= kTrailerSize) {
            std::ifstream file(path, std::ios::binary);
            std::array<unsigned char, kTrailerSize> trailer{};
            file.seekg(static_cast<std::streamoff>(size - kTrailerSize));
            file.read(reinterpret_cast<char*>(trailer.data()), kTrailerSize);
            // A short read would leave zeros in the buffer, so all 64 bytes must have arrived.
            valid = file.gcount() == static_cast<std::streamsize>(kTrailerSize) &&
                    CheckMainBoardProgramValidity(trailer.data(), kTrailerSize);
        }
        if (valid) {
            spdlog::info("MainBoardProgram valid");
            return true;
        }
        setUpgradeResult(3);
        setUpgradePercent(kFullPercent);
        return false;
    }
    return true;
}

// Checks the mark "ARM:" and the checksum first, as the single fields mean nothing in a damaged
// trailer. Every field must match, and the first mismatch is logged and ends the check.
bool CRKMainFwUpgrade::CheckMainBoardProgramValidity(const unsigned char* trailer, unsigned char length)
{
    if (trailer == nullptr || length < kTrailerSize) {
        return false;
    }
    if (trailer[0] != 'A' || trailer[1] != 'R' || trailer[2] != 'M' || trailer[3] != ':') {
        spdlog::error("CheckMainBoardProgramValidity Failed pVerInfo->ArmHead error");
        return false;
    }
    // Adds bytes 0 to 62 and compares the low eight bits with byte 63: a sum of 4660 (0x1234)
    // needs 0x34 there. The sum is at most 63 * 255 = 16065, so it cannot overflow.
    unsigned sum = 0;
    for (std::size_t i = 0; i < kTrailerSize - 1; ++i) {
        sum += trailer[i];
    }
    if (static_cast<uint8_t>(sum) != trailer[63]) {
        spdlog::error("CheckMainBoardProgramValidity Failed checkSum = {},pVerInfo->checkSum = {}", sum & 0xFF,
                      trailer[63]);
        return false;
    }
    // Compared with the list of supported devices; the current device's id appears just in the log
    // line.
    if (!deviceSupported(trailer[5])) {
        spdlog::error("CheckMainBoardProgramValidity Failed pHelper->getDeviceType() = {},pVerInfo->senderType = {}",
                      static_cast<int>(CDifferenceTypeFactory::getNowDeviceIDByJson()), trailer[5]);
        return false;
    }
    if (trailer[9] != kProductType) {
        spdlog::error("CheckMainBoardProgramValidity Failed PRODUCT_TYPE = {},pVerInfo->deviceType= {}", kProductType,
                      trailer[9]);
        return false;
    }
    if (trailer[7] != kProgramType) {
        spdlog::error("CheckMainBoardProgramValidity Failed PROGRAM_TYPE = {},pVerInfo->armProgramType= {}",
                      kProgramType, trailer[7]);
        return false;
    }
    if (trailer[8] != kChipIdx) {
        spdlog::error("CheckMainBoardProgramValidity Failed CHIP_IDX = {},pVerInfo->chipSerialNumber= {}", kChipIdx,
                      trailer[8]);
        return false;
    }
    if (trailer[6] != kPcbCompatibleSetNum) {
        spdlog::error(
            "CheckMainBoardProgramValidity Failed PCB_COMPATIBLE_SET_NUM = {},pVerInfo->pcbCompatibleSetNum = {}",
            kPcbCompatibleSetNum, trailer[6]);
        return false;
    }
    return true;
}

bool CRKMainFwUpgrade::upgradeKvoProcessorTools(const std::string& newTools)
{
    std::error_code ec;
    // The tools are optional: a package without them, or with a folder of that name, counts as
    // done and the installed ones stay.
    if (!fs::is_regular_file(newTools, ec)) {
        return true;
    }
    // Needed before the installed file is touched, as a root file system mounted read-only would
    // refuse both the removal and the copy.
    CMachineActions::remountRootReadWrite();
    const std::string installed = CPlatformPaths::rootPath(kInstalledTools);
    // A first installation has nothing to stop, back up or remove and goes straight to the copy.
    if (fs::exists(installed, ec)) {
        fs::create_directories(CPlatformPaths::rootPath(kWorkDir), ec);
        Cutils::stopProcess("kvoprocessortools");
        // The backup has to be taken before the removal below, while the installed file still
        // exists.
        CFileHandler::CopyFile(installed, CPlatformPaths::rootPath(kToolsBackup));
        if (!CFileHandler::RemoveFile(installed)) {
            return false;
        }
        spdlog::info("tarvik remove {} done", installed);
    }
    // Lets the copy succeed on a machine where the folder does not exist yet.
    fs::create_directories(fs::path(installed).parent_path(), ec);
    if (!CFileHandler::CopyFile(newTools, installed)) {
        return false;
    }
    // Comes before the start, since a file without execute permission cannot be run.
    CMachineActions::chmodAllRWX(installed);
    Cutils::startProcess("kvoprocessortools");
    CMachineActions::killProcessByName("kvoprocessortools");
    return true;
}
