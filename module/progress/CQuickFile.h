#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/atf_frame/CAtfileFrame.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/progress/CProcessBase.h"
#include "runtime/errorCode/CErrorCode.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class COutputGroup;

enum EQuickFileType : uint8_t {
    QuickFileType_OgComplexLayout = 0,
    QuickFileType_Undefined = 1,
};

// Operations on a quick file, and the two states of a file in use.
enum EQuickFileOp : uint8_t {
    QuickFileOp_Read = 0,
    QuickFileOp_Crc = 1,
    QuickFileOp_Shared = 3,
    QuickFileOp_Write = 4,
    QuickFileOp_Delete = 5,
    QuickFileOp_DeleteOfScreen = 6,
    QuickFileOp_Exclusive = 9,
};

// The outcome of the host's last CRC check of a file; none once the file changed.
enum EQuickFileCrc : uint8_t {
    QuickFileCrc_None = 0,
    QuickFileCrc_Matched = 1,
    QuickFileCrc_Mismatched = 2,
};

using tagUQuickFileFeature = std::array<uint8_t, 15>;

// A binary file that a host keeps on the device for one of its screens and reads and writes in
// byte ranges, without the device interpreting it. Type 0 is the complex layout of a screen
// (feature byte 0 the screen id), kept in the screen's folder; after a change the screen is saved.
class CQuickFile {
public:
    CQuickFile(EQuickFileType type, const tagUQuickFileFeature& feature);
    // A file found on disk.
    CQuickFile(EQuickFileType type, std::string filePath);

    static EQuickFileType byte2QuickFileType(uint8_t byte);
    static const char* typeName(uint8_t type);

    void initPathAndSaveParam();
    const std::string& getFilePath() const;
    bool getFileValid() const;
    int64_t getFileSize() const;
    EQuickFileType getType() const { return m_type; }
    const tagUQuickFileFeature& getFeature() const { return m_feature; }
    const SStoreParamItem& getSaveItem() const { return m_saveItem; }

    // The quick files in the screen's "quickFile" folder (sub-folders skipped); none for no screen.
    static std::vector<CQuickFile> getAffectedFilesForOg(const std::shared_ptr<COutputGroup>& screen);

private:
    void initForType0();

    EQuickFileType m_type;
    tagUQuickFileFeature m_feature{};
    std::string m_path;
    SStoreParamItem m_saveItem{{}, {}, false};
};

// The process-wide registry of quick files in use and of their CRC states: a per-path reader-writer
// lock that never waits inside. An operation that finds its file in use waits in the file's queue,
// holding no thread, and is handed the file in its turn.
class CQuickFileOp {
public:
    // Operations that may wait for one file, and for all files together; one more is refused. A
    // waiting write keeps its data (at most one frame's), so the queues hold at most about 16 MiB.
    static constexpr std::size_t kMaxWaitingPerFile = 64;
    static constexpr std::size_t kMaxWaiting = 256;

    enum class EAdmit { Admitted, Queued, Refused };
    // Called once a queued operation holds its file, on the thread that let go of it: it must only
    // hand the operation on, never run it there.
    using Resume = std::function<void()>;

    static std::shared_ptr<CQuickFileOp> getInstance();

    // Readers (read, CRC check) share a path; a writer needs it free. Operations already waiting
    // for the path go first: a stream of readers cannot keep a writer out.
    bool canOpFile(const std::string& path, EQuickFileOp op);
    // As canOpFile, but an operation that cannot have the path now waits in its queue and `resume`
    // is called once it holds the path. `bounded`: refused when the queues are full (an operation
    // the program itself asked for is never refused).
    EAdmit admit(const std::string& path, EQuickFileOp op, Resume resume, bool bounded = true);
    // Lets go of the path; the next waiting writer, or the waiting readers at the head of its
    // queue, get it.
    void opFileSuccess(const std::string& path);
    // Operations waiting for the path.
    std::size_t waiting(const std::string& path);
    // A non-zero state is kept for the path; 0 forgets it.
    void updateFileCrc(const std::string& path, EQuickFileCrc crc);
    // QuickFileOp_Shared, QuickFileOp_Exclusive, or 0 when the path is not in use.
    uint8_t getFileOpInfo(const std::string& path);
    uint8_t getFileCrcInfo(const std::string& path);
    // Holders of the path (for tests and logs).
    int holders(const std::string& path);

private:
    struct SWaiter {
        bool reader;
        Resume resume;
    };
    // Takes the path for `op` when it is free, or shared with readers and nobody waits; the lock held.
    bool takeLocked(const std::string& path, bool reader);

    std::map<std::string, std::pair<EQuickFileOp, int>> m_opStates;
    std::map<std::string, std::deque<SWaiter>> m_waiters;
    std::size_t m_waiterCount = 0;
    std::map<std::string, EQuickFileCrc> m_crcStates;
    std::mutex m_mutex;
};

// One quick-file operation on the worker pool: read, CRC check, write or delete of a file, or the
// delete of a screen's file found on disk. It takes the file's lock, works, and after a change
// forgets the CRC state and saves the screen. An operation whose file is in use leaves its pool
// thread and waits in the file's queue; it is run again on the pool once it holds the file. Past
// the queue's bound a host's operation is refused with 0x00EF status 13 (busy). A read holds the
// file only while it copies its range: its host may take its answer as slowly as it likes.
class CQuickFileOpProcess : public CProcessBase, public std::enable_shared_from_this<CQuickFileOpProcess> {
public:
    static constexpr std::size_t kHeaderLength = 36;
    static constexpr std::size_t kReadHeaderLength = 40;
    // No quick file grows beyond this: the file size of a write and the range of a read are bounded
    // by it before anything is sized from them.
    static constexpr uint64_t kMaxFileSize = 64ULL * 1024 * 1024;
    // Reads that send their answers at once; a read beyond them is refused with status 13
    // (busy) before its first byte. Each holds about two pieces of its answer (CAtfilePacedAnswer).
    static constexpr unsigned kMaxReadsAtOnce = 8;
    // The command of the quick-file operations, named by their refusals, and the sub-command of each.
    static constexpr uint16_t kReadCommand = 0x0008;
    static constexpr uint8_t kReadSubCommand = 0x04;
    static constexpr uint8_t kCrcSubCommand = 0x03;
    static constexpr uint8_t kWriteSubCommand = 0x02;
    static constexpr uint8_t kDeleteSubCommand = 0x01;

    CQuickFileOpProcess(EQuickFileType type, const tagUQuickFileFeature& feature, EQuickFileOp op,
                        std::vector<uint8_t> block, uint16_t cmdId, const tagSInterface& from, CEventCreator* creator);
    CQuickFileOpProcess(CQuickFile file, uint16_t cmdId, const tagSInterface& from, CEventCreator* creator);
    void updateProcessInfo() override;

    // Put in place of the output and the connections that a read answer goes through (null: the
    // program's own).
    static void setAnswerRoadForTesting(CAtfilePacedAnswer::IRoad* road);

private:
    void startOperatingFile();
    void saveOperatingFile();
    void readFile();
    void crcFile();
    void writeFile();
    void deleteFile();
    void reading(uint64_t start, uint64_t end);
    // The operation is answered with 0x00EF and `status` (a read: in place of its data, before any of it).
    void refuse(CAtfilePacedAnswer::IRoad& road, EErrorCode status);
    // Runs the operation again on the pool once it holds its file.
    void resume();
    // Lets go of the file, once.
    void releaseFile();
    bool writing(uint64_t start, uint64_t end);
    uint32_t blockU32(std::size_t at) const;

    CQuickFile m_quickFile;
    EQuickFileOp m_op;
    std::vector<uint8_t> m_opData;
    std::string m_filePath;
    bool m_operated = false;
    // The operation holds its file's lock (handed over by the queue, or taken).
    bool m_holdsFile = false;
};
