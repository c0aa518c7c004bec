/*
 * Builds the older form of the backup list answer, in which the entries have one fixed size. The
 * header with the schedule goes in first, then a record for each scanned backup, and the total
 * length and the count are written last because they are known only when the loops have ended. The
 * push class inherits the whole build and differs in the class name alone. Two file-level objects
 * register both classes with the object factory during static initialisation.
 */
#include "module/paramBackup/CDetect0084.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/CBackUpListScan.h"
#include "module/paramBackup/CParamBackUpManger.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
CObjectFactory::Register1<Obsolete::CDetect0084> s_registerDetect0084("CDetect0084");
CObjectFactory::Register1<Obsolete::CUpload0084> s_registerUpload0084("CUpload0084");
}  // namespace

namespace Obsolete {

CDetect0084::CDetect0084(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

CUpload0084::CUpload0084(std::string className) : CDetect0084(std::move(className)) {}

uint32_t CDetect0084::doDetect()
{
    spdlog::info("tarvik CDetect0084::doDetect()");
    if (!writeBackUpListHeader(*this, kAnswerId, kEntryLength)) {
        return 0;
    }
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CParamBackUpManger* manager = hub != nullptr ? hub->getParamBackUpManger() : nullptr;
    uint32_t length = kHeaderLength;
    uint16_t count = 0;
    // Without a manager the answer is the bare header: length 24 and count 0.
    if (manager != nullptr) {
        const std::string root = manager->getStoreDir();
        spdlog::info("CDetect0084 backUpPath{}", root);
        const SBackUpLists lists = scanBackUpLists(root, EBackUpListAnswer::Old0084);
        // The break below leaves just the inner loop; this flag also keeps the manual table from
        // adding entries once an automatic one did not fit.
        bool full = false;
        for (const auto& [kind, table] :
             {std::pair<uint8_t, const std::map<uint32_t, SBackUpListEntry>*>{0, &lists.automatic},
              {1, &lists.manual}}) {
            for (const auto& [index, entry] : *table) {
                // The count field has 16 bits, so the list also ends at UINT16_MAX entries.
                if (full || count == UINT16_MAX || safeGetCastData(length, kEntryLength) == nullptr) {
                    full = true;
                    break;
                }
                // Layout of a record: kind at 0, index at 1, name at 9 to 40, time from 41 to the
                // second at 47, which makes up the 48 bytes.
                putU8(length, kind);
                putU32(length + 1, index);
                // The cut is made by bytes, and a name of 32 bytes or more fills the field without
                // a terminating zero.
                const std::size_t nameBytes = std::min<std::size_t>(entry.name.size(), 32);
                putBytes(length + 9, reinterpret_cast<const uint8_t*>(entry.name.data()), nameBytes);
                // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 are sent as 2024 and 1.
                putU16(length + 41, static_cast<uint16_t>(entry.time.tm_year + 1900));
                putU8(length + 43, static_cast<uint8_t>(entry.time.tm_mon + 1));
                putU8(length + 44, static_cast<uint8_t>(entry.time.tm_mday));
                putU8(length + 45, static_cast<uint8_t>(entry.time.tm_hour));
                putU8(length + 46, static_cast<uint8_t>(entry.time.tm_min));
                putU8(length + 47, static_cast<uint8_t>(entry.time.tm_sec));
                length += kEntryLength;
                ++count;
            }
        }
    }
    // Three entries give 24 + 3 * 48 = 168, both in this field and as the returned length.
    putU16(6, static_cast<uint16_t>(length));
    putU16(12, count);
    return length;
}

}  // namespace Obsolete
