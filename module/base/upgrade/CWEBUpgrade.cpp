/*
 * Installs a web package as one upgrade event. upgrade() has createZip write the firmware pack to
 * a zip and, if that worked, upgradeZip unpack it into a staging directory, check it, merge the
 * installed settings into it and move it into place. The outcome travels through setUpgradeResult
 * and the final 100 % status, not through return values. A progress thread reports beside the
 * unpacking and must have ended before that last status is sent.
 */
#include "module/base/upgrade/CWEBUpgrade.h"

#include "module/base/upgrade/CPackageCommands.h"
#include "module/base/upgrade/CUpgradeProgressThread.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {
// A settings or description file: its top-level object, nothing when it cannot be opened, and an
// empty optional too (with a log) when it is not a JSON object.
std::optional<nlohmann::json> readWebObject(const fs::path& path, bool& opened)
{
    std::ifstream file(path);
    opened = static_cast<bool>(file);
    if (!opened) {
        return std::nullopt;
    }
    // The third argument turns parse exceptions off, so broken JSON comes back as a discarded
    // value and is caught by the next check.
    nlohmann::json json = nlohmann::json::parse(file, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        spdlog::error("{} is not a JSON object", path.string());
        return std::nullopt;
    }
    return json;
}

bool webDeviceSupported(uint8_t id)
{
    const std::vector<EDeviceID> supported = CDifferenceTypeFactory::getInstance()->getSupportDevices();
    return std::find(supported.begin(), supported.end(), static_cast<EDeviceID>(id)) != supported.end();
}
}  // namespace

CWEBUpgrade::CWEBUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                         tagSInterface& iface, CEventCreator* creator)
    : CFwUpgradeBase(chips, pack, cmdId, iface, creator)
{
    spdlog::info("CWEBUpgrade constructed");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_time.totalTime = kEstimateMs;
}

CWEBUpgrade::~CWEBUpgrade() = default;

// The length is ignored because the estimate is fixed. The inner block releases m_mutex before
// setRemainTime, so that call runs without the lock.
void CWEBUpgrade::updateUpgradeTime(uint32_t /*length*/)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_time.totalTime = kEstimateMs;
    }
    setRemainTime(static_cast<int32_t>(kEstimateMs));
}

void CWEBUpgrade::lockIO(bool lock)
{
    spdlog::info("CWEBUpgrade lockIO: {}", lock);
}

void CWEBUpgrade::upgrade()
{
    const std::string zip = createZip();
    // An empty path means createZip has already reported the failure with result 2 and 100 %, so
    // nothing more is sent here.
    if (!zip.empty()) {
        upgradeZip(zip);
    }
}

std::string CWEBUpgrade::createZip()
{
    const std::string zip = CPlatformPaths::rootPath(kZip);
    const std::string backup = CPlatformPaths::rootPath(kZipBackup);
    std::error_code ec;
    // One earlier zip is kept as the backup. The old backup goes first, then the current zip is
    // copied and removed; with the old zip gone, the existence check further down tells whether
    // SaveToFile produced a new one. A null pack writes nothing and ends in that failure branch.
    if (fs::exists(backup, ec)) {
        fs::remove(backup, ec);
    }
    if (fs::exists(zip, ec)) {
        CFileHandler::CopyFile(zip, backup);
        fs::remove(zip, ec);
    }
    fs::create_directories(CPlatformPaths::rootPath(kWorkDir), ec);
    if (m_pack != nullptr) {
        m_pack->SaveToFile(zip);
    }
    if (!fs::exists(zip, ec)) {
        spdlog::error("CWEBUpgrade error : create upgrade file failed");
        fs::remove(zip, ec);
        setUpgradeResult(2);
        setUpgradePercent(kFullPercent);
        uploadUpgradeStatus();
        return {};
    }
    return zip;
}

bool CWEBUpgrade::upgradeZip(const std::string& zip)
{
    spdlog::info("upgradeZip : {}", zip);
    // The thread works on this event by reference, so it must not outlive it; its destructor joins
    // as well, should a step below throw.
    CUpgradeProgressThread progress(*this);
    const std::string packageDir = CPlatformPaths::rootPath(kPackageDir);
    const std::string staging = CPlatformPaths::rootPath(kWorkDir) + "package.staging";
    std::error_code ec;
    // The earlier package directory is removed before the archive is checked, so it is not kept as
    // a fallback when a later step fails.
    fs::remove_all(packageDir, ec);
    // The steps sit in a lambda so that a return leaves only them, and the cleanup and final
    // status below run after failures too. Result 3 stands for an archive that is refused, cannot
    // be unpacked or is incomplete, 2 for a failed device type, settings merge or move. Success
    // sets no result here.
    [&] {
        const std::string refused = CPackageCommands::checkArchive(CPackageCommands::EArchiveKind::Zip, zip);
        if (!refused.empty()) {
            spdlog::error("upgradeZip : package refused, {}", refused);
            setUpgradeResult(3);
            return;
        }
        if (!CPackageCommands::unpack(CPackageCommands::EArchiveKind::Zip, zip, staging)) {
            setUpgradeResult(3);
            spdlog::error("unzip webUpgrade file failed");
            return;
        }
        spdlog::info("unzip webUpgrade file success");
        const fs::path unpacked = fs::path(staging) / "package";
        if (!fs::is_directory(unpacked, ec)) {
            spdlog::error("web package is not exist");
            setUpgradeResult(3);
            return;
        }
        for (const char* name : {"global.config", "upgrade.config", "upgrade.sh"}) {
            if (!fs::exists(unpacked / name, ec)) {
                spdlog::error("web package is not complete");
                setUpgradeResult(3);
                return;
            }
        }
        if (!CompareProductType(unpacked.string())) {
            spdlog::error("deviceType error");
            setUpgradeResult(2);
            return;
        }
        // The merge has to come before the move, so that the directory put in place already holds
        // the combined global.config.
        if (!RenewWebVersionInfo(unpacked.string())) {
            spdlog::error("version error");
            setUpgradeResult(2);
            return;
        }
        if (!CPackageCommands::moveInPlace(unpacked.string(), packageDir)) {
            setUpgradeResult(2);
        }
    }();
    // Joined before the 100 % below; otherwise a late 60 or 90 % step could follow the final
    // status.
    progress.join();
    fs::remove_all(staging, ec);
    CProcessPlatform::commandRunner()->run({"sync"});
    setUpgradePercent(kFullPercent);
    uploadUpgradeStatus();
    return true;
}

bool CWEBUpgrade::CompareProductType(const std::string& packageDir)
{
    spdlog::info("CompareProductType");
    bool opened = false;
    const std::optional<nlohmann::json> config = readWebObject(fs::path(packageDir) / "upgrade.config", opened);
    if (!config) {
        return false;
    }
    const auto found = config->find("deviceType");
    if (found == config->end() || found->is_null()) {
        spdlog::error("can't find deviceType");
        return false;
    }
    // Only a non-negative JSON integer passes: -5, 5.0 and "5" are all refused.
    if (!found->is_number_unsigned()) {
        spdlog::error("error type of deviceType");
        return false;
    }
    // The value must lie above kDeviceTypeBase, and its low byte is the device id looked up in the
    // supported list: a value ending in hex 34 gives id 0x34, which is 52.
    const auto value = found->get<uint64_t>();
    if (value <= kDeviceTypeBase || !webDeviceSupported(static_cast<uint8_t>(value & 0xFF))) {
        spdlog::error("deviceType error deviceType:{}", value);
        return false;
    }
    return true;
}

bool CWEBUpgrade::RenewWebVersionInfo(const std::string& packageDir)
{
    spdlog::info("RenewWebVersionInfo");
    const fs::path target = fs::path(packageDir) / "global.config";
    bool opened = false;
    std::optional<nlohmann::json> fresh = readWebObject(target, opened);
    if (!fresh) {
        return false;
    }
    // The installed settings are required: if they are missing or not an object, the merge fails
    // and upgradeZip ends with result 2.
    const std::optional<nlohmann::json> installed = readWebObject(CPlatformPaths::rootPath(kInstalledSettings), opened);
    if (!installed) {
        return false;
    }
    // Keys of the new package win and only absent ones are carried over. Installed {"a":1,"b":"x"}
    // merged into new {"a":2} gives {"a":2,"b":"x"}.
    for (const auto& [key, value] : installed->items()) {
        if (fresh->contains(key)) {
            continue;
        }
        // A kind that stays null marks a value that is not carried over. Unsigned is tested before
        // integer because is_number_integer is also true for unsigned numbers, which would then be
        // logged as intValue.
        const char* kind = nullptr;
        if (value.is_string()) {
            kind = "Json::stringValue";
        } else if (value.is_number_unsigned()) {
            kind = "Json::uintValue";
        } else if (value.is_number_integer()) {
            kind = "Json::intValue";
        } else if (value.is_number_float()) {
            kind = "Json::realValue";
        } else if (value.is_boolean()) {
            kind = "Json::booleanValue";
        } else if (value.is_array()) {
            kind = "Json::arrayValue";
        }
        if (kind == nullptr) {
            // Objects and nulls stay with the installed version.
            continue;
        }
        spdlog::info("{}", kind);
        (*fresh)[key] = value;
    }
    // Rewrites the unpacked copy only; the installed settings file is just read.
    std::ofstream out(target, std::ios::trunc);
    if (!out) {
        spdlog::error("open error\n");
        return false;
    }
    out << fresh->dump();
    return static_cast<bool>(out);
}
