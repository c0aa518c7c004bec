/*
 * Puts the main program's file back when it is missing and replaces it from an update package.
 * upgradeOnRequest backs up and removes the old file, stops the process and hands over to
 * runVoraService, which checks and unpacks the package, runs its script and deletes it. Whatever
 * the outcome, runVoraService then fills a missing program from the backup and sets the boot
 * property. The steps share no variables, only the files on disk, so their order matters: the root
 * must be writable before the program file is touched, and success is judged before the backup
 * goes back.
 */
#include "CMainProgramInstaller.h"

#include "CProgramRun.h"

#include "platform/CPlatformPaths.h"
#include "platform/file/CAtomicFile.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/IProcessControl.h"
#include "platform/properties/CSystemProperties.h"
#include "platform/system/CMachineActions.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string root(const char* path)
{
    return CPlatformPaths::rootPath(path);
}

bool isFile(const std::string& path)
{
    std::error_code ec;
    // With the error_code overload a missing or unreachable path gives false instead of an
    // exception. A symbolic link to a regular file counts as a file.
    return fs::is_regular_file(path, ec);
}

// Replaces `to` with a copy of the regular file `from`, creating its folder.
bool copyProgram(const std::string& from, const std::string& to)
{
    // Checked before anything is removed, so a missing source leaves the target intact.
    if (!isFile(from)) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    // Unlinking first gives the copy a new inode; on Linux, writing into an executable that is
    // still running fails with ETXTBSY. Errors of this and the previous step are not examined, as
    // they show up in the copy itself.
    fs::remove(to, ec);
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
        spdlog::error("copy of {} to {} failed: {}", from, to, ec.message());
        return false;
    }
    return true;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, which lets packageIsSafe compare
// member counts.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// Compares whole path steps, so "a/../b" is caught while "a..b/c" passes.
bool hasParentStep(const std::string& name)
{
    std::istringstream steps(name);
    for (std::string step; std::getline(steps, step, '/');) {
        if (step == "..") {
            return true;
        }
    }
    return false;
}

// The program file must never stay missing: the backup goes back at once.
void putBackupBack()
{
    const std::string installed = root(CMainProgramInstaller::kInstalled);
    if (isFile(installed)) {
        return;
    }
    spdlog::error("runVoraService: no program installed, {} copied back", CMainProgramInstaller::kBackup);
    if (copyProgram(root(CMainProgramInstaller::kBackup), installed)) {
        CMachineActions::chmodAllRWX(installed);
    }
}

// Unpacks the package and runs its script; false when any step failed.
bool installPackage(const std::string& package)
{
    std::string reason;
    // Must come before the unpacking, so that a refused package has written nothing.
    if (!CMainProgramInstaller::packageIsSafe(package, reason)) {
        spdlog::error("runVoraService: {} refused: {}", CMainProgramInstaller::kPackage, reason);
        return false;
    }
    const std::string updateDir = root(CMainProgramInstaller::kUpdateDir);
    if (CProgramRun::run({"tar", "-xzvf", package, "-C", updateDir}) != 0) {
        spdlog::error("runVoraService: {} not unpacked into {}", CMainProgramInstaller::kPackage,
                      CMainProgramInstaller::kUpdateDir);
        return false;
    }
    // upgrade.sh wins when both exist. update.sh is only assumed here; if it is missing too,
    // convertLineEnds cannot open it and the installation ends below.
    const std::string script = isFile(updateDir + "/upgrade.sh") ? "upgrade.sh" : "update.sh";
    spdlog::info("cd {} && dos2unix {} && source {}", CMainProgramInstaller::kUpdateDir, script, script);
    if (!CMainProgramInstaller::convertLineEnds(updateDir + "/" + script)) {
        spdlog::error("runVoraService: {} missing in the package", script);
        return false;
    }
    // The script is named without its folder, so it is found only through the update folder passed
    // along.
    const int status = CProgramRun::run({"sh", script}, updateDir);
    if (status != 0) {
        spdlog::error("runVoraService: {} ended with {}", script, status);
        return false;
    }
    return true;
}

}  // namespace

bool CMainProgramInstaller::convertLineEnds(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc". Left in
        // place, such a CR would become part of the shell's last word on the line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        converted.push_back(text[i]);
    }
    // A script that needs no change is not rewritten and counts as success.
    return converted == text || CAtomicFile::write(path, converted);
}

// Lists the archive twice, because the plain listing gives exact names and the verbose one gives
// the member type as its first character. An archive without members passes, and `reason` is set
// only on refusal.
bool CMainProgramInstaller::packageIsSafe(const std::string& package, std::string& reason)
{
    std::string names;
    std::string details;
    if (CProgramRun::capture({"tar", "-tzf", package}, names) != 0 ||
        CProgramRun::capture({"tar", "-tvzf", package}, details) != 0) {
        reason = "not a readable tar.gz archive";
        return false;
    }
    const std::vector<std::string> memberNames = lines(names);
    const std::vector<std::string> memberDetails = lines(details);
    // Names and types are paired by position, which holds only while both listings have one line
    // per member.
    if (memberNames.size() != memberDetails.size()) {
        reason = "member list not understood";
        return false;
    }
    for (std::size_t i = 0; i < memberNames.size(); ++i) {
        const std::string& name = memberNames[i];
        const char type = memberDetails[i].empty() ? '?' : memberDetails[i].front();
        if (!name.empty() && name.front() == '/') {
            reason = "absolute member " + name;
            return false;
        }
        if (hasParentStep(name)) {
            reason = "member " + name + " leaves the update folder";
            return false;
        }
        // tar marks symbolic links with 'l' and hard links with 'h'. A later member could be
        // written through a link to a place outside the folder, though its own name looks
        // harmless.
        if (type == 'l' || type == 'h') {
            reason = "member " + name + " is a link";
            return false;
        }
    }
    return true;
}

void CMainProgramInstaller::restore()
{
    const std::string installed = root(kInstalled);
    if (isFile(installed)) {
        return;
    }
    // The first source that exists ends the search, even if copying it fails. The root is
    // remounted only once there is something to copy.
    for (const char* source : {kBackup, "/data/local/videoProcessor/update/VoraService"}) {
        if (isFile(root(source))) {
            CMachineActions::remountRootReadWrite();
            if (!copyProgram(root(source), installed)) {
                spdlog::error("restore of {} from {} failed", kInstalled, source);
            }
            CMachineActions::chmodAllRWX(installed);
            return;
        }
    }
}

bool CMainProgramInstaller::upgradeOnRequest()
{
    const int pid = CProcessPlatform::processControl()->findPidByName(kProgramName);
    // With no running program nothing is done, and a waiting package stays where it is.
    if (pid < 1) {
        return true;
    }
    if (!isFile(root(kPackage))) {
        CMachineActions::killProcessByName(kProgramName);
        return true;
    }
    CMachineActions::remountRootReadWrite();
    const std::string installed = root(kInstalled);
    // Without a backup the old program would be lost if the package fails: it stays in place then.
    if (copyProgram(installed, root(kBackup))) {
        std::error_code ec;
        // Removed only after the backup succeeded, so one copy remains. With the old file gone, a
        // program found after the script has run must come from the package. The running process
        // keeps its unlinked file until it is killed.
        fs::remove(installed, ec);
    } else if (isFile(installed)) {
        spdlog::error("upgrade: {} not backed up, left in place", kInstalled);
    }
    CMachineActions::killProcessByName(kProgramName);
    const bool installedOk = runVoraService();
    // Has to follow runVoraService, which may still write the backup to the system folder.
    CMachineActions::remountRootReadOnly();
    return installedOk;
}

bool runVoraService()
{
    spdlog::info("runVoraService:start upgrading the mainBoard");
    bool ok = true;
    const std::string package = root(CMainProgramInstaller::kPackage);
    if (isFile(package)) {
        CMachineActions::remountRootReadWrite();
        spdlog::info("need to update");
        ok = installPackage(package);
        std::error_code ec;
        // Deleted after a failure too, so a bad package is not tried again on the next call.
        fs::remove(package, ec);
        // Tested before putBackupBack, whose restored file would otherwise make a failed
        // installation look successful.
        if (!isFile(root(CMainProgramInstaller::kInstalled))) {
            ok = false;
        }
    }
    // Also reached without a package: a missing program is then restored and started, and the
    // result stays true.
    putBackupBack();
    spdlog::info("start VoraService");
    // A property that cannot be set is logged but does not change the result, which speaks only of
    // the package.
    if (!CSystemProperties::set(CMainProgramInstaller::kBootProperty, "1")) {
        spdlog::error("runVoraService: {} not set", CMainProgramInstaller::kBootProperty);
    }
    CMachineActions::chmodAllRWX(root(CMainProgramInstaller::kInstalled));
    return ok;
}
