#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/base/paramStore/CDecoratorStoreParam.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CBasicData;
class IDataToHost;
class CSaveProcessorParamThread;
enum EFpgaParam : uint16_t;

// The operation the backup thread runs on one archive.
enum tagEOperationBackUpFile : uint8_t {
    EOPERATION_NONE = 0,
    EMANUAL_GENERATE = 1,
    EDELETE_FILE = 2,
    EAPPLY_FILE = 3,
    EAUTO_GENERATE = 4,
    ERENAME_FILE = 5,
};

// One stored backup: kind (0 automatic, 1 manual) and index.
using BackUpFileRef = std::pair<uint8_t, uint32_t>;

// All work on parameter backup archives: writing one (manual or automatic) from the device
// parameter directory, keeping the backup folders pruned, renaming, deleting and restoring one.
// Short-lived: its user makes it, runs one operation and drops it.
//
// An archive is <name>_idx<N>.zip in the manual or the automatic folder of the backup manager; it
// holds the device parameter directory (profile, WebBackup with the web application's export, one
// preset zip per screen) but never the security data, which lies outside that directory.
class COpBackUpFile : public CDecoratorStoreParam, public CEventCreator {
public:
    // Work-status codes of the generation and the apply (hundredths-of-a-percent progress apart).
    static constexpr uint16_t kResultOk = 0;
    // A backup name that is not one path component (nothing is written).
    static constexpr uint16_t kResultBadName = 10;
    static constexpr uint16_t kResultRestoreFailed = 14;
    static constexpr uint16_t kResultNoSpace = 16;
    static constexpr uint16_t kResultNoArchive = 52;
    static constexpr uint16_t kStatusRunning = 255;
    // The automatic folder and its new archive together may not exceed this.
    static constexpr uint64_t kAutoBackupLimit = 4294967296ULL;
    // Highest number of archives a folder keeps before a new one is written.
    static constexpr std::size_t kKeptArchives = 4;
    static constexpr const char* kAutoBackupName = "backup";

    COpBackUpFile(unsigned short cmdId, tagSInterface interface, IBaseStoreParam* wrapped);
    ~COpBackUpFile() override;

    // Runs one operation to its end on the caller's thread; the outcome reaches the hosts through
    // the work status and the pushes.
    void backUpFiles(const std::string& name, tagEOperationBackUpFile op, BackUpFileRef ref);

    // Builds the temporary archive; its path, or empty text when packing failed.
    std::string saveParam() override;
    // Restores m_filePath/m_fileName; true when the device runs on the restored configuration.
    bool loadParam() override;
    // Whether that archive carries a profile of this device type.
    bool checkFilesVaild();
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;

    // Copies the packed archive into the manual folder under its next index; the work-status result:
    // kResultOk, kResultBadName when the archive's file name would not fit, kResultNoArchive when the
    // copy failed.
    uint16_t manualGenerate(const std::string& tmpArchive, const std::string& name);
    void autoBackUp(const std::string& tmpArchive);
    bool applyBackUpFile(BackUpFileRef ref);
    void renameBackUpFile(BackUpFileRef ref, const std::string& newName);
    void deleteFile(BackUpFileRef ref);
    // Full path of the referenced archive; empty when there is none.
    std::string getBackUpName(BackUpFileRef ref);
    // The one naming rule of the backup archives, shared by the lists, every operation and the
    // export: a file name that ends in "_idx<N>.zip" after a name of at least one character. N
    // beyond 32 bits saturates, so such a name sorts last. Other files are not backups.
    struct SBackUpFileName {
        std::string name;
        uint32_t index = 0;
    };
    static std::optional<SBackUpFileName> parseBackUpFileName(const std::string& fileName);
    // The index of the archive at that path (its file name); none when it is not a backup.
    static std::optional<uint32_t> getFileIndex(const std::string& path);
    // Prunes the folder of op (1 manual, 4 automatic) to its kKeptArchives highest indexes and
    // returns the index for the next archive; 0 for any other op.
    uint32_t checkFileNum(uint8_t op);
    // Body of the progress thread of a manual generation (op 1) or an apply (op 3).
    void sendProgressToHost(CBasicData* basicData, uint8_t op);

    // A backup name becomes a file name in a backup folder: it must be one path component, and not
    // empty (an archive without a name would be no backup by the naming rule).
    static bool isValidBackUpName(const std::string& name);
    // The longest file name, in bytes, that the backup folders' file system holds.
    static constexpr std::size_t kMaxFileNameBytes = 255;
    // The archive file name a backup `name` gets at `index`: <name>_idx<index>.zip.
    static std::string archiveFileName(const std::string& name, uint32_t index);
    // Whether that file name fits the file system: a longer one could never be written, and the
    // backup would be reported as made with no archive behind it.
    static bool archiveNameFits(const std::string& name, uint32_t index);
    // Whether every entry of the archive stays inside the folder it is unpacked into (no absolute
    // name, no ".." step); false also when the archive's directory cannot be read.
    static bool archiveEntriesAreSafe(const std::string& archive);
    // The power-on parameters a restore sends: the power-on set without the background-image data
    // (the restore events send the pictures) and with the input EDIDs; a standing-by backup
    // machine (function open, work mode backup) also leaves the screen links to its master.
    static std::set<EFpgaParam> restorePowerOnParams(uint8_t workMode, uint8_t dualBackUp);

    // Seams for tests: the one-second pauses of the progress thread and the restore's pause, and
    // the file sizes the automatic folder's limit is computed from (empty functions restore them).
    static void setSleepForTesting(CSleepSeam::Sleep sleep);
    using FileSize = std::function<int64_t(const std::string&)>;
    static void setFileSizeForTesting(FileSize size);
    // The renames of the restore's folder swap (from, to; true when done): tests make one fail.
    using FolderRename = std::function<bool(const std::string& from, const std::string& to)>;
    static void setFolderRenameForTesting(FolderRename rename);

    // Hot-standby role the restore respects: work mode (1 backup machine) and function switch
    // (0 open). The importing users write them, and the archive's name and folder, before loadParam.
    uint8_t m_workMode = 0;
    uint8_t m_dualBackUp = 1;
    std::string m_fileName;
    std::string m_filePath;

private:
    static bool renameFolder(const std::string& from, const std::string& to);
    void pushToHost(const std::vector<std::shared_ptr<IDataToHost>>& objects);
    // The two list answers, followed by `tail` when given, in one push.
    void pushLists(const std::shared_ptr<IDataToHost>& tail);
    // The backup folder of a kind; empty for an unknown kind.
    std::string dirOfKind(uint8_t kind) const;
    // The restore's steps that may fail before the device is touched, then the ones after.
    bool prepareRestore(const std::string& archive, const std::string& staging);
    bool swapInAndReload(const std::string& staging);
    void resendToDevice();
    static int64_t fileSize(const std::string& path);
    // Through the sleep seam above.
    static void pause(std::chrono::milliseconds duration);
    // Held while the parameter directory is packed or replaced, so that no save pass writes into
    // it; holds nothing without a parameter-save thread.
    struct SParameterSavesLock {
        CThreadSlot<CSaveProcessorParamThread>::Lease saver;  // outlives the lock of its mutex
        std::unique_lock<std::mutex> lock;
    };
    static SParameterSavesLock lockParameterSaves();
    // The program's parameter-save thread, kept while the lease lives; empty without one.
    static CThreadSlot<CSaveProcessorParamThread>::Lease parameterSaveThread();

    std::string m_autoBackUpDir;
    std::string m_manualBackUpDir;
    std::condition_variable m_eventCv;
    unsigned short m_cmdId;
    std::atomic<bool> m_stopProgress{false};
    tagSInterface m_interface;
};
