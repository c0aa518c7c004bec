/*
 * Builds the 0x006D answer in place: a 160-byte header followed by one 12-byte record for each
 * chip of the upgrade table. Header values that are known up front are written first; the record
 * count, the mean progress and the total length depend on the loop and are filled in after it. The
 * return value is that same total length, or 0 when there is no hub or no room for the header.
 * Both registered class names run this one doDetect().
 */
#include "module/base/upgrade/detectAnswer/CDetect006d.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {
CObjectFactory::Register1<CDetect006d> s_registerDetect("CDetect006d");
CObjectFactory::Register1<CUpload006d> s_registerUpload("CUpload006d");
}  // namespace

CDetect006d::CDetect006d(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect006d::doDetect()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (hub == nullptr || safeGetCastData(0, kHeaderLength) == nullptr) {
        return 0;
    }
    const CUpgradeFileProcess& selection = hub->getUpgradeFileProcess();
    // Read once, so the header and both log lines agree even if the upgrade ends meanwhile.
    const uint8_t running = selection.getIsUpgrading() ? 1 : 0;
    const uint32_t remain = selection.getRemainSeconds();
    const uint32_t typeError = selection.getTypeError();
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    putU32(8, kRecordLength);
    putU8(13, selection.getUnPackStatus());
    putU8(14, running);
    // The type error goes out as 24 bits: 0x030201 puts 0x0201 at byte 15 and 0x03 at byte 17.
    // Higher bits are dropped.
    putU16(15, static_cast<uint16_t>(typeError));
    putU8(17, static_cast<uint8_t>(typeError >> 16));
    putU16(20, static_cast<uint16_t>(remain));
    // The text field fills bytes 32 to 159. The limit of 128 keeps a longer endpoint from running
    // into the first record at 160.
    putBytes(32, reinterpret_cast<const uint8_t*>(kFtpEndpoint), std::min<std::size_t>(std::strlen(kFtpEndpoint), 128));
    spdlog::info("tarvik CArmToHostAnswer::detect6d() pHeader->upgradeRun {}", running);

    // Held by value, so the records and the mean below come from the same state of the table.
    const auto table = selection.getUpgrade();
    uint32_t length = kHeaderLength;
    uint32_t count = 0;
    uint32_t sum = 0;
    for (const auto& [chip, status] : table) {
        if (count == 0xFF || safeGetCastData(length, kRecordLength) == nullptr) {
            // The count is one byte: the answer ends where it is full.
            break;
        }
        // Progress is sent in hundredths of a percent: 37 becomes 3700, and the full 100 becomes
        // 10000, which still fits 16 bits.
        const uint16_t progress = static_cast<uint16_t>(status.percent * 100);
        putU16(length, static_cast<uint16_t>(chip.slot));
        putU8(length + 2, static_cast<uint8_t>(chip.boardType));
        putU8(length + 4, static_cast<uint8_t>(chip.chipType));
        putU8(length + 5, chip.sameTypeChipIdx.value);
        putU8(length + 6, static_cast<uint8_t>(status.status));
        putU16(length + 7, progress);
        // A chip whose carried byte is 0 reports its board type here instead.
        putU8(length + 9, chip.status != 0 ? chip.status : static_cast<uint8_t>(chip.boardType));
        spdlog::info(
            "tarvik upgrade debug detect6d() slot{} board{} chipInfo->chipType{} chipIdx{} "
            "chipInfo->upgradePercent{} chipInfo->upgradeResult{}",
            int32_t{chip.slot}, static_cast<int>(chip.boardType), static_cast<int>(chip.chipType),
            chip.sameTypeChipIdx.value, progress, status.status);
        sum += progress;
        ++count;
        length += kRecordLength;
    }
    putU8(12, static_cast<uint8_t>(count));
    // An empty table must not reach the division. Two chips at 50 and 100 percent give (5000 +
    // 10000) / 2 = 7500.
    if (count != 0) {
        const auto mean = static_cast<uint16_t>(sum / table.size());
        putU16(18, mean);
        spdlog::info("tarvik CArmToHostAnswer::detect6d() pHeader->upgradeRun {} {} nowPrecent{}", running, remain,
                     mean);
    }
    // Two records give 160 + 2 * 12 = 184. Even 255 records need only 3220 bytes, so the cast
    // loses nothing.
    putU16(6, static_cast<uint16_t>(length));
    return length;
}
