#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Kinds of change a watcher reports; one event may carry several.
enum class EFIleChange {
    MODIFY = 0,
    OPEN = 1,
    CLOSE = 2,
    CREATE = 3,
    DELETE = 4,
    ISDIR = 5,
};

// Called with the path as it was registered (for a folder, not the name of the
// entry inside it that changed) and the kinds of change of one event, which may
// be none.
using FileWatchCallback = std::function<void(const std::string& path, std::set<EFIleChange> changes)>;

// Tells interested code when a watched folder or file changes.
class CAbstractFileWatcher {
public:
    virtual ~CAbstractFileWatcher() = default;

    virtual void startWatch() = 0;
    virtual void stopWatch() = 0;
    virtual void rmWatchFolder(const std::vector<std::string>& paths) = 0;
    virtual bool addWatchFolder(const std::string& path, FileWatchCallback callback) = 0;
    virtual void RunLoop() = 0;

protected:
    // Callbacks of every watched path, in registration order.
    std::map<std::string, std::vector<FileWatchCallback>> m_WatchFoldersMap;
};
