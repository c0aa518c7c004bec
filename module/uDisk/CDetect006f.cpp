/*
 * Builds the file list that the host gets for the USB disks. doDetect gets the type from the
 * virtual getUDiskFileType, asks the disk manager for the names and writes header, disk blocks and
 * entries in one pass, with length as the write position. Totals and length go into the header
 * last, because they are known only then. The pushed variant takes its type from a field instead
 * of the host's query.
 */
#include "module/uDisk/CDetect006f.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/uDisk/CUDiskMng.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
CObjectFactory::Register1<CDetect006f> s_registerDetect("CDetect006f");
CObjectFactory::Register1<CUpload006f> s_registerUpload("CUpload006f");
constexpr std::size_t kFileTypeRequestOffset = 18;
}  // namespace

uint8_t uDiskImageKindFlag(const std::string& name)
{
    // A name shorter than 14 characters gives 1. In f123456789.zip, which has exactly 14, the
    // first character decides and the result is 0.
    return name.size() >= 14 && name[name.size() - 14] == 'f' ? 0 : 1;
}

CDetect006f::CDetect006f(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

bool CDetect006f::getUDiskFileType(uint8_t& type)
{
    const SDetect* request = getDetectData();
    type = request != nullptr ? request->u8(kFileTypeRequestOffset) : 0;
    return true;
}

bool CUpload006f::getUDiskFileType(uint8_t& type)
{
    type = m_fileType;
    return true;
}

uint32_t CDetect006f::doDetect()
{
    if (safeGetCastData(0, kHeaderLength) == nullptr) {
        return 0;
    }
    uint8_t type = 0;
    getUDiskFileType(type);
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    putU32(8, kNameLength);
    putU8(13, type);
    putU8(14, 1);
    CUDiskMng* manager = CDeviceSimulator::getInstance()->getUDiskMng();
    const auto files = manager != nullptr ? manager->GetAllUDiskFiles(static_cast<EUDiskFileType>(type))
                                          : std::map<EUSBID, std::vector<std::string>>{};
    uint32_t length = kHeaderLength;
    uint32_t total = 0;
    uint8_t disks = 0;
    bool full = false;
    for (const auto& [port, names] : files) {
        // The answer ends at the last whole entry that fits; the counts say what was written.
        if (full || safeGetCastData(length, kDiskBlockLength) == nullptr) {
            break;
        }
        const uint32_t block = length;
        putU8(block, static_cast<uint8_t>(port));
        length += kDiskBlockLength;
        ++disks;
        // The entry index is one byte, so a longer list is left out whole; its port block stays
        // and the walk goes on with the next disk.
        if (names.size() > 255) {
            spdlog::error("file is too many");
            continue;
        }
        uint8_t count = 0;
        for (std::size_t index = 0; index < names.size(); ++index) {
            // total runs across all disks and must fit its header byte. Setting full also ends the
            // outer loop, but the count of this block is still written first.
            if (total == 255 || safeGetCastData(length, kEntryLength) == nullptr) {
                full = true;
                break;
            }
            const std::string& name = names[index];
            spdlog::info("answer uDisk fileType : {} fileName : {}", type, name);
            // A longer name is cut to 80 bytes, and a name that fills the field has no zero after
            // it, as the index byte follows directly.
            putBytes(length, reinterpret_cast<const uint8_t*>(name.data()),
                     std::min<std::size_t>(name.size(), kNameLength));
            putU8(length + 80, static_cast<uint8_t>(index));
            if (type == 1) {
                putU8(length + 81, type);
                putU8(length + 82, uDiskImageKindFlag(name));
            }
            length += kEntryLength;
            ++count;
            ++total;
        }
        putU8(block + 1, count);
    }
    putU8(12, static_cast<uint8_t>(total));
    putU8(32, disks);
    // Two disks with 3 and 2 files give 40 + 8 + 264 + 8 + 176 = 496.
    putU16(6, static_cast<uint16_t>(length));
    return length;
}
