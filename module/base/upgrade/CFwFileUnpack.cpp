/*
 * Reads a .fw package in three passes, each opening the file anew: the CRC-32 trailer is checked
 * over the whole file, then the device id in the file header, then the blocks are walked from
 * front to back. The walk stores each firmware block in m_blocks and offers it to the boards of
 * its type, whose chips may keep a raw pointer to it. For that reason old blocks are released, and
 * the chips' lists reset, before a new package is parsed. The outcome ends up in m_status and goes
 * to the sink if one was given.
 */
#include "module/base/upgrade/CFwFileUnpack.h"

#include "module/base/simulator/CChipSimulator.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/factory/EDeviceID.h"
#include "runtime/utils/CCrc32.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <limits>

namespace {
constexpr std::size_t kBlockTypeOffset = 5;
constexpr std::size_t kPayloadLengthOffset = 24;

// Reads a little-endian value byte by byte, so neither alignment nor the host's byte order
// matters: 78 56 34 12 gives 0x12345678. The cast comes before the shift because a byte of 0x80 or
// more shifted by 24 would overflow a signed int.
uint32_t le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

std::list<CSubBoardSimulator*> liveBoards()
{
    return CDeviceSimulator::getInstance()->getSubBoardSimulators<CSubBoardSimulator*>(1);
}

// The size test must come first: with a text shorter than the suffix the subtraction would wrap.
// The comparison is case-sensitive, so "A.FW" does not match ".fw".
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

CFwFileUnpack::~CFwFileUnpack()
{
    releaseBlocks();
}

// CFwUpgradeBase::updateUpgradeTime uses this mapping too, so a change here also alters the
// estimated upgrade times.
EBoardChipType CFwFileUnpack::chipTypeParse(EFirmwareBlockChipType code)
{
    switch (code) {
        case 0: return BoardChipType_ARM;
        case 1: return BoardChipType_FPGA;
        case 2: return BoardChipType_ARM;
        case 4: return BoardChipType_HDBaseTReceiver;
        default: break;
    }
    spdlog::error("chipTypeParse unkown type : 0x{:02x}", code);
    return BoardChipType_None;
}

// The status is stored before the sink runs, so a sink that calls getStatus() already sees the new
// value. The sink may be empty, as it is after default construction.
void CFwFileUnpack::setStatus(uint8_t status)
{
    m_status = status;
    if (m_sink) {
        m_sink(status);
    }
}

void CFwFileUnpack::releaseBlocks()
{
    // Without blocks of its own this object leaves the chips alone, so destroying an unused
    // unpacker does not reset their lists.
    if (m_blocks.empty()) {
        return;
    }
    // The chips point at the blocks: their lists go first.
    for (CSubBoardSimulator* board : CDeviceSimulator::getInstance()->getSubBoardSimulators<CSubBoardSimulator*>(0)) {
        for (const auto& [key, chip] : board->getChipSimluators()) {
            chip->InitChipFirmwarePackStatus();
        }
    }
    m_blocks.clear();
}

// The order matters: the old blocks go before the new file is looked at, so a package that fails
// its checks leaves no blocks of the previous one behind. The status is reset directly, without
// telling the sink, and stays 255 for a file that is not a .fw package.
void CFwFileUnpack::unpackFw(const std::string& path, bool flag)
{
    spdlog::info("tarvik COstrelFwUnpack::unpackFw {} md5{}", path, CCrc32::calculateCRC(path, false));
    releaseBlocks();
    m_introducePayload.clear();
    m_status = PackageUnpack_None;
    m_path = path;
    parseFileBuffer(path, flag);
}

void CFwFileUnpack::parseFileBuffer(const std::string& path, bool flag)
{
    if (endsWith(path, ".fw")) {
        parseFwFileBuffer(path, flag);
    } else if (endsWith(path, ".bmp") || endsWith(path, ".bin") || endsWith(path, ".zip")) {
        // Not packages: nothing to unpack here.
    } else {
        spdlog::error("Bad extension of upgrade file: {}", path);
    }
}

// Runs the checks in order and stops at the first failure, which decides the status. The CRC comes
// first so that the later steps interpret only bytes that match the trailer.
void CFwFileUnpack::parseFwFileBuffer(const std::string& path, bool flag)
{
    const bool crc = parseFwFileCrcCheck(path, flag);
    spdlog::info("tarvik {} bCrcCheck = {}", "parseFwFileBuffer", crc);
    if (!crc) {
        setStatus(PackageUnpack_CrcFailed);
        return;
    }
    const bool product = parseFwFileCheckProductType(path, flag);
    spdlog::info("tarvik {} bProductType = {}", "parseFwFileBuffer", product);
    if (!product) {
        setStatus(PackageUnpack_NotThisDevice);
        return;
    }
    const bool program = parseFwFileProgramType(path, flag);
    spdlog::info("tarvik {} bProgramType = {}", "parseFwFileBuffer", program);
    if (!program) {
        setStatus(PackageUnpack_WalkFailed);
        return;
    }
    setStatus(PackageUnpack_Success);
    spdlog::info("tarvik {} bSend = {}, pushParamHost(e_file_ok)", "parseFwFileBuffer", flag);
}

bool CFwFileUnpack::parseFwFileCrcCheck(const std::string& path, bool /*flag*/)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        spdlog::error("Failed to open file. {}", path);
        return false;
    }
    // The file was opened at its end, so the position is its size. In a file of 1000 bytes the
    // trailer is at 996 and the CRC covers bytes 0 to 995.
    const std::streamoff size = file.tellg();
    if (size < static_cast<std::streamoff>(kTrailerSize)) {
        spdlog::error("File is too small to read 4 bytes.");
        return false;
    }
    uint8_t trailer[kTrailerSize] = {};
    file.seekg(size - static_cast<std::streamoff>(kTrailerSize));
    file.read(reinterpret_cast<char*>(trailer), kTrailerSize);
    if (file.gcount() != static_cast<std::streamsize>(kTrailerSize)) {
        spdlog::error("File is too small to read 4 bytes.");
        return false;
    }
    const uint32_t stored = le32(trailer);
    // Drops any state left by the trailer read, since a seek or read on a failed stream does
    // nothing.
    file.clear();
    const uint32_t computed = CCrc32::calculateCRC(file, 0, static_cast<uint64_t>(size) - kTrailerSize);
    if (stored != computed) {
        spdlog::error("CrcCheck failed, crc:{}, culCrc:{}", stored, computed);
        return false;
    }
    return true;
}

bool CFwFileUnpack::parseFwFileCheckProductType(const std::string& path, bool /*flag*/)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    file.read(reinterpret_cast<char*>(m_fileHeader.data()), m_fileHeader.size());
    // A file shorter than the 304-byte header is refused as not for this device.
    if (file.gcount() != static_cast<std::streamsize>(m_fileHeader.size())) {
        return false;
    }
    const auto id = static_cast<EDeviceID>(m_fileHeader[kDeviceIdOffset]);
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    // Without a helper nothing can confirm the device, so the package is refused as well.
    if (hub == nullptr || !hub->isSupportDevice(id)) {
        spdlog::error("Upgrade file not for this type of processor {}", m_fileHeader[kDeviceIdOffset]);
        return false;
    }
    return true;
}

bool CFwFileUnpack::parseFwFileProgramType(const std::string& path, bool /*flag*/)
{
    // The chips start with a fresh block status before matching. releaseBlocks() does not cover
    // this when the previous package left no blocks.
    for (CSubBoardSimulator* board : liveBoards()) {
        for (const auto& [key, chip] : board->getChipSimluators()) {
            chip->InitChipFirmwarePackStatus();
        }
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        spdlog::error("tarvik Failed to open file. {}", path);
        setStatus(PackageUnpack_WalkFailed);
        return false;
    }
    const auto size = static_cast<uint64_t>(file.tellg());
    // Blocks lie between the file header and the trailer; 64-bit offsets cannot wrap, and every
    // block starts after the one before it.
    const uint64_t end = size >= kTrailerSize ? size - kTrailerSize : 0;
    uint64_t offset = kFileHeaderSize;
    // A remainder too short for a full firmware header ends the walk. A block that cannot be read
    // or claims too much also ends it, and the blocks stored before it are kept.
    while (offset + FirmwareDataHeader::kSize <= end) {
        std::array<uint8_t, FirmwareDataHeader::kSize> head{};
        file.clear();
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(reinterpret_cast<char*>(head.data()), head.size());
        if (file.gcount() != static_cast<std::streamsize>(head.size())) {
            break;
        }
        if (head[kBlockTypeOffset] == kBlockTypeIntroduce) {
            spdlog::error("blockType == BLOCK_TYPE_INTRODUCE");
            // The introduce header is the front part of the bytes already read, so
            // FirmwareDataHeader::kSize must not be smaller than kIntroduceHeaderSize.
            std::copy(head.begin(), head.begin() + kIntroduceHeaderSize, m_introduceHeader.begin());
            const uint32_t payloadLength = le32(head.data() + kPayloadLengthOffset);
            const uint64_t payloadStart = offset + kIntroduceHeaderSize;
            // The length comes from the file, so it is checked against the package end and the
            // memory limit before the buffer is sized by it.
            if (payloadStart + payloadLength > end || payloadLength > kMaxIntroducePayload) {
                spdlog::error("introduce block at {} claims {} payload bytes beyond the package", offset,
                              payloadLength);
                break;
            }
            m_introducePayload.assign(payloadLength, 0);
            file.clear();
            // The payload starts 268 bytes into the block, wherever the header read stopped, so
            // the position is set again. An introduce block at 304 with 100 payload bytes has its
            // payload at 572 and the next block at 672.
            file.seekg(static_cast<std::streamoff>(payloadStart));
            file.read(reinterpret_cast<char*>(m_introducePayload.data()), payloadLength);
            const bool short_read = file.gcount() != static_cast<std::streamsize>(payloadLength);
            offset = payloadStart + payloadLength;
            if (short_read) {
                break;
            }
            continue;
        }
        const std::optional<FirmwareDataHeader> header = FirmwareDataHeader::fromBytes(head.data(), head.size());
        if (!header) {
            break;
        }
        const uint64_t dataStart = offset + FirmwareDataHeader::kSize;
        const uint64_t dataEnd = dataStart + header->dataLen;
        // The second test keeps the end within 32 bits, because the pack stores its offsets as
        // uint32_t.
        if (dataEnd > end || dataEnd > std::numeric_limits<uint32_t>::max()) {
            spdlog::error("firmware block at {} claims {} data bytes beyond the package", offset, header->dataLen);
            break;
        }
        auto block = std::make_unique<tagSFirmwarePack>();
        block->header = *header;
        // The chips get this raw pointer. It stays valid while m_blocks grows, because the vector
        // moves the unique_ptrs and not the packs they own.
        tagSFirmwarePack* pack = block.get();
        m_blocks.push_back(std::move(block));
        pack->header.info();
        spdlog::info("this SFirmwarePack filePath:{} dataStartOffset:{} dataEndOffset:{}", pack->filePath,
                     pack->dataStartOffset, pack->dataEndOffset);
        for (CSubBoardSimulator* board :
             CDeviceSimulator::getInstance()->getSubBoardSimulators<CSubBoardSimulator*>(header->boardType, 1)) {
            const EUnpackStatus status = board->matchFirmwarePack(pack);
            spdlog::info("tarvik (*subBoardIter)->isValidFirmwarePack {} {}", static_cast<int>(status),
                         static_cast<int>(header->boardType));
            // One accepting board is enough to give the pack its file range and path. Further
            // boards that accept it write the same values again.
            if (status == E_UnpackSuccess) {
                pack->dataStartOffset = static_cast<uint32_t>(dataStart);
                pack->dataEndOffset = static_cast<uint32_t>(dataEnd);
                pack->filePath = path;
            }
        }
        // The next block follows directly after this one's data, whether or not a board accepted
        // it.
        offset = dataEnd;
    }
    spdlog::info("tarvik CFwFileUnpack::parseFwFileProgramType done");
    return true;
}
