#include "module/progress/CQuickFile.h"

#include "core/vprotocal/atf_frame/CAtfileFrame.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/utils/CCrc32.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

uint32_t quickLe32(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void putLe32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Start + length in 64 bits: a range that does not fit in 32 bits is out of range, not wrapped.
bool rangeFits(uint64_t start, uint64_t length, uint64_t size)
{
    return start + length <= size;
}

}  // namespace

CQuickFile::CQuickFile(EQuickFileType type, const tagUQuickFileFeature& feature)
{
    if (type != QuickFileType_OgComplexLayout) {
        return;
    }
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManager() : nullptr;
    m_owner = screens != nullptr ? screens->getOutputGroup(SScreenGroupId(feature[0])) : nullptr;
    if (!m_owner) {
        spdlog::error("{}: error parameter exists, file path is empty, fileType {}", "initPathAndSaveParam",
                      "ogComplexLayout");
        return;
    }
    m_path = m_owner->getSaveDir() + "/quickFile/complexLayout.bin";
}

EQuickFileType CQuickFile::byte2QuickFileType(uint8_t byte)
{
    return byte == 0 ? QuickFileType_OgComplexLayout : QuickFileType_Undefined;
}

std::mutex& CQuickFileOp::mutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, CQuickFileOp::SEntry>& CQuickFileOp::table()
{
    static std::map<std::string, SEntry> t;
    return t;
}

bool CQuickFileOp::tryAcquire(const std::string& path, bool exclusive)
{
    std::lock_guard<std::mutex> lock(mutex());
    SEntry& e = table()[path];
    if (e.writer || (exclusive && e.readers != 0)) {
        return false;
    }
    if (exclusive) {
        e.writer = true;
    } else {
        ++e.readers;
    }
    return true;
}

void CQuickFileOp::release(const std::string& path, bool exclusive)
{
    std::lock_guard<std::mutex> lock(mutex());
    SEntry& e = table()[path];
    if (exclusive) {
        e.writer = false;
    } else if (e.readers != 0) {
        --e.readers;
    }
}

void CQuickFileOp::setCrcState(const std::string& path, ECrcState state)
{
    std::lock_guard<std::mutex> lock(mutex());
    table()[path].crc = state;
}

CQuickFileOp::ECrcState CQuickFileOp::crcState(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex());
    const auto it = table().find(path);
    return it == table().end() ? CrcState_None : it->second.crc;
}

void CQuickFileOp::forgetCrcState(const std::string& path)
{
    setCrcState(path, CrcState_None);
}

CQuickFileOpProcess::CQuickFileOpProcess(EQuickFileType type, const tagUQuickFileFeature& feature, EQuickFileOp op,
                                         std::vector<uint8_t> data, uint16_t sequence, const tagSInterface& from,
                                         CEventCreator* creator)
    : CProcessBase(sequence, from, creator), m_type(type), m_feature(feature), m_op(op), m_data(std::move(data))
{
    m_data.resize(std::max(m_data.size(), kHeaderLength), 0);
}

void CQuickFileOpProcess::updateProcessInfo()
{
    const CQuickFile file(m_type, m_feature);
    const std::string& path = file.path();
    std::error_code ec;
    if (path.empty() || (m_op != QuickFileOp_Write && !fs::exists(path, ec))) {
        return;
    }
    const bool exclusive = m_op == QuickFileOp_Write || m_op == QuickFileOp_Delete;
    while (!CQuickFileOp::tryAcquire(path, exclusive)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bool changed = false;
    try {
        switch (m_op) {
            case QuickFileOp_Read: readFile(path); break;
            case QuickFileOp_Crc: crcFile(path); break;
            case QuickFileOp_Write: changed = writeFile(path); break;
            case QuickFileOp_Delete: changed = deleteFile(path); break;
        }
        if (changed) {
            CQuickFileOp::forgetCrcState(path);
            if (file.owner()) {
                SStoreParamItem({file.owner().get()}, {}, false).activeSaveThread();
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("CQuickFileOpProcess {} failed: {}", path, e.what());
    }
    CQuickFileOp::release(path, exclusive);
}

void CQuickFileOpProcess::readFile(const std::string& path)
{
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    const uint32_t start = quickLe32(m_data, 24);
    const uint32_t length = quickLe32(m_data, 28);
    if (ec || !rangeFits(start, length, size)) {
        spdlog::error("{}: error parameter exists, op pos is error, fileSize {}, startAddr {}, opLen {}", "readFile",
                      size, start, length);
        return;
    }
    std::vector<uint8_t> block(kReadHeaderLength + length, 0);
    std::copy(m_data.begin(), m_data.begin() + 16, block.begin());
    putLe32(block, 24, static_cast<uint32_t>(size));
    putLe32(block, 28, start);
    putLe32(block, 32, length);
    std::ifstream in(path, std::ios::binary);
    in.seekg(start);
    in.read(reinterpret_cast<char*>(block.data() + kReadHeaderLength), length);
    CCrc32 crc;
    putLe32(block, 36, crc.CrcCompute(block.data() + kReadHeaderLength, length, true));
    CAtfileFrame::answerQuickFileRead(block.data(), static_cast<uint32_t>(block.size()), getCmdId(), getInterface());
}

void CQuickFileOpProcess::crcFile(const std::string& path)
{
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    const uint32_t start = quickLe32(m_data, 24);
    const uint32_t length = quickLe32(m_data, 28);
    const uint32_t expected = quickLe32(m_data, 32);
    if (ec || !rangeFits(start, length, size)) {
        spdlog::error("{}: error parameter exists, op pos is error, fileSize {}, startAddr {}, opLen {}", "crcFile",
                      size, start, length);
        return;
    }
    const uint32_t computed = CCrc32::calculateCRC(path, start, uint64_t(start) + length);
    spdlog::info("{}, crc={}, calcCrc={}", "crcFile", expected, computed);
    CQuickFileOp::setCrcState(
        path, expected == computed ? CQuickFileOp::CrcState_Matched : CQuickFileOp::CrcState_Mismatched);
}

bool CQuickFileOpProcess::writeFile(const std::string& path)
{
    const uint32_t start = quickLe32(m_data, 24);
    const uint32_t length = quickLe32(m_data, 28);
    const uint32_t fileSize = quickLe32(m_data, 32);
    const std::size_t dataSize = m_data.size() - kHeaderLength;
    if (!rangeFits(start, length, fileSize) || dataSize < length) {
        spdlog::error("{}: error parameter exists, op pos is error, fileSize {}, dataSize {}, startAddr {}, opLen {}",
                      "writeFile", fileSize, dataSize, start, length);
        return false;
    }
    fs::create_directories(fs::path(path).parent_path());
    if (!fs::exists(path)) {
        std::ofstream(path, std::ios::binary);
    }
    if (fs::file_size(path) != fileSize) {
        fs::resize_file(path, fileSize);
    }
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(start);
    out.write(reinterpret_cast<const char*>(m_data.data() + kHeaderLength), length);
    out.flush();
    if (!out) {
        spdlog::error("CQuickFileOpProcess::writeFile {} could not be written", path);
        return false;
    }
    return true;
}

bool CQuickFileOpProcess::deleteFile(const std::string& path)
{
    spdlog::info("tarvik CQuickFileOpProcess::deleteFile {}", path);
    std::error_code ec;
    fs::remove_all(fs::path(path).parent_path(), ec);
    fs::remove(path, ec);
    return true;
}
