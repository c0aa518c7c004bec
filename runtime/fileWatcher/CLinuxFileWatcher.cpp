#include "runtime/fileWatcher/CLinuxFileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

namespace {

constexpr unsigned int kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr unsigned int kFileMask = IN_MODIFY | IN_DELETE_SELF;
constexpr std::size_t kReadSize = 32 * 1024;
constexpr std::chrono::milliseconds kPollInterval{50};

// Layout of one event as the kernel writes it: wd, mask, cookie, name length
// (native 32-bit values), then the name padded with NULs to that length.
constexpr std::size_t kEventHeaderSize = 16;
constexpr std::size_t kMaskOffset = 4;
constexpr std::size_t kNameLengthOffset = 12;

std::uint32_t nativeU32(const std::uint8_t* at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

std::set<EFIleChange> changesOf(std::uint32_t mask)
{
    std::set<EFIleChange> changes;
    if ((mask & IN_MODIFY) != 0) {
        changes.insert(EFIleChange::MODIFY);
    }
    if ((mask & IN_OPEN) != 0) {
        changes.insert(EFIleChange::OPEN);
    }
    if ((mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0) {
        changes.insert(EFIleChange::CLOSE);
    }
    if ((mask & IN_CREATE) != 0) {
        changes.insert(EFIleChange::CREATE);
    }
    if ((mask & IN_DELETE) != 0) {
        changes.insert(EFIleChange::DELETE);
    }
    if ((mask & IN_ISDIR) != 0) {
        changes.insert(EFIleChange::ISDIR);
    }
    return changes;
}

}  // namespace

CLinuxFileWatcher::~CLinuxFileWatcher()
{
    // The thread reads the tables: it goes before they do.
    deleteThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_descriptors.clear();
    m_WatchFoldersMap.clear();
}

void CLinuxFileWatcher::startWatch()
{
    if (threadIsRunning()) {
        std::cerr << "FileWatcher already running" << std::endl;
        return;
    }
    startThread(true, ThreadOpt_NoWait);
}

void CLinuxFileWatcher::stopWatch()
{
    pauseThread(ThreadOpt_NoWait);
}

void CLinuxFileWatcher::RunLoop() {}

bool CLinuxFileWatcher::addWatchFolder(const std::string& path, FileWatchCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return addWatch(path, std::move(callback), kFolderMask, "Failed to add watch for ");
}

bool CLinuxFileWatcher::addWatchFile(const std::string& path, FileWatchCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    return addWatch(path, std::move(callback), kFileMask, "Failed to add watch for file: ");
}

// Called with m_mutex held.
bool CLinuxFileWatcher::addWatch(const std::string& path, FileWatchCallback callback, unsigned int mask,
                                 const char* failure)
{
    if (!m_WatchFoldersMap.contains(path)) {
        UniqueFd instance(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!instance) {
            std::cerr << "Failed to initialize inotify" << std::endl;
            return false;
        }
        const int watch = ::inotify_add_watch(instance.get(), path.c_str(), mask);
        if (watch < 0) {
            std::cerr << failure << path << std::endl;
            return false;
        }
        m_descriptors[path] = SWatch{std::move(instance), watch};
    }
    m_WatchFoldersMap[path].push_back(std::move(callback));
    return true;
}

void CLinuxFileWatcher::rmWatchFolder(const std::vector<std::string>& paths)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& path : paths) {
        const auto record = m_descriptors.find(path);
        if (record != m_descriptors.end()) {
            const SWatch& watch = record->second;
            // EINVAL: the kernel has ended the watch already (the file was deleted or replaced
            // by a rename, as every settings save does); nothing failed.
            if (::inotify_rm_watch(watch.instance.get(), watch.watch) != 0 && errno != EINVAL) {
                spdlog::warn("rm_watch failed {}  ", path);
            }
            m_descriptors.erase(record);
        }
        m_WatchFoldersMap.erase(path);
    }
}

void CLinuxFileWatcher::ThreadRun()
{
    std::this_thread::sleep_for(kPollInterval);

    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        paths.reserve(m_WatchFoldersMap.size());
        for (const auto& [path, callbacks] : m_WatchFoldersMap) {
            paths.push_back(path);
        }
    }
    for (const std::string& path : paths) {
        pollPath(path);
    }
}

// Reads and hands out the pending events of one path. The mutex is held from
// the look-up of the instance to the last callback, so a concurrent removal
// can neither close the descriptor under the read nor drop callbacks in use.
void CLinuxFileWatcher::pollPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto record = m_descriptors.find(path);
    if (record == m_descriptors.end()) {
        return;
    }
    std::vector<std::uint8_t> buffer(kReadSize, 0);
    const ssize_t length = ::read(record->second.instance.get(), buffer.data(), buffer.size());
    if (length <= 0) {
        return;
    }
    spdlog::info("tarvik CLinuxFileWatcher::ThreadRun() len{}", length);

    // Records and callbacks are added and dropped together under the mutex.
    const auto watched = m_WatchFoldersMap.find(path);
    if (watched == m_WatchFoldersMap.end()) {
        return;
    }
    const std::vector<FileWatchCallback>& callbacks = watched->second;
    const auto total = static_cast<std::size_t>(length);
    std::size_t offset = 0;
    while (offset + kEventHeaderSize <= total) {
        const std::uint8_t* event = buffer.data() + offset;
        const std::uint32_t mask = nativeU32(event + kMaskOffset);
        const std::uint32_t nameLength = nativeU32(event + kNameLengthOffset);
        if (nameLength > total - offset - kEventHeaderSize) {
            break;
        }
        const char* name = reinterpret_cast<const char*>(event + kEventHeaderSize);
        const std::string entry(name, ::strnlen(name, nameLength));
        offset += kEventHeaderSize + nameLength;

        spdlog::info("tarvik CLinuxFileWatcher::m_WatchFoldersMap {} {}", path, entry);
        const std::set<EFIleChange> changes = changesOf(mask);
        for (const FileWatchCallback& callback : callbacks) {
            // A failing callback must not end the watcher's thread for every other path.
            try {
                callback(path, changes);
            } catch (const std::exception& e) {
                spdlog::error("CLinuxFileWatcher callback of {} failed: {}", path, e.what());
            } catch (...) {
                spdlog::error("CLinuxFileWatcher callback of {} failed", path);
            }
        }
    }
}
