/*
 * Answers with the same file lists as CDetect006f, but packs each name at its true length instead
 * of in a fixed field. A 32-byte head and 8 bytes with the disk count come first, then for each
 * disk an 8-byte body followed by its names. doDetect moves length past each piece and goes back
 * to the body and the head to fill in the counts once they are known.
 */
#include "module/uDisk/CDetect3fb1.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/uDisk/CDetect006f.h"
#include "module/uDisk/CUDiskMng.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CDetect3fb1> s_registerDetect("CDetect3fb1");
CObjectFactory::Register1<CUpload3fb1> s_registerUpload("CUpload3fb1");
constexpr std::size_t kFileTypeRequestOffset = 18;
}  // namespace

CDetect3fb1::CDetect3fb1(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

bool CDetect3fb1::getUDiskFileType(uint8_t& type)
{
    const SDetect* request = getDetectData();
    type = request != nullptr ? request->u8(kFileTypeRequestOffset) : 0;
    return true;
}

bool CUpload3fb1::getUDiskFileType(uint8_t& type)
{
    type = m_fileType;
    return true;
}

uint32_t CDetect3fb1::doDetect()
{
    if (safeGetCastData(0, kHeadLength) == nullptr) {
        return 0;
    }
    uint8_t type = 0;
    getUDiskFileType(type);
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    // The same value that CDetect006f puts at this offset; the names here are not padded to it.
    putU32(8, 80);
    putU8(13, type);
    putU8(14, 1);
    uint32_t length = kHeadLength;
    CUDiskMng* manager = CDeviceSimulator::getInstance()->getUDiskMng();
    const auto files = manager != nullptr ? manager->GetAllUDiskFiles(static_cast<EUDiskFileType>(type))
                                          : std::map<EUSBID, std::vector<std::string>>{};
    // Without room for the disk count the answer is the bare 32-byte head, with its length filled
    // in.
    if (safeGetCastData(length, kInfoHeaderLength) == nullptr) {
        putU16(6, static_cast<uint16_t>(length));
        return length;
    }
    putU8(length, static_cast<uint8_t>(files.size()));
    length += kInfoHeaderLength;
    uint32_t total = 0;
    for (const auto& [port, names] : files) {
        if (safeGetCastData(length, kMainBodyLength) == nullptr) {
            break;
        }
        const uint32_t body = length;
        putU8(body, static_cast<uint8_t>(port));
        length += kMainBodyLength;
        uint8_t count = 0;
        for (std::size_t index = 0; index < names.size(); ++index) {
            // The total is one byte: listing ends where it is full.
            if (total == 255) {
                spdlog::error("CDetect3fb1 file is too many");
                // Ends the names of this disk only: a following disk still gets its body, with a
                // count of 0.
                break;
            }
            const std::string& name = names[index];
            // Room is asked for the fixed part and the name together, so an entry is written whole
            // or not at all. A 20-byte name needs 32 bytes.
            if (safeGetCastData(length, kSubBodyLength + name.size()) == nullptr) {
                spdlog::error("CDetect3fb1 safeSetStrData_OffsetIncrement failed, answerLen:{}, uDiskFile:{}, size:{}",
                              length, name, name.size());
                break;
            }
            spdlog::info("CDetect3fb1 answer uDisk fileType : {} fileName : {}", type, name);
            // index never passes total, which is below 255 here, so it fits the byte.
            putU8(length, static_cast<uint8_t>(index));
            if (type == 1) {
                putU8(length + 1, type);
                putU8(length + 2, uDiskImageKindFlag(name));
            }
            // A reader needs this length to find the next entry, since no terminator or padding
            // follows the name.
            putU32(length + 8, static_cast<uint32_t>(name.size()));
            putBytes(length + kSubBodyLength, reinterpret_cast<const uint8_t*>(name.data()), name.size());
            length += kSubBodyLength + static_cast<uint32_t>(name.size());
            ++count;
            ++total;
        }
        putU8(body + 1, count);
    }
    putU8(12, static_cast<uint8_t>(total));
    putU16(6, static_cast<uint16_t>(length));
    return length;
}
