#pragma once

#include "runtime/fileWatcher/CLinuxFileWatcher.h"
#include "runtime/thread/ICaptureThread.h"

#include <sys/types.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class CConfigParamManager;

// Interface of a reaction to a change of the settings file.
class CConfigParamChangeCallBackBase {
public:
    virtual ~CConfigParamChangeCallBackBase() = default;
    virtual void onFileChangedCallBack(const std::string& path, std::set<EFIleChange> changes) = 0;
};

// Where the callbacks find the settings and the two capture threads. The
// default looks them up in the centre manager when a change arrives.
struct SConfigParamContext {
    std::function<CConfigParamManager*()> settings;
    std::function<ICaptureThread*()> powerOnCaptureThread;
    std::function<ICaptureThread*()> dmesgCaptureThread;

    static SConfigParamContext fromCenterManager();
};

// Applies "spdlog_level" to every registered logger (and to those made later); their sinks follow
// a more verbose level, so that debug and trace lines really reach the console and rotating.log.
class CLogLevelChangeCallBack : public CConfigParamChangeCallBackBase {
public:
    explicit CLogLevelChangeCallBack(SConfigParamContext context) : m_context(std::move(context)) {}
    void onFileChangedCallBack(const std::string& path, std::set<EFIleChange> changes) override;

private:
    SConfigParamContext m_context;
};

// Runs or pauses a capture thread after a boolean setting.
class CCaptureChangeCallBack : public CConfigParamChangeCallBackBase {
public:
    void onFileChangedCallBack(const std::string& path, std::set<EFIleChange> changes) override;

protected:
    CCaptureChangeCallBack(SConfigParamContext context, std::string key)
        : m_context(std::move(context)), m_key(std::move(key))
    {
    }
    virtual ICaptureThread* captureThread() = 0;

    SConfigParamContext m_context;

private:
    std::string m_key;
};

// "tcpdump_enable": the power-on packet capture.
class CPowerOnCaptureChangeCallBack : public CCaptureChangeCallBack {
public:
    explicit CPowerOnCaptureChangeCallBack(SConfigParamContext context)
        : CCaptureChangeCallBack(std::move(context), "tcpdump_enable")
    {
    }

protected:
    ICaptureThread* captureThread() override;
};

// "dmessage_enable": the kernel-message capture.
class CDmesgChangeCallBack : public CCaptureChangeCallBack {
public:
    explicit CDmesgChangeCallBack(SConfigParamContext context)
        : CCaptureChangeCallBack(std::move(context), "dmessage_enable")
    {
    }

protected:
    ICaptureThread* captureThread() override;
};

// Watches paramConfig.json and runs the change callbacks on every change.
//
// The file is saved by replacing it (write a temporary file, rename), which
// ends a watch on the file itself. A second watcher on the file's folder
// therefore notices a file that is created, replaced or deleted, arms the file
// watch again on the new file and reports the change; the file watch reports
// edits made in place. Before the callbacks run the settings are reloaded when
// the file changed, so they see the values just written.
class CConfigParamFileHandler : public CConfigParamChangeCallBackBase {
public:
    // The settings file of the device, with the centre manager's objects.
    CConfigParamFileHandler();
    CConfigParamFileHandler(std::string path, SConfigParamContext context);
    ~CConfigParamFileHandler() override;
    CConfigParamFileHandler(const CConfigParamFileHandler&) = delete;
    CConfigParamFileHandler& operator=(const CConfigParamFileHandler&) = delete;

    void onFileChangedCallBack(const std::string& path, std::set<EFIleChange> changes) override;
    virtual bool initalize();

    // False when the file cannot be watched yet; the folder watch arms it once it exists.
    bool addWatchFile(const std::string& path, const std::shared_ptr<CConfigParamChangeCallBackBase>& callback);

private:
    void onFolderChanged(const std::string& folder);
    bool armFileWatch(const std::string& path);

    std::string m_path;
    SConfigParamContext m_context;
    std::map<std::string, std::set<std::shared_ptr<CConfigParamChangeCallBackBase>>> m_watchMap;
    std::shared_ptr<CLinuxFileWatcher> m_fileWatcher;
    std::shared_ptr<CLinuxFileWatcher> m_folderWatcher;
    // Guards m_watchMap and m_watchedFolders; taken last, never held while calling out.
    std::mutex m_mapMutex;
    // Guards m_armedInodes and the arming of file watches; never taken on the file watcher's thread.
    std::mutex m_armMutex;
    // Serialises the callbacks, which arrive from both watchers' threads.
    std::mutex m_dispatchMutex;
    // Inode of each watched file at the time its watch was armed; 0 = not armed.
    std::map<std::string, ino_t> m_armedInodes;
    std::set<std::string> m_watchedFolders;
};
