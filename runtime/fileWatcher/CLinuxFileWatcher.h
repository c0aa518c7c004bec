#pragma once

#include "platform/fd/UniqueFd.h"
#include "runtime/fileWatcher/CAbstractFileWatcher.h"
#include "runtime/thread/IBaseThread.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

// File watcher on Linux inotify: one non-blocking inotify instance per watched
// path, polled every 50 ms by the watcher's own thread. Callbacks run on that
// thread with the watcher's mutex held: a callback must not add or remove
// watches on the same watcher, and a slow one delays every other path.
class CLinuxFileWatcher : public CAbstractFileWatcher, public IBaseThread {
public:
    CLinuxFileWatcher() = default;
    ~CLinuxFileWatcher() override;
    CLinuxFileWatcher(const CLinuxFileWatcher&) = delete;
    CLinuxFileWatcher& operator=(const CLinuxFileWatcher&) = delete;

    // Starts polling; a watcher that has its thread already (running or
    // stopped) only says so on standard error.
    void startWatch() override;
    // Stops polling for good: later events stay in the kernel.
    void stopWatch() override;
    // Ends the watches of the paths (folders or files) and forgets their
    // callbacks; paths that are not watched are ignored. A watch that the
    // kernel ended already (its file deleted or renamed over) is dropped
    // quietly; any other failure to remove a watch is logged as a warning.
    void rmWatchFolder(const std::vector<std::string>& paths) override;
    // Reports entries created, deleted or moved in the folder. A path already
    // watched shares its watch and gets one more callback.
    bool addWatchFolder(const std::string& path, FileWatchCallback callback) override;
    void RunLoop() override;

    // Reports writes to an existing regular file (links followed) and its end
    // (deleted or replaced by a rename: two calls with no changes, after which
    // it must be removed and added again).
    bool addWatchFile(const std::string& path, FileWatchCallback callback);

protected:
    // One polling pass.
    void ThreadRun() override;

private:
    bool addWatch(const std::string& path, FileWatchCallback callback, unsigned int mask, const char* failure);
    void pollPath(const std::string& path);

    struct SWatch {
        UniqueFd instance;  // the inotify instance of the path
        int watch = -1;     // its watch descriptor
    };
    std::map<std::string, SWatch> m_descriptors;
    // Guards m_WatchFoldersMap and m_descriptors.
    std::mutex m_mutex;
};
