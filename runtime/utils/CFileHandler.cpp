/*
 * Wraps file and folder work on std::filesystem and POSIX calls: creating, removing, copying,
 * flushing, measuring and listing. Failures come back as return values such as false, 0, -1 or an
 * empty list, and the filesystem calls here mostly take an error_code so that they do not throw.
 * The copying and moving functions first rule out that source and destination are the same, then
 * clear the destination, then write. Removal of whole trees goes through removeTree, which
 * tolerates other threads deleting the same tree. The only shared state is the sync fault hook.
 */
#include "runtime/utils/CFileHandler.h"

#include "platform/fd/UniqueFd.h"
#include "platform/file/CFileRights.h"
#include "platform/file/CStorageSync.h"
#include "runtime/utils/CMD5.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>
#include <atomic>
#include <cstdio>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMd5ChunkSize = 163840;

// Null means no simulated fault. Only syncPath asks the hook, so it affects SyncTree but not
// SyncFile.
std::atomic<CFileHandler::SyncFault> g_syncFault{nullptr};

// Flushes one file or folder; read access is enough for fsync and also opens folders.
bool syncPath(const fs::path& p)
{
    const CFileHandler::SyncFault fails = g_syncFault.load();
    if (fails != nullptr && fails(p)) {
        return false;
    }
    const UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.valid() && CStorageSync::file(fd.get());
}

// Removes a tree that another thread may be removing at the same time (a screen's quick files are
// deleted by one pool job per file, each taking the whole folder): each remover then meets entries
// the other has just taken and stops with an error before the folder itself, and when both stop so,
// an empty folder is left. Again while something is left, a bounded number of times.
bool removeTree(const fs::path& p)
{
    std::error_code ec;
    for (int attempt = 0; attempt < 8; ++attempt) {
        ec.clear();
        // A symbolic link is removed itself; the folder it points to keeps its content.
        fs::remove_all(p, ec);
        // An error does not matter once nothing is left at the path. symlink_status looks at the
        // entry itself, so a link whose target is gone still counts as left.
        if (!ec || !fs::exists(fs::symlink_status(p, ec))) {
            return true;
        }
    }
    return false;
}

// Follows links, so a link with a missing target counts as absent, and so does a path whose status
// cannot be read.
bool pathExists(const fs::path& p)
{
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    return !ec && fs::exists(status);
}

bool isEmptyDirectory(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec) && fs::is_empty(p, ec) && !ec;
}

// The same file reached by two names: replacing one would destroy the other.
bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    // A destination that does not exist yet ends up as false here, which lets a copy to a new name
    // go ahead.
    return fs::equivalent(a, b, ec) && !ec;
}

// Whether `inner` is `outer` or lies inside it, after resolving both.
bool isWithin(const fs::path& inner, const fs::path& outer)
{
    std::error_code ec;
    // The weak form also resolves a path whose last parts do not exist yet, as is usual for a copy
    // destination.
    const fs::path in = fs::weakly_canonical(fs::absolute(inner, ec), ec);
    const fs::path out = fs::weakly_canonical(fs::absolute(outer, ec), ec);
    if (ec) {
        return false;
    }
    auto i = in.begin();
    for (auto o = out.begin(); o != out.end(); ++o, ++i) {
        if (o->empty()) {
            continue;  // the empty element after a trailing separator
        }
        // Compares whole path elements, not characters: /a/b/c lies within /a/b, but /a/bc does
        // not.
        if (i == in.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool CFileHandler::FolderExist(const path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool CFileHandler::FileExist(const path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Anything already at the path counts as success, whatever its kind. Otherwise missing parents are
// created too.
bool CFileHandler::CreatedFolder(const path& p)
{
    if (pathExists(p)) {
        return true;
    }
    std::error_code ec;
    fs::create_directories(p, ec);
    // The error code decides, not the return value: create_directories also returns false, without
    // an error, when another thread has made the folder first.
    return !ec;
}

bool CFileHandler::ClearFolder(const path& p)
{
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        removeTree(p);
    }
    // Checks the outcome in place of removeTree's result. It also catches a regular file at the
    // path, which is not removed above and makes the call fail.
    if (pathExists(p)) {
        return false;
    }
    ec.clear();
    fs::create_directories(p, ec);
    return !ec;
}

bool CFileHandler::RemoveFolder(const path& p)
{
    if (!FolderExist(p)) {
        return false;
    }
    return removeTree(p);
}

void CFileHandler::RemovePath(const path& p)
{
    if (!pathExists(p)) {
        return;
    }
    // A file or an empty folder needs just one remove call; a folder with content goes to
    // removeTree.
    if (FileExist(p) || isEmptyDirectory(p)) {
        // Another remover may have been first; a vanished path is fine.
        std::remove(p.c_str());
        return;
    }
    removeTree(p);
}

bool CFileHandler::RemoveFile(const path& p)
{
    if (!FileExist(p)) {
        return false;
    }
    std::error_code ec;
    fs::remove(p, ec);
    return true;
}

bool CFileHandler::CopyFile(const path& from, const path& to)
{
    // Both checks must come before RemovePath below: a missing source would otherwise cost the
    // caller the old destination for nothing.
    if (!FileExist(from) || sameFile(from, to)) {
        return false;
    }
    // Whatever is at the destination goes, even a whole folder. If a later step fails, the old
    // content is not restored.
    RemovePath(to);
    std::error_code ec;
    const fs::path parent = to.parent_path();
    // A bare file name has an empty parent, for which there is nothing to create.
    if (!parent.empty() && !pathExists(parent)) {
        fs::create_directories(parent, ec);
        if (ec) {
            return false;
        }
    }
    const bool copied = fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return copied && !ec;
}

// Copies and then deletes, so it also works between file systems, where a rename fails. Unlike
// CopyFile it does not create the destination's parent folder.
bool CFileHandler::MoveFile(const path& from, const path& to)
{
    if (!FileExist(from) || sameFile(from, to)) {
        return false;
    }
    RemovePath(to);
    std::error_code ec;
    const bool copied = fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!copied || ec) {
        return false;
    }
    // Reached only after a complete copy, so a failed move leaves the source in place.
    RemoveFile(from);
    return true;
}

bool CFileHandler::CopyFolder(const path& from, const path& to)
{
    if (!FolderExist(from) || from == to) {
        return false;
    }
    // Clearing a destination that holds the source, or copying a tree into
    // itself, would destroy or endlessly grow the source.
    if (isWithin(from, to) || isWithin(to, from)) {
        return false;
    }
    // Leaves an empty folder, so the copy below puts the content of `from` straight into `to` with
    // no old files mixed in. A copy that fails midway leaves the part already written.
    ClearFolder(to);
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive, ec);
    return !ec;
}

// Equal paths succeed without a look at the disk. Otherwise the system call replaces an existing
// destination file in one step, and it fails when the two paths are on different file systems.
bool CFileHandler::Rename(const path& from, const path& to)
{
    if (from == to) {
        return true;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool CFileHandler::SyncFile(const path& p)
{
    // Opening for writing fails on a folder, so this works for files only; syncPath opens
    // read-only to cover both.
    const UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    return CStorageSync::file(fd.get());
}

bool CFileHandler::SyncTree(const path& p)
{
    std::error_code ec;
    // Looks at the entry itself, so a link to a folder is not walked.
    const bool folder = fs::is_directory(fs::symlink_status(p, ec));
    if (ec) {
        return false;
    }
    bool synced = true;
    if (folder) {
        fs::recursive_directory_iterator it(p, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            const fs::file_status status = it->symlink_status(typeError);
            if (!typeError && (fs::is_regular_file(status) || fs::is_directory(status))) {
                // syncPath stands first so that it still runs after an earlier failure; with the
                // operands swapped, one failed entry would stop the flushing of the rest.
                synced = syncPath(it->path()) && synced;
            }
        }
        // An error while walking ends the loop early, and entries may then have been missed, so
        // the result must be false.
        synced = synced && !ec;
    }
    synced = syncPath(p) && synced;
    const fs::path parent = p.parent_path();
    // The name of `p` is recorded in its parent folder, so a new entry needs the parent flushed as
    // well. The parent comes before `synced` for the same reason as above.
    return (parent.empty() || syncPath(parent)) && synced;
}

void CFileHandler::setSyncFaultForTesting(SyncFault fails)
{
    g_syncFault.store(fails);
}

void CFileHandler::ChmodAnyoneRX(const path& p)
{
    CFileRights::addRecursively(
        p, fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

void CFileHandler::ChmodAllRWX(const path& p)
{
    CFileRights::addRecursively(p, fs::perms::all);
}

// Gives 0 when there is no regular file at the path, the same as for an empty file, and -1 when
// the file disappears or cannot be queried after that check.
std::int64_t CFileHandler::GetFileSize(const path& p)
{
    if (!FileExist(p)) {
        return 0;
    }
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

// Seconds since 1970, cut to 32 bits, or -1 on failure. Folders are accepted too.
std::int32_t CFileHandler::GetLastWriteTime(const path& p)
{
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<std::int32_t>(info.st_mtime);
}

// Adds up file lengths, not disk blocks. Files that vanish during the walk and folders that may
// not be read are left out, and an error in the walk itself returns the sum so far.
std::uint64_t CFileHandler::CalculateFolderSize(const path& p)
{
    if (!FolderExist(p)) {
        return 0;
    }
    std::uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        if (it->is_regular_file(entryEc)) {
            const std::uintmax_t size = it->file_size(entryEc);
            if (!entryEc) {
                total += size;
            }
        }
    }
    return total;
}

// Only the last extension, with its dot: "a.tar.gz" gives ".gz", and a name like ".profile" gives
// an empty text.
std::string CFileHandler::GetFileNameExtension(const path& p)
{
    return p.extension().string();
}

std::string CFileHandler::GetParentPath(const path& p)
{
    return p.parent_path().string();
}

// For example, "/data" and "/x/y.bin" give "/data/x/y.bin".
std::string CFileHandler::CreatePathName(const std::string& dir, const std::string& name)
{
    // A leading separator in `name` must not throw `dir` away.
    return (fs::path(dir) / fs::path(name).relative_path()).string();
}

std::string CFileHandler::GetFileMd5(const path& p)
{
    return CMD5::CalculateFileMd5(p.string(), kMd5ChunkSize);
}

std::string CFileHandler::trim(const std::string& text)
{
    static constexpr const char* kBlank = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlank);
    // For "  ab \r\n", first is 2 and last is 3, so two characters from position 2 remain: "ab".
    return text.substr(first, last - first + 1);
}

// Returns paths that start with `folder`, from this level only and in no particular order; sort
// them if the order matters.
std::vector<std::string> CFileHandler::getAllFilesInFolder(const path& folder)
{
    std::vector<std::string> files;
    if (!FolderExist(folder)) {
        return files;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        if (it->is_regular_file(entryEc)) {
            files.push_back(it->path().string());
        }
    }
    return files;
}

std::vector<std::string> CFileHandler::getAllFilesInFolderNoException(const path& folder)
{
    std::vector<std::string> names;
    if (!FolderExist(folder)) {
        return names;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // Returns bare names, and judges the entry itself: a link to a file is left out here,
        // while getAllFilesInFolder follows the link and lists it.
        if (entry->d_type == DT_REG) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

bool CFileHandler::MatchFileNameInFolder(const path& folder, const std::string& pattern)
{
    if (!FolderExist(folder)) {
        return false;
    }
    // A malformed pattern, or one too complex to run, matches nothing.
    try {
        const std::regex expression(pattern, std::regex::ECMAScript);
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code entryEc;
            // The pattern may match anywhere in the file name, so "log" finds "a.log.1"; use ^ and
            // $ to require the whole name.
            if (it->is_regular_file(entryEc) && std::regex_search(it->path().filename().string(), expression)) {
                return true;
            }
        }
    } catch (const std::regex_error&) {
        return false;
    }
    return false;
}

std::vector<std::string> CFileHandler::getMatchingFilesRecursively(const std::string& matchStr,
                                                                   const std::string& suffix,
                                                                   const std::string& dirPath, bool recursively)
{
    spdlog::debug("qmd matchStr =  {}, suffix = {} ,dirPath = {},recursively = {}", matchStr, suffix, dirPath,
                  recursively);
    std::vector<std::string> matches;
    if (!FolderExist(dirPath)) {
        spdlog::error("qmd Path {} does not exist or is not a directory", dirPath);
        return matches;
    }
    // Shared by both walks below, since either iterator yields the same entry type.
    auto consider = [&](const fs::directory_entry& entry) {
        std::error_code entryEc;
        if (!entry.is_regular_file(entryEc)) {
            return;
        }
        const std::string text = entry.path().string();
        // Searches the whole path, including `dirPath`: with "/data/log" as the folder, "log"
        // matches each file in it. The suffix is plain text, so "bin" accepts "cabin" as well as
        // "x.bin".
        if ((matchStr.empty() || text.find(matchStr) != std::string::npos) &&
            (suffix.empty() || text.ends_with(suffix))) {
            matches.push_back(text);
        }
    };
    std::error_code ec;
    if (recursively) {
        // Without the skip option, one unreadable subfolder would set `ec` and end the whole walk.
        fs::recursive_directory_iterator it(dirPath, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            consider(*it);
        }
    } else {
        fs::directory_iterator it(dirPath, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            consider(*it);
        }
    }
    return matches;
}

std::vector<std::string> CFileHandler::getMatchingFiles(const std::string& matchStr, const std::string& suffix,
                                                        const std::string& dirPath)
{
    return getMatchingFilesRecursively(matchStr, suffix, dirPath, false);
}

namespace {

// Lists the direct subfolders that `accept` approves, as paths beginning with `dirPath`. A missing
// folder is logged and gives an empty list.
template <typename Accept>
std::vector<std::string> directoriesIn(const std::string& dirPath, Accept accept)
{
    std::vector<std::string> dirs;
    if (!CFileHandler::FolderExist(dirPath)) {
        spdlog::error("tarvik CFileHandler::getMatchingDirs !fs::is_directory{}", dirPath);
        return dirs;
    }
    std::error_code ec;
    fs::directory_iterator it(dirPath, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        if (it->is_directory(entryEc) && accept(it->path())) {
            dirs.push_back(it->path().string());
        }
    }
    return dirs;
}

}  // namespace

std::vector<std::string> CFileHandler::getMatchingDirs(const std::string& matchStr, const std::string& dirPath)
{
    return directoriesIn(dirPath, [&](const fs::path& dir) {
        // Tests the whole path, so text that occurs in `dirPath` itself lets all subfolders
        // through.
        return matchStr.empty() || dir.string().find(matchStr) != std::string::npos;
    });
}

std::vector<std::string> CFileHandler::getMatchingSubDirs(const std::string& matchStr, const std::string& dirPath)
{
    return directoriesIn(dirPath, [&](const fs::path& dir) {
        // Tests only the last path element: under "/data/img", "img" finds "img1" but not "raw",
        // which getMatchingDirs would return too.
        return matchStr.empty() || dir.filename().string().find(matchStr) != std::string::npos;
    });
}

std::vector<std::string> CFileHandler::getDirsFormDir(const std::string& dirPath)
{
    // An empty search text accepts each subfolder.
    return getMatchingDirs("", dirPath);
}
