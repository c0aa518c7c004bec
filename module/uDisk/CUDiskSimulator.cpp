/*
 * Sorts a disk's files into firmware packages, system images and backups by name alone; no file is
 * opened here. A list query reads the names in the mount folder and keeps, in order, those its
 * pattern matches whole. The patterns are function-local statics, so each is compiled once, on
 * first use, even when threads race for it.
 */
#include "module/uDisk/CUDiskSimulator.h"

#include "platform/CPlatformPaths.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

namespace {
const std::regex& fwPattern()
{
    // The dot is not escaped: every name of three or more characters ending in "fw" is listed.
    static const std::regex pattern("^(.*).fw$", std::regex::ECMAScript);
    return pattern;
}

const std::regex& imgPattern()
{
    // The name must carry 32 lower-case hex digits after "md5" and exactly 18 letters or digits
    // after "_imgid". The middle is loose: both "update_vorazeph_md5..." and
    // "update_vora_zeph_1.2_md5..." fit.
    static const std::regex pattern(
        R"(^update_vora([0-9a-zA-Z\._]*_)?(zeph|preview)(_[0-9a-zA-Z\._]*)?md5([0-9a-f]{32})_imgid([0-9a-zA-Z]{18})\.zip$)",
        std::regex::ECMAScript);
    return pattern;
}

const std::regex& backupPattern()
{
    // Here the dot is escaped: "a.bak" matches, "abak" does not.
    static const std::regex pattern(R"(^(.*)\.bak$)", std::regex::ECMAScript);
    return pattern;
}
}  // namespace

CUDiskSimulator::CUDiskSimulator(EUSBID port, SUDiskBlkID identity, std::string path)
    : m_port(port), m_identity(std::move(identity)), m_path(std::move(path))
{
}

std::vector<std::string> CUDiskSimulator::namesOnDisk() const
{
    // m_path is kept as given, so a user of GetUDiskPath() has to add the root prefix too.
    return CFileHandler::getAllFilesInFolderNoException(CPlatformPaths::rootPath(m_path));
}

std::vector<std::string> CUDiskSimulator::lookUpFileByRegex(const std::regex& pattern,
                                                            const std::vector<std::string>& names)
{
    std::vector<std::string> matched;
    for (const std::string& name : names) {
        if (std::regex_match(name, pattern)) {
            spdlog::info("matched fileName : {}", name);
            matched.push_back(name);
        }
    }
    return matched;
}

std::vector<std::string> CUDiskSimulator::GetAllUpgradeFwNames() const
{
    spdlog::info("uDIsk ID {} return upgradeFwFiles", static_cast<int>(m_port));
    return lookUpFileByRegex(fwPattern(), namesOnDisk());
}

std::vector<std::string> CUDiskSimulator::GetAllUpgradeImgNames() const
{
    spdlog::info("uDIsk ID {} return upgradeImgFiles", static_cast<int>(m_port));
    return lookUpFileByRegex(imgPattern(), namesOnDisk());
}

std::vector<std::string> CUDiskSimulator::GetAllBackUpFileNames() const
{
    spdlog::info("uDIsk ID {} return backUpFiles", static_cast<int>(m_port));
    return lookUpFileByRegex(backupPattern(), namesOnDisk());
}
