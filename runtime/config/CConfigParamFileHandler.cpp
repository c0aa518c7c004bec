/*
 * Keeps the running service in step with its settings file by watching the file and its folder
 * with two separate watchers. An edit in place arrives from the file watcher, while a file that
 * appears, vanishes or is replaced is noticed by comparing inodes when the folder changes. Both
 * paths meet in one dispatch function, which reloads the settings and then runs the callbacks
 * registered for that path. The callbacks adjust the log level and start or stop the capture
 * threads. Watches are armed under one mutex and the maps guarded by another, and neither is held
 * while callbacks run.
 */
#include "runtime/config/CConfigParamFileHandler.h"

#include "platform/CPlatformPaths.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/config/CConfigParamManager.h"
#include "runtime/thread/CThreadManager.h"

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <system_error>
#include <typeinfo>
#include <vector>

namespace {

constexpr const char* kParamConfigPath = "/data/local/videoProcessor/paramConfig.json";

// Returns 0 for a path that is missing, cannot be queried or is not a regular file, so 0 can stand
// for "no file" in the comparisons with the armed inode.
ino_t inodeOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    return status.st_ino;
}

}  // namespace

// Only lambdas are stored here. The centre manager is asked again at each use, so building the
// context neither calls it nor keeps a pointer to its objects.
SConfigParamContext SConfigParamContext::fromCenterManager()
{
    SConfigParamContext context;
    context.settings = [] { return CCenterManager::getInstance()->getConfigParamManager(); };
    context.powerOnCaptureThread = []() -> ICaptureThread* {
        CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
        return threads == nullptr ? nullptr : threads->getPowerOnCaptureThread();
    };
    context.dmesgCaptureThread = []() -> ICaptureThread* {
        CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
        return threads == nullptr ? nullptr : threads->getDmesgCaptureThread();
    };
    return context;
}

// Both arguments are ignored: whatever kind of change arrives, the level is taken afresh from the
// settings.
void CLogLevelChangeCallBack::onFileChangedCallBack(const std::string&, std::set<EFIleChange>)
{
    spdlog::info("{} : {}", typeid(*this).name(), "onFileChangedCallBack");
    CConfigParamManager* settings = m_context.settings ? m_context.settings() : nullptr;
    if (settings == nullptr) {
        return;
    }
    const int level = settings->getAs<int>("spdlog_level", 2);
    // The range is checked before the cast to the enumeration; trace is the lowest valid value and
    // n_levels is one past the highest.
    if (level < spdlog::level::trace || level >= spdlog::level::n_levels) {
        spdlog::error("spdlog_level {} is not a logging level", level);
        return;
    }
    const auto newLevel = static_cast<spdlog::level::level_enum>(level);
    // The default logger's sinks are made at info level: without following the setting down, a
    // debug or trace setting would let lines through the loggers only for their sinks to drop them.
    // A less verbose setting needs no sink change: the loggers already hold those lines back. The
    // sinks go first, so that no line passed by a logger meets a sink still at the old level.
    spdlog::apply_all([newLevel](const std::shared_ptr<spdlog::logger>& logger) {
        for (const spdlog::sink_ptr& sink : logger->sinks()) {
            // A smaller number means more verbose. With a sink at info (2), a setting of debug (1)
            // lowers the sink to 1, while warn (3) leaves it at 2.
            if (sink->level() > newLevel) {
                sink->set_level(newLevel);
            }
        }
    });
    spdlog::set_level(newLevel);
}

void CCaptureChangeCallBack::onFileChangedCallBack(const std::string&, std::set<EFIleChange> changes)
{
    spdlog::info("{} : {}", typeid(*this).name(), "onFileChangedCallBack");
    ICaptureThread* thread = captureThread();
    if (thread == nullptr) {
        return;
    }
    // A change without MODIFY, such as a deleted file, stops the capture without looking at the
    // setting.
    if (!changes.contains(EFIleChange::MODIFY)) {
        if (!thread->threadIsPaused()) {
            thread->stopThread();
        }
        return;
    }
    CConfigParamManager* settings = m_context.settings ? m_context.settings() : nullptr;
    // Without a settings object the capture counts as switched off.
    const bool enabled = settings != nullptr && settings->getAs<bool>(m_key, false);
    if (enabled) {
        // A thread that is running and not paused is left alone, so a change to some other setting
        // does not start it again.
        if (thread->threadIsPaused() || !thread->threadIsRunning()) {
            thread->startThread();
        }
    } else if (!thread->threadIsPaused()) {
        thread->stopThread();
    }
}

ICaptureThread* CPowerOnCaptureChangeCallBack::captureThread()
{
    // An empty function gives null, which the base class takes as nothing to do.
    return m_context.powerOnCaptureThread ? m_context.powerOnCaptureThread() : nullptr;
}

ICaptureThread* CDmesgChangeCallBack::captureThread()
{
    return m_context.dmesgCaptureThread ? m_context.dmesgCaptureThread() : nullptr;
}

CConfigParamFileHandler::CConfigParamFileHandler()
    : CConfigParamFileHandler(CPlatformPaths::rootPath(kParamConfigPath), SConfigParamContext::fromCenterManager())
{
}

CConfigParamFileHandler::CConfigParamFileHandler(std::string path, SConfigParamContext context)
    : m_path(std::move(path)),
      m_context(std::move(context)),
      m_fileWatcher(std::make_shared<CLinuxFileWatcher>()),
      m_folderWatcher(std::make_shared<CLinuxFileWatcher>())
{
    // During construction this virtual call reaches this class's own version, even when the object
    // is of a derived class.
    initalize();
}

// The paths and folders are copied under the lock and the watchers then stopped without it,
// because the folder watcher's thread takes the same mutex in onFolderChanged.
CConfigParamFileHandler::~CConfigParamFileHandler()
{
    std::vector<std::string> paths;
    std::set<std::string> folders;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        folders = m_watchedFolders;
        for (const auto& [path, callbacks] : m_watchMap) {
            paths.push_back(path);
        }
    }
    // The folder watcher re-arms the file watcher: it ends first.
    m_folderWatcher->stopWatch();
    for (const std::string& folder : folders) {
        m_folderWatcher->rmWatchFolder({folder});
    }
    m_folderWatcher.reset();
    m_fileWatcher->stopWatch();
    for (const std::string& path : paths) {
        m_fileWatcher->rmWatchFolder({path});
    }
    m_fileWatcher.reset();
    m_watchMap.clear();
}

// All three callbacks share one path, so only the first addWatchFile call arms a watch; the later
// ones just join the set and return true.
bool CConfigParamFileHandler::initalize()
{
    const std::shared_ptr<CConfigParamChangeCallBackBase> callbacks[] = {
        std::make_shared<CPowerOnCaptureChangeCallBack>(m_context),
        std::make_shared<CDmesgChangeCallBack>(m_context),
        std::make_shared<CLogLevelChangeCallBack>(m_context),
    };
    bool result = true;
    for (const auto& callback : callbacks) {
        // The call stands left of the && so that it still runs after an earlier one has returned
        // false.
        result = addWatchFile(m_path, callback) && result;
    }
    // Both watchers start even when arming failed, since the folder watch is what picks up a file
    // created later.
    m_fileWatcher->startWatch();
    m_folderWatcher->startWatch();
    return result;
}

bool CConfigParamFileHandler::addWatchFile(const std::string& path,
                                           const std::shared_ptr<CConfigParamChangeCallBackBase>& callback)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    bool watchFolder = false;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        const auto entry = m_watchMap.find(path);
        if (entry != m_watchMap.end()) {
            // True here means the callback was registered; it does not tell whether the file is
            // armed at present.
            entry->second.insert(callback);
            return true;
        }
        // The callback is registered before any watch exists, so the first reported change already
        // finds it.
        m_watchMap[path].insert(callback);
        if (!m_fileWatcher) {
            return true;
        }
        // Files in the same folder share one folder watch. A bare file name has no parent folder
        // and gets none.
        watchFolder = !folder.empty() && !m_watchedFolders.contains(folder);
    }
    // No lock of this object is held here: the folder watcher's thread takes them under its own mutex.
    if (watchFolder &&
        m_folderWatcher->addWatchFolder(
            folder, [this](const std::string& changed, std::set<EFIleChange>) { onFolderChanged(changed); })) {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        // The folder is noted only once its watch was added, so after a failure the next new path
        // in that folder tries again.
        m_watchedFolders.insert(folder);
    }
    bool armed = false;
    {
        std::lock_guard<std::mutex> lock(m_armMutex);
        armed = armFileWatch(path);
    }
    if (!armed) {
        // A file not written yet (a fresh device) is no fault: the folder watch arms it once a save
        // creates it.
        std::error_code ec;
        // Only a clear "does not exist" counts as missing; a failed query is logged as an error.
        const bool missing = !std::filesystem::exists(path, ec) && !ec;
        spdlog::log(missing ? spdlog::level::info : spdlog::level::err, "addWatchFile error : {} {}",
                    typeid(*this).name(), "addWatchFile");
        return false;
    }
    return true;
}

// Called with m_armMutex held.
bool CConfigParamFileHandler::armFileWatch(const std::string& path)
{
    m_fileWatcher->rmWatchFolder({path});
    // The entry stays 0 until the watch is really in place, so after a failed attempt the next
    // folder event sees a difference and tries again.
    m_armedInodes[path] = 0;
    // The inode is read before the watch is added. If the file is replaced in between, the
    // recorded inode is the old one and the next folder event arms again; read afterwards, it
    // could hide a watch left on the old file.
    const ino_t inode = inodeOf(path);
    if (inode == 0) {
        return false;
    }
    const bool added =
        m_fileWatcher->addWatchFile(path, [this](const std::string& changed, std::set<EFIleChange> kinds) {
            // The end of the watched file (deleted or replaced) is reported by the folder watch.
            if (kinds.contains(EFIleChange::MODIFY)) {
                onFileChangedCallBack(changed, std::move(kinds));
            }
        });
    if (added) {
        m_armedInodes[path] = inode;
    }
    return added;
}

// On the folder watcher's thread: a file of the folder was created, deleted or moved.
void CConfigParamFileHandler::onFolderChanged(const std::string& folder)
{
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        for (const auto& [path, callbacks] : m_watchMap) {
            paths.push_back(path);
        }
    }
    // Reports are collected under m_armMutex and delivered after its release, so slow callbacks do
    // not hold up arming.
    std::vector<std::pair<std::string, std::set<EFIleChange>>> reports;
    {
        std::lock_guard<std::mutex> lock(m_armMutex);
        for (const std::string& path : paths) {
            if (std::filesystem::path(path).parent_path().string() != folder) {
                continue;
            }
            const ino_t armed = m_armedInodes[path];
            const ino_t current = inodeOf(path);
            // Equal inodes mean the event was about another file, or that this one is still
            // missing (0 and 0). If 41 was armed and the path now has 57, the file was replaced:
            // it is armed again and reported as MODIFY.
            if (current == armed) {
                continue;
            }
            if (current == 0) {
                m_fileWatcher->rmWatchFolder({path});
                m_armedInodes[path] = 0;
                reports.emplace_back(path, std::set<EFIleChange>{EFIleChange::DELETE});
            } else {
                armFileWatch(path);
                reports.emplace_back(path, std::set<EFIleChange>{EFIleChange::MODIFY});
            }
        }
    }
    for (auto& [path, changes] : reports) {
        onFileChangedCallBack(path, std::move(changes));
    }
}

void CConfigParamFileHandler::onFileChangedCallBack(const std::string& path, std::set<EFIleChange> changes)
{
    // Held through the reload and all callbacks, so one change is fully handled before the next.
    // The mutex is not recursive: a callback must not call this function on the same thread.
    std::lock_guard<std::mutex> dispatch(m_dispatchMutex);
    spdlog::info("configParam file changed : {}", path);
    std::set<std::shared_ptr<CConfigParamChangeCallBackBase>> callbacks;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        const auto entry = m_watchMap.find(path);
        if (entry == m_watchMap.end()) {
            return;
        }
        // The copy lets the callbacks run without m_mapMutex, and its shared pointers keep them
        // alive meanwhile.
        callbacks = entry->second;
    }
    try {
        CConfigParamManager* settings = m_context.settings ? m_context.settings() : nullptr;
        // Only a change to the settings object's own file triggers a reload, whatever the kind of
        // change.
        if (settings != nullptr && settings->path() == path) {
            settings->loadParam();
        }
    } catch (const std::exception& e) {
        spdlog::error("configParam reload of {} failed: {}", path, e.what());
    }
    // The set is ordered by pointer, not by registration, so no callback may rely on another
    // having run first. A throwing callback is logged and the rest still run.
    for (const auto& callback : callbacks) {
        try {
            callback->onFileChangedCallBack(path, changes);
        } catch (const std::exception& e) {
            spdlog::error("configParam callback for {} failed: {}", path, e.what());
        }
    }
}
