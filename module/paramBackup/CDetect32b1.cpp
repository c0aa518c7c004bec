/*
 * Builds the newer form of the backup list answer, whose entries vary in size because they carry
 * the whole name. After the header each entry is laid out as its own length, kind, index, name
 * length, name and a time block that follows the name, so a reader has to step from entry to entry
 * by the stored lengths. Total length and count are written after the loops. The push class reuses
 * this build under its own registered name.
 */
#include "module/paramBackup/CDetect32b1.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/CBackUpListScan.h"
#include "module/paramBackup/CParamBackUpManger.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CDetect32b1> s_registerDetect32b1("CDetect32b1");
CObjectFactory::Register1<CUpload32b1> s_registerUpload32b1("CUpload32b1");

// Two bytes for the year and one each for month, day, hour, minute and second.
constexpr uint32_t kTimeBlockLength = 7;
}  // namespace

CDetect32b1::CDetect32b1(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

CUpload32b1::CUpload32b1(std::string className) : CDetect32b1(std::move(className)) {}

uint32_t CDetect32b1::doDetect()
{
    spdlog::info("tarvik CDetect32b1::doDetect()");
    // The shared writer tests for 24 bytes only, so the longer header of 32 is tested here first.
    // The entry size is passed as 0 because the entries have no common size.
    if (safeGetCastData(0, kHeaderLength) == nullptr || !writeBackUpListHeader(*this, kAnswerId, 0)) {
        return 0;
    }
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CParamBackUpManger* manager = hub != nullptr ? hub->getParamBackUpManger() : nullptr;
    uint32_t length = kHeaderLength;
    uint16_t count = 0;
    if (manager != nullptr) {
        const std::string root = manager->getStoreDir();
        spdlog::info("CDetect32b1 backUpPath{}", root);
        const SBackUpLists lists = scanBackUpLists(root, EBackUpListAnswer::New32b1);
        bool full = false;
        for (const auto& [kind, table] :
             {std::pair<uint8_t, const std::map<uint32_t, SBackUpListEntry>*>{0, &lists.automatic},
              {1, &lists.manual}}) {
            for (const auto& [index, entry] : *table) {
                const uint32_t nameLength = static_cast<uint32_t>(entry.name.size());
                // The whole entry must fit before any of it is written: a cut entry would leave
                // the length, the count and the bytes disagreeing.
                if (full || count == UINT16_MAX ||
                    safeGetCastData(length, kEntryFixedLength + static_cast<std::size_t>(nameLength)) == nullptr) {
                    // Logged for the entry that ended the list, not once more when the manual
                    // table is entered with the flag already set.
                    if (!full) {
                        spdlog::error("CDetect32b1 pFileNameStr is nullptr");
                    }
                    full = true;
                    break;
                }
                // The first four bytes of the entry are left for its length, which is written
                // last.
                putU8(length + 4, kind);
                putU32(length + 5, index);
                putU32(length + 13, nameLength);
                putBytes(length + 17, reinterpret_cast<const uint8_t*>(entry.name.data()), nameLength);
                // The time block has no fixed place: with a name of 5 bytes it starts at 17 + 5 =
                // 22 within the entry.
                const uint32_t time = length + 17 + nameLength;
                putU32(time, kTimeBlockLength);
                putU16(time + 4, static_cast<uint16_t>(entry.time.tm_year + 1900));
                putU8(time + 6, static_cast<uint8_t>(entry.time.tm_mon + 1));
                putU8(time + 7, static_cast<uint8_t>(entry.time.tm_mday));
                putU8(time + 8, static_cast<uint8_t>(entry.time.tm_hour));
                putU8(time + 9, static_cast<uint8_t>(entry.time.tm_min));
                putU8(time + 10, static_cast<uint8_t>(entry.time.tm_sec));
                // The stored length does not count its own four bytes: a name of 5 bytes gives 29
                // here, while the write position moves on by 28 + 5 = 33.
                putU32(length, 24 + nameLength);
                length += kEntryFixedLength + nameLength;
                ++count;
            }
        }
    }
    // The total length field is 16 bits; the 65000-byte buffer keeps it below that.
    putU16(6, static_cast<uint16_t>(length));
    putU16(12, count);
    return length;
}
