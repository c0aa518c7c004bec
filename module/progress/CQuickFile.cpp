#include "module/progress/CQuickFile.h"

#include "core/output/COutputBaseFrame.h"
#include "core/vprotocal/hta_frame/CHostFrameHeader.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/utils/CCrc32.h"
#include "runtime/utils/CFileHandler.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "/quickFile/";
constexpr const char* kComplexLayout = "complexLayout.bin";

CSleepSeam g_sleep;
std::mutex g_answerRoadMutex;

CAtfilePacedAnswer::IRoad* g_answerRoad = nullptr;

// Reads sending their answers at once. Each holds a pool thread and about one piece of its answer
// for as long as its host takes to read it; one more is refused before its first byte.
std::atomic<unsigned> g_readsSending{0};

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
            std::fill(into + done, into + size, 0);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// start + length <= size without wrap-around; equality passes.
bool rangeFits(uint64_t start, uint64_t length, uint64_t size)
{
    return length <= size && start <= size - length;
}

COutputGroupManger* screenManager()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getOgManager() : nullptr;
}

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
    initPathAndSaveParam();
}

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
    std::shared_ptr<COutputGroup> screen =
        screens != nullptr ? screens->getOutputGroup(SScreenGroupId(m_feature[0])) : nullptr;
    if (!screen) {
        return;
    }
    m_path = screen->getSaveDir() + kFolder + kComplexLayout;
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
    static const std::shared_ptr<CQuickFileOp> instance = std::make_shared<CQuickFileOp>();
    return instance;
}

bool CQuickFileOp::canOpFile(const std::string& path, EQuickFileOp op)
{
    const bool reader = op == QuickFileOp_Read || op == QuickFileOp_Crc;
    std::lock_guard<std::mutex> lock(m_mutex);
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

void CQuickFileOp::opFileSuccess(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_opStates.find(path);
    if (found == m_opStates.end()) {
        return;
    }
    if (--found->second.second <= 0) {
        m_opStates.erase(found);
    }
}

void CQuickFileOp::updateFileCrc(const std::string& path, EQuickFileCrc crc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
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

CQuickFileOpProcess::CQuickFileOpProcess(CQuickFile file, uint16_t cmdId, const tagSInterface& from,
                                         CEventCreator* creator)
    : CProcessBase(cmdId, from, creator),
      m_quickFile(std::move(file)),
      m_op(QuickFileOp_DeleteOfScreen),
      m_filePath(m_quickFile.getFilePath())
{
}

void CQuickFileOpProcess::setSleepForTesting(Sleep sleep)
{
    g_sleep.set(std::move(sleep));
}

void CQuickFileOpProcess::setAnswerRoadForTesting(CAtfilePacedAnswer::IRoad* road)
{
    std::lock_guard lock(g_answerRoadMutex);
    g_answerRoad = road;
}

uint32_t CQuickFileOpProcess::blockU32(std::size_t at) const
{
    if (at + 4 > m_opData.size()) {
        return 0;
    }
    return static_cast<uint32_t>(m_opData[at]) | (static_cast<uint32_t>(m_opData[at + 1]) << 8) |
           (static_cast<uint32_t>(m_opData[at + 2]) << 16) | (static_cast<uint32_t>(m_opData[at + 3]) << 24);
}

void CQuickFileOpProcess::updateProcessInfo()
{
    if (m_filePath.empty() || (m_op != QuickFileOp_Write && !m_quickFile.getFileValid())) {
        return;
    }
    const std::shared_ptr<CQuickFileOp> registry = CQuickFileOp::getInstance();
    while (!registry->canOpFile(m_filePath, m_op)) {
        g_sleep(std::chrono::milliseconds(100));
    }
    try {
        startOperatingFile();
        saveOperatingFile();
    } catch (const std::exception& e) {
        spdlog::error("CQuickFileOpProcess {} failed: {}", m_filePath, e.what());
    }
    registry->opFileSuccess(m_filePath);
    m_processFinished = true;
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
    CQuickFileOp::getInstance()->updateFileCrc(m_filePath, QuickFileCrc_None);
    SStoreParamItem(m_quickFile.getSaveItem()).activeSaveThread();
}

void CQuickFileOpProcess::readFile()
{
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(m_quickFile.getFileSize(), 0));
    const uint32_t start = blockU32(24);
    const uint32_t length = blockU32(28);
    if (!rangeFits(start, length, size) || length > kMaxFileSize) {
        spdlog::error("{}: error parameter exists, op pos is error, fileSize {}, startAddr {}, opLen {}", "readFile",
                      size, start, length);
        return;
    }
    reading(start, uint64_t(start) + length);
    m_operated = true;
}

void CQuickFileOpProcess::reading(uint64_t start, uint64_t end)
{
    CAtfilePacedAnswer::IRoad* road = nullptr;
    {
        std::lock_guard lock(g_answerRoadMutex);
        road = g_answerRoad;
    }
    if (road == nullptr) {
        road = &CAtfilePacedAnswer::IRoad::program();
    }
    const uint64_t n = end - start;
    const CReadSlot slot;
    if (!slot) {
        spdlog::warn("readFile: {} reads send their answers, the read of {} bytes of {} refused", kMaxReadsAtOnce, n,
                     m_filePath);
        refuseRead(*road, EErrorCode::device_or_resource_busy);
        return;
    }
    const int fd = ::open(m_filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        spdlog::error("readFile: {} cannot be opened: {}", m_filePath, std::strerror(errno));
        refuseRead(*road, EErrorCode::io_error);
        return;
    }
    // The answer is made a piece at a time, its CRC-32 (in its head) by a first pass in the same
    // buffer: a read holds about one piece whatever the file's size.
    const std::size_t pieceBytes = CAtfilePacedAnswer::kPieceBytes;
    std::vector<uint8_t> piece(pieceBytes);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t at = 0; at < n;) {
        const auto size = static_cast<std::size_t>(std::min<uint64_t>(pieceBytes, n - at));
        if (!readAt(fd, piece.data(), size, start + at)) {
            spdlog::error("readFile: {} ended before {} bytes from {}", m_filePath, n, start);
        }
        crc = crc32(crc, piece.data(), static_cast<uInt>(size));
        at += size;
    }
    std::fill(piece.begin(), piece.begin() + kReadHeaderLength, 0);
    piece[0] = m_quickFile.getType();
    std::copy(m_quickFile.getFeature().begin(), m_quickFile.getFeature().end(), piece.begin() + 1);
    putLe32(piece, 24, static_cast<uint32_t>(m_quickFile.getFileSize()));
    putLe32(piece, 28, static_cast<uint32_t>(start));
    putLe32(piece, 32, static_cast<uint32_t>(n));
    putLe32(piece, 36, static_cast<uint32_t>(crc));

    const uint64_t total = kReadHeaderLength + n;
    CAtfilePacedAnswer answer(static_cast<uint32_t>(total), getCmdId(), getInterface(), *road);
    // Answer byte `at` is file byte start + at - 40.
    CAtfilePacedAnswer::EState state = CAtfilePacedAnswer::EState::Sending;
    for (uint64_t at = 0; at < total && state == CAtfilePacedAnswer::EState::Sending;) {
        const auto size = static_cast<std::size_t>(std::min<uint64_t>(pieceBytes, total - at));
        const std::size_t head = at == 0 ? kReadHeaderLength : 0;
        readAt(fd, piece.data() + head, size - head, start + at + head - kReadHeaderLength);
        state = answer.sendPiece(piece.data(), size);
        at += size;
    }
    ::close(fd);
    state = answer.finish();
    if (state == CAtfilePacedAnswer::EState::Refused) {
        refuseRead(*road, EErrorCode::device_or_resource_busy);
    }
}

void CQuickFileOpProcess::refuseRead(CAtfilePacedAnswer::IRoad& road, EErrorCode status)
{
    const std::vector<uint8_t> bytes = CHostFrameHeader::standardAnswer(getCmdId(), kReadCommand, kReadSubCommand, true,
                                                                        0, static_cast<uint16_t>(status), nullptr, 0);
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_HTA_LAN;
    frame->interface = getInterface();
    frame->setData(bytes.data(), bytes.size());
    frame->debug = "host_answer_immediately";
    road.queue(std::make_shared<COutputRawFrame>(frame));
}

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
    const uint32_t computed = CCrc32::calculateCRC(m_filePath, start, uint64_t(start) + length);
    spdlog::info("{}, crc={}, calcCrc={}", "crcFile", expected, computed);
    CQuickFileOp::getInstance()->updateFileCrc(m_filePath,
                                               expected == computed ? QuickFileCrc_Matched : QuickFileCrc_Mismatched);
    m_operated = true;
}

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
        const int fd = ::open(m_filePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
    }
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
        CFileHandler::RemoveFolder(path.parent_path());
    }
    CFileHandler::RemoveFile(path);
    m_operated = true;
}
