/*
 * Turns the event's firmware block into an archive on disk, checks and unpacks it, and lets the
 * package's own script do the installation. upgrade() empties the work folder, createGzip() fills
 * it, and upgradeGzip() takes over if the file is a gzip. The folder is the state these steps
 * share, so their order matters. Every way out ends with a result, 10000 percent and a status
 * report.
 */
#include "module/base/upgrade/CRKFrontBoardUpgrade.h"

#include "module/base/upgrade/CPackageCommands.h"
#include "module/base/upgrade/CUpgradeProgressThread.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "runtime/utils/Cutils.h"

#include <spdlog/spdlog.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {
// Everybody may read, write and run the front board's files: its programs run under other users.
void openUpTree(const fs::path& root)
{
    std::error_code ec;
    const auto all = fs::perms::all;
    fs::permissions(root, all, ec);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Setting permissions follows a link and would change its target, possibly outside the
        // tree.
        if (!it->is_symlink(ec)) {
            fs::permissions(it->path(), all, ec);
        }
    }
}
}  // namespace

CRKFrontBoardUpgrade::CRKFrontBoardUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack,
                                           uint16_t cmdId, tagSInterface& iface, CEventCreator* creator)
    : CFwUpgradeBase(chips, pack, cmdId, iface, creator)
{
    spdlog::debug("CRKFrontBoardUpgrade constructed");
}

CRKFrontBoardUpgrade::~CRKFrontBoardUpgrade() = default;

void CRKFrontBoardUpgrade::updateUpgradeTime(uint32_t /*length*/)
{
    {
        // The lock ends with this block because setRemainTime takes the same mutex, which is not
        // recursive; holding it across the call would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_time.totalTime = kEstimateMs;
    }
    setRemainTime(static_cast<int32_t>(kEstimateMs));
}

void CRKFrontBoardUpgrade::lockIO(bool lock)
{
    spdlog::info("CRKFrontBoardUpgrade lockIO: {}", lock);
}

void CRKFrontBoardUpgrade::upgrade()
{
    const std::string workDir = CPlatformPaths::rootPath(kWorkDir);
    std::error_code ec;
    // Clears what an earlier run left, so that an old archive cannot be taken for this event's.
    fs::remove_all(workDir, ec);
    const std::string archive = createGzip();
    if (Cutils::isGzip(archive)) {
        upgradeGzip(archive);
        return;
    }
    spdlog::error("CRKFrontBoardUpgrade error : upgrade file format not supported");
    fs::remove_all(workDir, ec);
    // Set before the percent, so that no reader sees 10000 percent with the initial result 0.
    setUpgradeResult(2);
    setUpgradePercent(kFullPercent);
    uploadUpgradeStatus();
}

std::string CRKFrontBoardUpgrade::createGzip()
{
    const fs::path workDir = CPlatformPaths::rootPath(kWorkDir);
    const std::string archive = (workDir / "update.tar.gz").string();
    std::error_code ec;
    // Creates the work folder along with "update"; the archive is saved into the former.
    fs::create_directories(workDir / "update", ec);
    if (m_pack != nullptr) {
        m_pack->SaveToFile(archive);
    }
    if (!fs::exists(archive, ec)) {
        spdlog::error("CRKFrontBoardUpgrade error : create upgrade file failed");
    }
    // Returned even if no file was written, as with a null block; the caller's gzip test decides
    // what follows.
    return archive;
}

bool CRKFrontBoardUpgrade::upgradeGzip(const std::string& archive)
{
    const fs::path workDir = CPlatformPaths::rootPath(kWorkDir);
    const fs::path updateDir = workDir / "update";
    const fs::path staging = workDir / "update.staging";
    spdlog::info("upgradeGzip : {}", archive);
    // Gets this event and runs beside the steps below, which can take long.
    CUpgradeProgressThread progress(*this);
    bool done = false;
    const std::string refused = CPackageCommands::checkArchive(CPackageCommands::EArchiveKind::TarGz, archive);
    if (!refused.empty()) {
        spdlog::error("CRKFrontBoardUpgrade : package refused, {}", refused);
    } else if (CPackageCommands::unpack(CPackageCommands::EArchiveKind::TarGz, archive, staging.string()) &&
               CPackageCommands::moveInPlace(staging.string(), updateDir.string())) {
        std::error_code ec;
        // Made even if the package brings no such folder, and before the script runs.
        fs::create_directories(updateDir / "apk", ec);
        fs::permissions(updateDir / "update.sh", fs::perms::all, ec);
        // The script is the package's own and expects its folder as the working directory.
        done = CPackageCommands::run({"sh", "update.sh"}, updateDir.string()) == 0;
    }
    // A refused archive, a failed unpack or move, and a script exit other than 0 all arrive here
    // as false and give result 3.
    if (done) {
        spdlog::info("upgrade rkFront success");
        // Starts above the work folder, so files a script places beside it are covered too.
        openUpTree(CPlatformPaths::rootPath(kTreeRoot));
        setUpgradePercent(kFullPercent);
        setUpgradeResult(0);
        uploadUpgradeStatus();
    } else {
        spdlog::error("CRKFrontBoardUpgrade : unpack or update script failed");
        setUpgradeResult(3);
    }
    // Joined before the closing percent and report, so that these come last.
    progress.join();
    std::error_code ec;
    // After a successful move the folder no longer exists; this removes a partial unpack.
    fs::remove_all(staging, ec);
    CProcessPlatform::commandRunner()->run({"sync"});
    setUpgradePercent(kFullPercent);
    uploadUpgradeStatus();
    // True means the run is over; whether it succeeded is in the event's result.
    return true;
}
