/*
 * Reads, checks, writes and deletes a screen's layout file for host commands, with one shared
 * registry deciding who may use a path. An operation first asks the registry: it runs at once,
 * waits in a queue until it is handed the path and run again on the pool, or is refused. Reads and
 * CRC checks share a path, while writes and deletes hold it alone. Each hold must be given back
 * exactly once, because that is what wakes the next waiters. A read copies its range first where
 * it can, so that a slow host does not keep the file busy.
 */
#include "module/progress/CQuickFile.h"

#include "core/output/COutputBaseFrame.h"
#include "core/vprotocal/hta_frame/CHostFrameHeader.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/utils/CCrc32.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/worker/CWorkerManager.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "/quickFile/";
constexpr const char* kComplexLayout = "complexLayout.bin";

// Guards the pointer below, which can be replaced while pool threads ask for it.
std::mutex g_answerRoadMutex;

// Null stands for the program's own road. The pointer is not owned here: operations keep using the
// object after the lock is released, so it must outlive them.
CAtfilePacedAnswer::IRoad* g_answerRoad = nullptr;

// Reads sending their answers at once. Each holds a pool thread and about one piece of its answer
// for as long as its host takes to read it (never the file's lock); one more is refused before its
// first byte.
std::atomic<unsigned> g_readsSending{0};

// One place among the reads that send, given back by the destructor. fetch_add returns the count
// before the increment: with a limit of 4 and 4 reads sending it returns 4, the test fails, and
// the constructor takes its increment back at once. Copying is forbidden because a copy would give
// the same place back twice.
class CReadSlot {
public:
    CReadSlot() : m_taken(g_readsSending.fetch_add(1) < CQuickFileOpProcess::kMaxReadsAtOnce)
    {
        if (!m_taken) {
            --g_readsSending;
        }
    }
    ~CReadSlot()
    {
        if (m_taken) {
            --g_readsSending;
        }
    }
    CReadSlot(const CReadSlot&) = delete;
    CReadSlot& operator=(const CReadSlot&) = delete;
    explicit operator bool() const { return m_taken; }

private:
    bool m_taken;
};

// Reads `size` bytes at `offset`; what the file no longer holds reads as zeros. False on a short read.
bool readAt(int fd, uint8_t* into, std::size_t size, uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into + done, size - done, off_t(offset + done));
        if (got <= 0) {
            // Zeros keep the piece at the length the answer's head announces, and stop bytes of an
            // earlier piece in the same buffer from going out.
            std::fill(into + done, into + size, 0);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes `size` bytes at `offset`; false when the file took fewer.
bool writeAt(int fd, const uint8_t* from, std::size_t size, uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(fd, from + done, size - done, off_t(offset + done));
        // An interrupted call wrote nothing, so the same bytes are tried again at the same offset.
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A result of zero also ends the loop; retrying it could spin for ever.
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// An open file descriptor, closed with its owner.
class CFd {
public:
    CFd() = default;
    explicit CFd(int fd) : m_fd(fd) {}
    // The source is left with -1, so just one object closes the descriptor.
    CFd(CFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CFd& operator=(CFd&& other) noexcept
    {
        // Without this test a self-assignment would close the descriptor and leave the object
        // empty.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    ~CFd() { reset(); }
    void reset()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    int get() const { return m_fd; }
    // Descriptor 0 is valid, so the test is for negative values and not for zero.
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// A file without a name in `folder` (on the quick file's own storage, never in memory), gone when
// it is closed: where a read keeps the range it sends. Where the file system has no unnamed files,
// a named one is made and its name removed at once.
CFd openSnapshot(const fs::path& folder)
{
    CFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // These three errors are taken to mean that unnamed files are not available here, EISDIR being
    // the answer of kernels that do not know O_TMPFILE. Other errors, such as a full disk or
    // missing rights, would hit a named file too and go back to the caller as an empty CFd.
    if (fd || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    // mkostemp replaces the X characters in place, so the name must be a writable string, and the
    // unlink below then uses the name really chosen.
    std::string name = (folder / ".readXXXXXX").string();
    fd = CFd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd) {
        ::unlink(name.c_str());
    }
    return fd;
}

// start + length <= size without wrap-around; equality passes.
bool rangeFits(uint64_t start, uint64_t length, uint64_t size)
{
    // The first test makes the subtraction unable to go below zero. With size 100 and length 40,
    // start 60 passes (60 <= 60) and start 61 fails.
    return length <= size && start <= size - length;
}

CAtfilePacedAnswer::IRoad& answerRoad()
{
    std::lock_guard lock(g_answerRoadMutex);
    return g_answerRoad != nullptr ? *g_answerRoad : CAtfilePacedAnswer::IRoad::program();
}

COutputGroupManger* screenManager()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getOgManager() : nullptr;
}

// Stores the lowest byte first: 296 (0x128) becomes 28 01 00 00 in hexadecimal. The index is
// unchecked, so the vector must already hold at + 4 bytes.
void putLe32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace

// ---- CQuickFile

CQuickFile::CQuickFile(EQuickFileType type, const tagUQuickFileFeature& feature) : m_type(type), m_feature(feature)
{
    // An unknown type or a missing screen leaves the path empty, and later checks take an empty
    // path as no file to work on.
    initPathAndSaveParam();
}

// For a file already found on disk: the path is taken as given, and no save item is set up.
CQuickFile::CQuickFile(EQuickFileType type, std::string filePath) : m_type(type), m_path(std::move(filePath)) {}

EQuickFileType CQuickFile::byte2QuickFileType(uint8_t byte)
{
    return byte == 0 ? QuickFileType_OgComplexLayout : QuickFileType_Undefined;
}

const char* CQuickFile::typeName(uint8_t type)
{
    return type == QuickFileType_OgComplexLayout ? "ogComplexLayout" : "undefined";
}

void CQuickFile::initPathAndSaveParam()
{
    // A further file type needs its own entry here; a type without one ends with an empty path and
    // the error below.
    static const std::map<uint8_t, void (CQuickFile::*)()> initialisers{
        {QuickFileType_OgComplexLayout, &CQuickFile::initForType0}};
    const auto found = initialisers.find(m_type);
    if (found != initialisers.end()) {
        (this->*found->second)();
    }
    if (!m_path.empty()) {
        spdlog::info("{}: file path {}", "initPathAndSaveParam", m_path);
    } else {
        spdlog::error("{}: error parameter exists, file path is empty, fileType {}", "initPathAndSaveParam",
                      typeName(m_type));
    }
}

void CQuickFile::initForType0()
{
    COutputGroupManger* screens = screenManager();
    // The first feature byte selects the screen whose folder holds the file.
    std::shared_ptr<COutputGroup> screen =
        screens != nullptr ? screens->getOutputGroup(SScreenGroupId(m_feature[0])) : nullptr;
    if (!screen) {
        return;
    }
    // The folder constant brings both slashes: a save directory /data/og1 gives
    // /data/og1/quickFile/complexLayout.bin.
    m_path = screen->getSaveDir() + kFolder + kComplexLayout;
    // Names the screen as what has to be saved after the file has changed; saveOperatingFile uses
    // it.
    m_saveItem = SStoreParamItem({}, {std::shared_ptr<IBaseStoreParam>(screen)}, false);
}

const std::string& CQuickFile::getFilePath() const
{
    spdlog::info("tarvik CQuickFile getFilePath {}", m_path);
    return m_path;
}

bool CQuickFile::getFileValid() const
{
    return !m_path.empty() && CFileHandler::FileExist(m_path);
}

int64_t CQuickFile::getFileSize() const
{
    return CFileHandler::GetFileSize(m_path);
}

// Lists the files directly inside the screen's quick file folder and leaves subfolders out. No
// screen, no folder or a folder that cannot be opened gives an empty list.
std::vector<CQuickFile> CQuickFile::getAffectedFilesForOg(const std::shared_ptr<COutputGroup>& screen)
{
    std::vector<CQuickFile> files;
    if (!screen) {
        return files;
    }
    const fs::path folder = screen->getSaveDir() + kFolder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return files;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_directory(ec)) {
            files.emplace_back(QuickFileType_OgComplexLayout, entry.path().string());
        }
    }
    return files;
}

// ---- CQuickFileOp

std::shared_ptr<CQuickFileOp> CQuickFileOp::getInstance()
{
    // C++ runs this initialisation once, even when several pool threads arrive together, so they
    // share one set of holds and queues.
    static const std::shared_ptr<CQuickFileOp> instance = std::make_shared<CQuickFileOp>();
    return instance;
}

// Tries to take the path for one operation; the caller must hold m_mutex. A path without an entry
// is free. With an empty queue, a reader turns {Shared, 2} into {Shared, 3}, while a writer gets
// false for any existing entry.
bool CQuickFileOp::takeLocked(const std::string& path, bool reader)
{
    const auto waiters = m_waiters.find(path);
    // Newcomers do not pass those who already wait. Otherwise a steady stream of readers could
    // keep a queued writer waiting for ever.
    if (waiters != m_waiters.end() && !waiters->second.empty()) {
        return false;
    }
    const auto found = m_opStates.find(path);
    if (found != m_opStates.end()) {
        if (reader && found->second.first == QuickFileOp_Shared) {
            ++found->second.second;
            return true;
        }
        return false;
    }
    m_opStates[path] = {reader ? QuickFileOp_Shared : QuickFileOp_Exclusive, 1};
    return true;
}

// Does more than ask: true means the path is now held, and the caller owes one opFileSuccess for
// it. It never queues.
bool CQuickFileOp::canOpFile(const std::string& path, EQuickFileOp op)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return takeLocked(path, op == QuickFileOp_Read || op == QuickFileOp_Crc);
}

// Takes the path or queues for it under a single lock. If the two were separate, the last holder
// could leave in between and nobody would wake the new waiter. The resume function is kept just
// when the answer is Queued; by the time it is called, the path has already been taken for that
// waiter.
CQuickFileOp::EAdmit CQuickFileOp::admit(const std::string& path, EQuickFileOp op, Resume resume, bool bounded)
{
    const bool reader = op == QuickFileOp_Read || op == QuickFileOp_Crc;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (takeLocked(path, reader)) {
        return EAdmit::Admitted;
    }
    std::deque<SWaiter>& queue = m_waiters[path];
    // Two limits apply, one for this path and one across all paths. An unbounded caller passes
    // both, but still counts towards them for the others.
    if (bounded && (queue.size() >= kMaxWaitingPerFile || m_waiterCount >= kMaxWaiting)) {
        // The lookup above created this entry. It can be empty here when waiters on other paths
        // have used up the overall limit, and leaving it would make the map grow with each
        // refusal.
        if (queue.empty()) {
            m_waiters.erase(path);
        }
        return EAdmit::Refused;
    }
    queue.push_back({reader, std::move(resume)});
    ++m_waiterCount;
    return EAdmit::Queued;
}

// Gives back one hold, after a failed operation as well as a successful one. When the last holder
// leaves, the path goes directly to the head of the queue. A path that nobody holds is ignored.
void CQuickFileOp::opFileSuccess(const std::string& path)
{
    // Collected under the lock but called after it: a resume that cannot reach the pool releases
    // its path by calling this method again, which would deadlock on the mutex.
    std::vector<Resume> handedOver;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_opStates.find(path);
        if (found == m_opStates.end()) {
            return;
        }
        if (--found->second.second > 0) {
            return;
        }
        m_opStates.erase(found);
        const auto waiters = m_waiters.find(path);
        if (waiters == m_waiters.end()) {
            return;
        }
        // A writer at the head gets the file alone; readers at the head share it.
        std::deque<SWaiter>& queue = waiters->second;
        const bool reader = !queue.empty() && queue.front().reader;
        // Takes one writer, or the unbroken run of readers at the head. A queue of reader, reader,
        // writer, reader hands over the first two and leaves writer, reader; a queue of writer,
        // reader hands over the writer alone.
        while (!queue.empty() && (handedOver.empty() || (reader && queue.front().reader))) {
            handedOver.push_back(std::move(queue.front().resume));
            queue.pop_front();
            --m_waiterCount;
        }
        if (!handedOver.empty()) {
            // The new hold is entered before the lock is released, with one count for each
            // operation handed over, so no newcomer can slip in before they start.
            m_opStates[path] = {reader ? QuickFileOp_Shared : QuickFileOp_Exclusive, int(handedOver.size())};
        }
        if (queue.empty()) {
            m_waiters.erase(waiters);
        }
    }
    for (Resume& resume : handedOver) {
        resume();
    }
}

// Uses find instead of the index operator, so that asking about a path does not create an empty
// queue.
std::size_t CQuickFileOp::waiting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_waiters.find(path);
    return found == m_waiters.end() ? 0 : found->second.size();
}

void CQuickFileOp::updateFileCrc(const std::string& path, EQuickFileCrc crc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No result is stored as no entry, which getFileCrcInfo reports as 0.
    if (crc == QuickFileCrc_None) {
        m_crcStates.erase(path);
    } else {
        m_crcStates[path] = crc;
    }
}

uint8_t CQuickFileOp::getFileOpInfo(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_opStates.find(path);
    return found == m_opStates.end() ? 0 : found->second.first;
}

uint8_t CQuickFileOp::getFileCrcInfo(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_crcStates.find(path);
    return found == m_crcStates.end() ? 0 : found->second;
}

int CQuickFileOp::holders(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_opStates.find(path);
    return found == m_opStates.end() ? 0 : found->second.second;
}

// ---- CQuickFileOpProcess

CQuickFileOpProcess::CQuickFileOpProcess(EQuickFileType type, const tagUQuickFileFeature& feature, EQuickFileOp op,
                                         std::vector<uint8_t> block, uint16_t cmdId, const tagSInterface& from,
                                         CEventCreator* creator)
    : CProcessBase(cmdId, from, creator),
      m_quickFile(type, feature),
      m_op(op),
      m_opData(std::move(block)),
      m_filePath(m_quickFile.getFilePath())
{
}

// Used for a file known by its path alone. The path is read from the member because the parameter
// has been moved from, which requires m_quickFile to be initialised before m_filePath. This kind
// of delete waits without a limit.
CQuickFileOpProcess::CQuickFileOpProcess(CQuickFile file, uint16_t cmdId, const tagSInterface& from,
                                         CEventCreator* creator)
    : CProcessBase(cmdId, from, creator),
      m_quickFile(std::move(file)),
      m_op(QuickFileOp_DeleteOfScreen),
      m_filePath(m_quickFile.getFilePath())
{
}

void CQuickFileOpProcess::setAnswerRoadForTesting(CAtfilePacedAnswer::IRoad* road)
{
    std::lock_guard lock(g_answerRoadMutex);
    g_answerRoad = road;
}

// Reads a number stored lowest byte first, so 28 01 00 00 in hexadecimal is 296. Beyond the end of
// the block it gives 0 instead of reading past it, and a short block therefore looks like an empty
// range at position 0.
uint32_t CQuickFileOpProcess::blockU32(std::size_t at) const
{
    if (at + 4 > m_opData.size()) {
        return 0;
    }
    return static_cast<uint32_t>(m_opData[at]) | (static_cast<uint32_t>(m_opData[at + 1]) << 8) |
           (static_cast<uint32_t>(m_opData[at + 2]) << 16) | (static_cast<uint32_t>(m_opData[at + 3]) << 24);
}

// Can run twice for one operation. The first call may queue it and return; resume then marks the
// path as held and has it run again, and this second call skips the admission.
void CQuickFileOpProcess::updateProcessInfo()
{
    // A write may create its file, so it need not exist yet. An operation that already holds the
    // path must not leave here even if the file has gone, because the path would never be
    // released.
    if (m_filePath.empty() || (m_op != QuickFileOp_Write && !m_holdsFile && !m_quickFile.getFileValid())) {
        return;
    }
    const std::shared_ptr<CQuickFileOp> registry = CQuickFileOp::getInstance();
    if (!m_holdsFile) {
        // Only an operation held by a shared pointer can wait in the queue and be run again.
        const std::shared_ptr<CQuickFileOpProcess> self = weak_from_this().lock();
        CQuickFileOp::EAdmit admitted = CQuickFileOp::EAdmit::Refused;
        if (self) {
            // The queued function owns a shared pointer, which keeps this operation alive while it
            // waits.
            admitted = registry->admit(
                m_filePath, m_op, [self] { self->resume(); }, m_op != QuickFileOp_DeleteOfScreen);
        } else if (registry->canOpFile(m_filePath, m_op)) {
            admitted = CQuickFileOp::EAdmit::Admitted;
        }
        if (admitted == CQuickFileOp::EAdmit::Queued) {
            spdlog::info("CQuickFileOpProcess: {} is in use, operation {} waits for it", m_filePath, int(m_op));
            // Nothing may be changed after Queued: another thread may already have been handed the
            // path and be running this same object.
            return;
        }
        if (admitted == CQuickFileOp::EAdmit::Refused) {
            spdlog::warn("CQuickFileOpProcess: {} is in use and {} operations wait, operation {} refused", m_filePath,
                         registry->waiting(m_filePath), int(m_op));
            refuse(answerRoad(), EErrorCode::device_or_resource_busy);
            m_processFinished = true;
            return;
        }
        m_holdsFile = true;
    }
    // A file deleted while the operation waited: as if it had not been there.
    if (m_op == QuickFileOp_Write || m_quickFile.getFileValid()) {
        // An exception must not skip the release below, or later operations on this path would
        // wait behind a holder that has ended.
        try {
            startOperatingFile();
            saveOperatingFile();
        } catch (const std::exception& e) {
            spdlog::error("CQuickFileOpProcess {} failed: {}", m_filePath, e.what());
        }
    }
    // Does nothing when reading has already released the file before sending.
    releaseFile();
    m_processFinished = true;
}

// Called from opFileSuccess on the thread of the operation that just left, with the path already
// taken for this one. The work goes to the pool, so the leaving operation does not have to carry
// it out.
void CQuickFileOpProcess::resume()
{
    m_holdsFile = true;
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    try {
        if (workers != nullptr && workers->run(shared_from_this(), EventRunMode_Pool)) {
            return;
        }
        spdlog::error("CQuickFileOpProcess: no worker pool, operation {} on {} dropped", int(m_op), m_filePath);
    } catch (const std::exception& e) {
        spdlog::error("CQuickFileOpProcess: operation {} on {} dropped: {}", int(m_op), m_filePath, e.what());
    }
    // Reached when the pool did not take the operation; giving the path back lets those behind it
    // in the queue go on.
    releaseFile();
}

void CQuickFileOpProcess::releaseFile()
{
    // The flag makes repeated calls harmless. A second opFileSuccess would take away a hold that
    // belongs to another operation.
    if (m_holdsFile) {
        m_holdsFile = false;
        CQuickFileOp::getInstance()->opFileSuccess(m_filePath);
    }
}

void CQuickFileOpProcess::startOperatingFile()
{
    switch (m_op) {
        case QuickFileOp_Read: readFile(); break;
        case QuickFileOp_Crc: crcFile(); break;
        case QuickFileOp_Write: writeFile(); break;
        case QuickFileOp_Delete:
        case QuickFileOp_DeleteOfScreen: deleteFile(); break;
        default: spdlog::error("Unsupported operation!"); break;
    }
}

void CQuickFileOpProcess::saveOperatingFile()
{
    if (!m_operated || m_op == QuickFileOp_Read || m_op == QuickFileOp_Crc || m_op == 2 ||
        m_op == QuickFileOp_DeleteOfScreen) {
        return;
    }
    // The content has changed, so an earlier CRC result no longer describes it.
    CQuickFileOp::getInstance()->updateFileCrc(m_filePath, QuickFileCrc_None);
    SStoreParamItem(m_quickFile.getSaveItem()).activeSaveThread();
}

void CQuickFileOpProcess::readFile()
{
    // A negative size counts as an empty file. Cast directly it would become a huge number, and
    // nearly any range would seem to fit.
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(m_quickFile.getFileSize(), 0));
    const uint32_t start = blockU32(24);
    const uint32_t length = blockU32(28);
    if (!rangeFits(start, length, size) || length > kMaxFileSize) {
        spdlog::error("{}: error parameter exists, op pos is error, fileSize {}, startAddr {}, opLen {}", "readFile",
                      size, start, length);
        return;
    }
    // Widened before the addition, so that the end cannot wrap at 32 bits.
    reading(start, uint64_t(start) + length);
    m_operated = true;
}

// Answers with the bytes from start up to but not including end, in two passes: the first computes
// the CRC and keeps a copy if possible, the second sends.
void CQuickFileOpProcess::reading(uint64_t start, uint64_t end)
{
    CAtfilePacedAnswer::IRoad& road = answerRoad();
    const uint64_t n = end - start;
    // Lives until the method returns, so the place stays taken during the sending as well.
    const CReadSlot slot;
    if (!slot) {
        spdlog::warn("readFile: {} reads send their answers, the read of {} bytes of {} refused", kMaxReadsAtOnce, n,
                     m_filePath);
        refuse(road, EErrorCode::device_or_resource_busy);
        return;
    }
    const CFd file(::open(m_filePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        spdlog::error("readFile: {} cannot be opened: {}", m_filePath, std::strerror(errno));
        refuse(road, EErrorCode::io_error);
        return;
    }
    // The answer is made a piece at a time: a read holds about one piece whatever the file's size.
    // Its range is copied while the read holds the file, its CRC-32 (in the head) in the same pass:
    // into the piece when the answer is one piece, else into a snapshot of its own beside the file,
    // so that the file is free again before the first byte leaves however slowly the host reads.
    const uint64_t total = kReadHeaderLength + n;
    const auto pieceBytes = static_cast<std::size_t>(std::min<uint64_t>(CAtfilePacedAnswer::kPieceBytes, total));
    std::vector<uint8_t> piece(pieceBytes);
    CFd snapshot;
    if (total > pieceBytes) {
        snapshot = openSnapshot(fs::path(m_filePath).parent_path());
        if (!snapshot) {
            spdlog::warn("readFile: no snapshot of {} beside it ({}), the file stays held while its answer is sent",
                         m_filePath, std::strerror(errno));
        }
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t at = 0; at < n;) {
        // An answer of one piece is read straight behind its 40-byte head and the loop runs at
        // most once. A longer answer uses the whole buffer for copying, since its head is written
        // later.
        const std::size_t head = total <= pieceBytes ? kReadHeaderLength : 0;
        const auto size = static_cast<std::size_t>(std::min<uint64_t>(pieceBytes - head, n - at));
        // A short read is logged but does not stop the answer: the missing bytes are zeros, and
        // the CRC is computed over those same zeros.
        if (!readAt(file.get(), piece.data() + head, size, start + at)) {
            spdlog::error("readFile: {} ended before {} bytes from {}", m_filePath, n, start);
        }
        crc = crc32(crc, piece.data() + head, static_cast<uInt>(size));
        // Offsets in the snapshot count from the start of the range and not of the file, hence at
        // and not start + at.
        if (snapshot && !writeAt(snapshot.get(), piece.data(), size, at)) {
            spdlog::warn("readFile: the snapshot of {} took {} of {} bytes ({}), the file stays held", m_filePath, at,
                         n, std::strerror(errno));
            // Dropping the snapshot makes the file itself the source below. The loop still goes
            // on, because the CRC needs the whole range.
            snapshot.reset();
        }
        at += size;
    }
    // The head comes last because it carries the CRC, and because copying a longer answer has
    // overwritten these bytes.
    std::fill(piece.begin(), piece.begin() + kReadHeaderLength, 0);
    piece[0] = m_quickFile.getType();
    std::copy(m_quickFile.getFeature().begin(), m_quickFile.getFeature().end(), piece.begin() + 1);
    // The file's size is taken while the file is still held, so no write can change it first.
    putLe32(piece, 24, static_cast<uint32_t>(m_quickFile.getFileSize()));
    putLe32(piece, 28, static_cast<uint32_t>(start));
    putLe32(piece, 32, static_cast<uint32_t>(n));
    putLe32(piece, 36, static_cast<uint32_t>(crc));
    // Answer byte `at` is byte at - 40 of the range: in the snapshot at that offset, in the file at
    // start + at - 40.
    const int source = snapshot ? snapshot.get() : file.get();
    const uint64_t sourceStart = snapshot ? 0 : start;
    // A long answer without a snapshot still reads the file below, so its hold stays until
    // updateProcessInfo releases it.
    if (total <= pieceBytes || snapshot) {
        releaseFile();
    }

    CAtfilePacedAnswer answer(static_cast<uint32_t>(total), getCmdId(), getInterface(), road);
    CAtfilePacedAnswer::EState state = CAtfilePacedAnswer::EState::Sending;
    for (uint64_t at = 0; at < total && state == CAtfilePacedAnswer::EState::Sending;) {
        const auto size = static_cast<std::size_t>(std::min<uint64_t>(pieceBytes, total - at));
        if (total > pieceBytes) {
            // The first piece keeps the head already in the buffer. If a piece were 1000 bytes and
            // the range 2500, the total is 2540: piece one takes 960 bytes from offset 0, piece
            // two 1000 from offset 960, and the last 540 from offset 1960.
            const std::size_t head = at == 0 ? kReadHeaderLength : 0;
            readAt(source, piece.data() + head, size - head, sourceStart + at + head - kReadHeaderLength);
        }
        state = answer.sendPiece(piece.data(), size);
        at += size;
    }
    // Called after an early stop too; the state it returns decides whether a refusal is still
    // sent.
    state = answer.finish();
    if (state == CAtfilePacedAnswer::EState::Refused) {
        refuse(road, EErrorCode::device_or_resource_busy);
    }
}

// Sends an answer with a status and no data, under the sub-command of the refused operation. A
// read keeps the value set first.
void CQuickFileOpProcess::refuse(CAtfilePacedAnswer::IRoad& road, EErrorCode status)
{
    uint8_t subCommand = kReadSubCommand;
    switch (m_op) {
        case QuickFileOp_Crc: subCommand = kCrcSubCommand; break;
        case QuickFileOp_Write: subCommand = kWriteSubCommand; break;
        case QuickFileOp_Delete: subCommand = kDeleteSubCommand; break;
        case QuickFileOp_DeleteOfScreen: return;  // the program's own: nobody to answer
        default: break;
    }
    const std::vector<uint8_t> bytes = CHostFrameHeader::standardAnswer(getCmdId(), kReadCommand, subCommand, true, 0,
                                                                        static_cast<uint16_t>(status), nullptr, 0);
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_HTA_LAN;
    frame->interface = getInterface();
    frame->setData(bytes.data(), bytes.size());
    frame->debug = "host_answer_immediately";
    road.queue(std::make_shared<COutputRawFrame>(frame));
}

// Compares the CRC of a range with the value the host sent. The outcome is kept in the registry
// for getFileCrcInfo and not sent from here; a range that does not fit leaves the earlier outcome
// in place.
void CQuickFileOpProcess::crcFile()
{
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(m_quickFile.getFileSize(), 0));
    const uint32_t start = blockU32(24);
    const uint32_t length = blockU32(28);
    const uint32_t expected = blockU32(32);
    if (!rangeFits(start, length, size)) {
        spdlog::error("{}: error parameter exists, op pos is error, fileSize {}, startAddr {}, opLen {}", "crcFile",
                      size, start, length);
        return;
    }
    // Passes start and end, not start and length: start 100 with length 50 becomes 100 and 150.
    const uint32_t computed = CCrc32::calculateCRC(m_filePath, start, uint64_t(start) + length);
    spdlog::info("{}, crc={}, calcCrc={}", "crcFile", expected, computed);
    CQuickFileOp::getInstance()->updateFileCrc(m_filePath,
                                               expected == computed ? QuickFileCrc_Matched : QuickFileCrc_Mismatched);
    m_operated = true;
}

// Writes one block into a file that is first brought to its full size, so a file can arrive in
// several blocks. With size 3000 and three blocks of 1000, the first sets the size, and the others
// find it right and touch just their own range.
void CQuickFileOpProcess::writeFile()
{
    const uint32_t start = blockU32(24);
    const uint32_t length = blockU32(28);
    const uint32_t fileSize = blockU32(32);
    // The data are the bytes the host sent: a write that carries fewer than it claims is refused.
    const std::size_t dataSize = m_opData.size() > kHeaderLength ? m_opData.size() - kHeaderLength : 0;
    if (!rangeFits(start, length, fileSize) || dataSize < length || fileSize > kMaxFileSize) {
        spdlog::error("{}: error parameter exists, op pos is error, fileSize {}, dataSize {}, startAddr {}, opLen {}",
                      "writeFile", fileSize, dataSize, start, length);
        return;
    }
    const fs::path path(m_filePath);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        CFileHandler::CreatedFolder(path.parent_path());
        // A failure here is not reported at once; the resize below then fails on the missing file
        // and logs it.
        const int fd = ::open(m_filePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // The left side runs first and sets ec. Resizing cuts a longer file and extends a shorter one
    // with zeros.
    if (fs::file_size(path, ec) != fileSize || ec) {
        fs::resize_file(path, fileSize, ec);
        if (ec) {
            spdlog::error("writeFile: {} cannot take the size {}: {}", m_filePath, fileSize, ec.message());
            return;
        }
    }
    if (writing(start, uint64_t(start) + length)) {
        m_operated = true;
    }
}

// Returns true only when the whole range was written. The data start behind the block's header,
// and the loop continues after a partial write.
bool CQuickFileOpProcess::writing(uint64_t start, uint64_t end)
{
    const int fd = ::open(m_filePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        spdlog::error("writeFile: {} cannot be opened: {}", m_filePath, std::strerror(errno));
        return false;
    }
    const uint64_t n = end - start;
    uint64_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd, m_opData.data() + kHeaderLength + done, n - done, off_t(start + done));
        if (put <= 0) {
            break;
        }
        done += static_cast<uint64_t>(put);
    }
    ::close(fd);
    // Done before the result is judged, so a partly written range is synced as well.
    CFileHandler::SyncFile(m_filePath);
    if (done != n) {
        spdlog::error("writeFile: {} took {} of {} bytes", m_filePath, done, n);
        return false;
    }
    return true;
}

void CQuickFileOpProcess::deleteFile()
{
    spdlog::info("tarvik CQuickFileOpProcess::deleteFile {}", m_filePath);
    const fs::path path(m_filePath);
    std::error_code ec;
    if (!m_filePath.empty() && fs::is_directory(path.parent_path(), ec)) {
        // The folder goes along with the file, including whatever else lies in it.
        CFileHandler::RemoveFolder(path.parent_path());
    }
    CFileHandler::RemoveFile(path);
    // Set whether or not there was anything to remove, so a host's delete still clears the CRC
    // result and saves the screen.
    m_operated = true;
}
