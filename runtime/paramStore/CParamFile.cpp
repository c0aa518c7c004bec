/*
 * Replaces files whole, reads them back and judges whether a failed write is worth trying again. A
 * write makes the folders, fills and syncs a temporary file, renames it over the target and syncs
 * the folder; an error before the rename leaves the old file as it was. Failures go to the
 * innermost failure scope of the calling thread, or to the error log when there is none. What a
 * scope collects can then be put to canWriteAgain, which looks at the folder and the free room
 * without writing.
 */
#include "runtime/paramStore/CParamFile.h"

#include "platform/fd/UniqueFd.h"
#include "platform/file/CAtomicFile.h"
#include "platform/file/CStorageSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>

namespace fs = std::filesystem;

namespace {

std::mutex g_hookMutex;
CParamFile::FaultHook g_hook;
thread_local CParamFile::CFailureScope* t_failureScope = nullptr;

bool cutAt(CParamFile::EStep step, const std::string& path)
{
    // The hook is copied under the lock and called outside it, so a hook may replace itself
    // without a deadlock.
    CParamFile::FaultHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    return hook && hook(step, path);
}

std::string temporaryPrefix(const fs::path& target)
{
    // Shared by the writer and the clean-up, which recognises leftovers by this prefix: "a.json"
    // gives ".a.json.tmp-".
    return "." + target.filename().string() + ".tmp-";
}

// Opens a new temporary file beside the target with the default rights (0666 less the umask),
// as the file it replaces had.
UniqueFd openTemporary(const fs::path& target, std::string& temporary)
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Only a name already taken is worth another draw; any other error goes straight back to the
    // caller, with its cause in errno.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Sixteen hex digits for 64 random bits, and the terminator.
        char suffix[17];
        std::snprintf(suffix, sizeof(suffix), "%016llx", static_cast<unsigned long long>(random()));
        temporary = (target.parent_path() / (temporaryPrefix(target) + suffix)).string();
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd || errno != EEXIST) {
            return fd;
        }
    }
    return UniqueFd();
}

void syncFolder(const fs::path& folder)
{
    // A bare file name has an empty parent path, which stands for the current folder.
    const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) {
        CStorageSync::file(fd.get());
    }
}

// The nearest folder of `target` that exists (missing ones are made by the write), when it is a
// folder; none when a file stands there or it cannot be looked at.
std::optional<fs::path> nearestExistingFolder(const fs::path& target)
{
    std::error_code ec;
    fs::path folder = target.parent_path();
    // Climbs one level at a time: for "/a/b/c.json" with only "/a" present, "/a/b" is missing and
    // "/a" is the answer. A relative path with no existing folder runs out of parts and ends at
    // ".".
    while (!folder.empty()) {
        const fs::file_status folderStatus = fs::status(folder, ec);
        if (!ec && fs::exists(folderStatus)) {
            return fs::is_directory(folderStatus) ? std::optional<fs::path>(folder) : std::nullopt;
        }
        if (ec && ec != std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        // The root is its own parent, so without this test the loop would not end.
        if (folder == folder.root_path()) {
            return std::nullopt;
        }
        folder = folder.parent_path();
    }
    return fs::path(".");
}

}  // namespace

void CParamFile::reportFailure(const std::string& path, std::string reason, int error, std::size_t bytes)
{
    if (t_failureScope == nullptr) {
        spdlog::error("{}", reason);
        return;
    }
    spdlog::debug("{}", reason);
    t_failureScope->m_failures.push_back({path, std::move(reason), error, bytes});
}

bool CParamFile::writeWhole(const std::string& path, const std::string& content)
{
    const fs::path target(path);
    std::error_code ec;
    // create_directories also returns false when the folder already exists, so only the error code
    // tells a failure.
    if (!target.parent_path().empty() && !fs::create_directories(target.parent_path(), ec) && ec) {
        // Said with the folder's own cause (no room, no inode, a read-only file system): the open
        // below would only say that the folder is not there.
        reportFailure(path,
                      fmt::format("CParamFile cannot make the folder {} for {}: {}", target.parent_path().string(),
                                  path, ec.message()),
                      ec.value(), content.size());
        return false;
    }
    std::string temporary;
    UniqueFd fd = openTemporary(target, temporary);
    if (!fd) {
        // Kept at once, as the formatting below may change errno.
        const int openErrno = errno;
        reportFailure(
            path, fmt::format("CParamFile cannot create a temporary file for {}: {}", path, std::strerror(openErrno)),
            openErrno, content.size());
        return false;
    }
    // A cut returns without an unlink or a report, so the half-filled file stays for
    // removeStaleTemporaries to find.
    if (cutAt(EStep::TempData, path)) {
        CAtomicFile::writeAll(fd.get(), content.data(), content.size() / 2);
        return false;
    }
    const bool written =
        CAtomicFile::writeAll(fd.get(), content.data(), content.size()) && CStorageSync::file(fd.get());
    // Read before close(), which may overwrite errno.
    int writeErrno = written ? 0 : errno;
    const bool closed = fd.close();
    // A close error counts only after a good write; otherwise the earlier cause is the one
    // reported.
    if (written && !closed) {
        writeErrno = errno;
    }
    if (!written || !closed) {
        reportFailure(path, fmt::format("CParamFile cannot write {}: {}", temporary, std::strerror(writeErrno)),
                      writeErrno, content.size());
        ::unlink(temporary.c_str());
        return false;
    }
    if (cutAt(EStep::Rename, path)) {
        return false;
    }
    // Both names are in one folder, so the rename stays within a file system and swaps the file in
    // a single step.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameErrno = errno;
        reportFailure(path,
                      fmt::format("CParamFile cannot rename {} to {}: {}", temporary, path, std::strerror(renameErrno)),
                      renameErrno, content.size());
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is only durable once the folder is synced.
    syncFolder(target.parent_path());
    return true;
}

bool CParamFile::copyWhole(const std::string& from, const std::string& to)
{
    std::error_code ec;
    // A missing source, or one that is not a regular file, gives false without a report.
    if (!fs::is_regular_file(from, ec)) {
        return false;
    }
    // The source is held in memory before the target is touched, and an unreadable source leaves
    // the target alone.
    std::string content;
    return readAll(from, content) && writeWhole(to, content);
}

bool CParamFile::readAll(const std::string& path, std::string& content)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    // An empty file is read successfully as empty text.
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

void CParamFile::removeStaleTemporaries(const std::string& path)
{
    const fs::path target(path);
    // Must not run while a write of the same path is under way: that write's temporary file
    // carries this prefix too and would be removed before its rename.
    const std::string prefix = temporaryPrefix(target);
    std::error_code ec;
    fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Kept apart from the loop's code, so an entry that cannot be examined or removed does not
        // end the scan.
        std::error_code entryEc;
        if (name.starts_with(prefix) && it->is_regular_file(entryEc)) {
            spdlog::info("CParamFile removes {}, left by a cut write", it->path().string());
            fs::remove(it->path(), entryEc);
        }
    }
}

void CParamFile::setFaultHookForTesting(FaultHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

CParamFile::CFailureScope::CFailureScope() : m_outer(t_failureScope)
{
    // The scopes of a thread form a stack linked through m_outer, so they must end on the thread
    // that made them, in reverse order.
    t_failureScope = this;
}

CParamFile::CFailureScope::~CFailureScope()
{
    t_failureScope = m_outer;
}

bool CParamFile::failureCollected()
{
    return t_failureScope != nullptr && !t_failureScope->m_failures.empty();
}

bool CParamFile::canWrite(const std::string& path)
{
    std::error_code ec;
    const fs::path target(path);
    // Looks at the link itself, not at what it points to: a link to a folder can be replaced, a
    // real folder cannot.
    const fs::file_status status = fs::symlink_status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return false;
    }
    // A rename replaces a file or a link, never a folder.
    if (fs::is_directory(status)) {
        return false;
    }
    const std::optional<fs::path> folder = nearestExistingFolder(target);
    // Adding or renaming an entry needs both write and search rights on the folder.
    return folder && ::access(folder->c_str(), W_OK | X_OK) == 0;
}

bool CParamFile::lacksRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

bool CParamFile::hasRoomFor(const std::string& path, std::size_t bytes)
{
    const std::optional<fs::path> folder = nearestExistingFolder(fs::path(path));
    struct statvfs room {};
    if (!folder || ::statvfs(folder->c_str(), &room) != 0) {
        return false;
    }
    // The blocks kept for the superuser are this process's too when it runs as root.
    const bool superuser = ::geteuid() == 0;
    // The block counts are in units of f_frsize; f_bsize stands in when that is zero.
    const unsigned long long block = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
    const unsigned long long freeBlocks = superuser ? room.f_bfree : room.f_bavail;
    const unsigned long long freeFiles = superuser ? room.f_ffree : room.f_favail;
    // The file's blocks, rounded up, and one more for the folder's entry; a file system that counts
    // no inodes (0 in all) has no limit on them.
    const unsigned long long needed = block == 0 ? 1 : (bytes + block - 1) / block + 1;
    // With 4096-byte blocks, 5000 bytes take two blocks and the folder entry one, so three must be
    // free.
    return freeBlocks >= needed && (freeFiles > 0 || room.f_files == 0);
}

bool CParamFile::canWriteAgain(const SFailure& failure)
{
    // Room is asked about only when the lack of it caused the failure; after other errors canWrite
    // alone decides.
    return canWrite(failure.path) && (!lacksRoom(failure.error) || hasRoomFor(failure.path, failure.bytes));
}

void CParamFile::syncFileSystem(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        CStorageSync::all();
        return;
    }
    CStorageSync::fileSystemOf(fd.get());
}
