/*
 * Runs archive tools and package scripts as child processes and moves unpacked files to their
 * place. A package is meant to pass checkArchive first, then unpack into a staging folder, then
 * one of the two moves, which replace either a whole folder or single members. Both ways of
 * running a program go through spawnAndWait, which blocks the calling thread until the child has
 * ended. No state is kept between calls, and file system errors come back as return values.
 */
#include "module/base/upgrade/CPackageCommands.h"
#include "platform/CEnvironment.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace {
// Spawns the program with its output (when `outputFd` >= 0) sent to that descriptor.
int spawnAndWait(const std::vector<std::string>& argv, const std::string& workingDir, int outputFd)
{
    if (argv.empty() || argv.front().empty()) {
        return -1;
    }
    // posix_spawnp takes an array of char pointers closed by a null one, so {"tar", "-tzf", file}
    // becomes four entries. They point into the strings of argv, which must stay unchanged until
    // the spawn is done.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0) {
        // The copy on standard output lacks the close-on-exec flag, so it stays open in the child
        // although readLines opens its descriptor with MFD_CLOEXEC. Standard error is left as it
        // is.
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    }
    if (!workingDir.empty()) {
        // Changes the folder of the child alone; the working directory is shared by all threads of
        // this process and must not move.
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }
    pid_t pid = -1;
    // The spawn reads environ, so the hold spans just that call. Kept through waitpid, it would
    // last as long as the child runs.
    std::shared_lock<std::shared_mutex> environment = CEnvironment::hold();
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    environment.unlock();
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, hence strerror(spawned) and not errno.
    if (spawned != 0) {
        spdlog::error("CPackageCommands: {} not started: {}", argv.front(), std::strerror(spawned));
        return -1;
    }
    int status = 0;
    // A signal may interrupt the wait; trying again keeps the exit status from being lost and the
    // child from staying a zombie.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // An exit with 3 gives 3; a child killed by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For log lines: arguments are not quoted, so {"a b"} and {"a", "b"} look alike.
std::string joined(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& arg : argv) {
        text += (text.empty() ? "" : " ") + arg;
    }
    return text;
}
}  // namespace

int CPackageCommands::run(const std::vector<std::string>& argv, const std::string& workingDir)
{
    const int status = spawnAndWait(argv, workingDir, -1);
    spdlog::info("tarvik package command [{}] status {}", joined(argv), status);
    return status;
}

bool CPackageCommands::readLines(const std::vector<std::string>& argv, std::vector<std::string>& lines)
{
    lines.clear();
    // A file in memory instead of a pipe: spawnAndWait returns after the child has ended, and a
    // child filling a pipe nobody reads would never end.
    const int fd = ::memfd_create("package-listing", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const int status = spawnAndWait(argv, {}, fd);
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0;
    // The limit itself still passes: 8388608 bytes are accepted, one more is refused.
    if (status != 0 || !sized || static_cast<std::size_t>(info.st_size) > kMaxListingBytes) {
        if (sized && static_cast<std::size_t>(info.st_size) > kMaxListingBytes) {
            spdlog::error("CPackageCommands: the listing of [{}] passes {} bytes", joined(argv), kMaxListingBytes);
        }
        ::close(fd);
        return false;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        // The child wrote through the same open file description, so the shared offset stands at
        // the end and a plain read would return nothing. pread names its own offset.
        const ssize_t got = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    text.resize(done);
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return true;
}

bool CPackageCommands::isUnsafeMemberName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return true;
    }
    std::size_t start = 0;
    // Walks the components between slashes of either kind: "a/../b" is refused at its second one,
    // "a..b" is a single harmless component. The <= admits the empty component after a trailing
    // slash and still ends, as start then becomes size + 1.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string CPackageCommands::checkArchive(EArchiveKind kind, const std::string& archive)
{
    std::vector<std::string> names;
    std::vector<std::string> details;
    const bool tar = kind == EArchiveKind::TarGz;
    // Two listings, since the bare names are easy to check but do not show which members are
    // links.
    const bool listed =
        tar ? readLines({"tar", "-tzf", archive}, names) && readLines({"tar", "-tvzf", archive}, details)
            : readLines({"unzip", "-Z1", archive}, names) && readLines({"unzip", "-Z", archive}, details);
    if (!listed) {
        return "the archive cannot be listed";
    }
    for (const std::string& name : names) {
        if (isUnsafeMemberName(name)) {
            return "member " + name + " reaches outside the package";
        }
    }
    // The long listing starts each member with its mode: 'l' a symbolic link, 'h' a hard link
    // (tar). The zip listing's heading and summary lines start otherwise.
    for (const std::string& line : details) {
        // A mode such as "lrwxrwxrwx" takes ten characters, so a shorter line describes no member.
        if (line.size() < 10) {
            continue;
        }
        // The second character tells a mode from a text line that merely starts with 'l':
        // "lrwxrwxrwx" counts, "list" does not.
        const bool link = line[0] == 'h' || (line[0] == 'l' && (line[1] == 'r' || line[1] == '-'));
        if (link) {
            return "link member: " + line;
        }
    }
    return {};
}

bool CPackageCommands::unpack(EArchiveKind kind, const std::string& archive, const std::string& staging)
{
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
    std::filesystem::create_directories(staging, ec);
    if (ec) {
        spdlog::error("CPackageCommands: cannot create {}: {}", staging, ec.message());
        return false;
    }
    // Run as root, tar would restore the owners stored in the archive; --no-same-owner prevents
    // that. unzip gets -o so that it never stops to ask about overwriting.
    const std::vector<std::string> argv =
        kind == EArchiveKind::TarGz ? std::vector<std::string>{"tar", "-xzf", archive, "-C", staging, "--no-same-owner"}
                                    : std::vector<std::string>{"unzip", "-o", "-q", archive, "-d", staging};
    return run(argv) == 0;
}

bool CPackageCommands::moveInPlace(const std::string& staging, const std::string& target)
{
    std::error_code ec;
    // The old target goes first because rename cannot replace a folder that has entries. Staging
    // and target must lie on one file system, as rename does not copy.
    std::filesystem::remove_all(target, ec);
    if (ec) {
        spdlog::error("CPackageCommands: cannot remove {}: {}", target, ec.message());
        return false;
    }
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
    std::filesystem::rename(staging, target, ec);
    if (ec) {
        spdlog::error("CPackageCommands: cannot move {} to {}: {}", staging, target, ec.message());
        return false;
    }
    return true;
}

bool CPackageCommands::moveMembersInPlace(const std::string& staging, const std::string& target,
                                          const std::vector<std::string>& keep)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> members;
    // Members are collected before being moved, as renaming entries out of a folder while
    // iterating over it may skip some.
    for (fs::directory_iterator it(staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        members.push_back(it->path());
    }
    if (ec) {
        spdlog::error("CPackageCommands: cannot list {}: {}", staging, ec.message());
        return false;
    }
    // The names in keep are checked against all members before the first one moves, so a refusal
    // leaves the target untouched.
    for (const fs::path& member : members) {
        const std::string name = member.filename().string();
        if (std::find(keep.begin(), keep.end(), name) != keep.end()) {
            spdlog::error("CPackageCommands: member {} would replace {} in {}", name, name, target);
            return false;
        }
    }
    fs::create_directories(target, ec);
    if (ec) {
        spdlog::error("CPackageCommands: cannot create {}: {}", target, ec.message());
        return false;
    }
    // Members move one by one and the first failure ends the loop: if the third fails, two are
    // already replaced.
    for (const fs::path& member : members) {
        const fs::path to = fs::path(target) / member.filename();
        fs::remove_all(to, ec);
        if (!ec) {
            fs::rename(member, to, ec);
        }
        if (ec) {
            spdlog::error("CPackageCommands: cannot move {} to {}: {}", member.string(), to.string(), ec.message());
            return false;
        }
    }
    return true;
}
