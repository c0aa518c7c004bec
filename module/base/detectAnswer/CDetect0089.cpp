/*
 * Collects the state of power supplies, temperatures, main board, storage, fans and monitored
 * files into one answer of variable length. doDetect appends the fields to a Writer in the order
 * they are sent, so a field added in the middle shifts the rest. Each list carries its count in
 * one byte ahead of its records. The lengths and the temperature count are not known when their
 * place is reached; they go in as 0 and are patched later. The finished answer is copied to the
 * send buffer once it is known to fit.
 */
#include "module/base/detectAnswer/CDetect0089.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CDetect0089> s_register("CDetect0089");

// Every list is counted in one byte.
constexpr std::size_t kMaxCount = 0xFF;
// Storage sizes of this file kind are sent in hundreds of MiB.
constexpr uint8_t kHundredsFileKind = 2;

// Builds the answer in memory; the caller checks that it fits.
class Writer {
public:
    void u8(uint8_t value) { m_bytes.push_back(value); }
    // Low byte first, as in u32 and the patch methods: 0x0089 goes out as 89 00.
    void u16(uint16_t value)
    {
        u8(static_cast<uint8_t>(value));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value)
    {
        u16(static_cast<uint16_t>(value));
        u16(static_cast<uint16_t>(value >> 16));
    }
    void zeros(std::size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    void bytes(const uint8_t* data, std::size_t count) { m_bytes.insert(m_bytes.end(), data, data + count); }
    // Overwrites bytes that must already have been appended; the vector does not grow here.
    void patchU16(std::size_t offset, uint16_t value)
    {
        m_bytes[offset] = static_cast<uint8_t>(value);
        m_bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    void patchU32(std::size_t offset, uint32_t value)
    {
        patchU16(offset, static_cast<uint16_t>(value));
        patchU16(offset + 2, static_cast<uint16_t>(value >> 16));
    }
    std::vector<uint8_t>& data() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A size that does not fit its 16-bit field is sent as the largest value
// rather than wrapped into a small one.
uint16_t saturated(uint64_t value)
{
    return static_cast<uint16_t>(std::min<uint64_t>(value, 0xFFFF));
}

uint16_t hundredsOfMiB(uint64_t mib)
{
    // Rounds to the nearest hundred: 149 MiB gives 1, 150 gives 2 and 49 gives 0.
    return saturated(static_cast<uint64_t>(std::llround(static_cast<double>(mib) / 100.0)));
}

// |temperature| x 100, truncated; a value with no such form counts as 0.
uint16_t centiDegrees(float temperature)
{
    const double scaled = std::fabs(static_cast<double>(temperature)) * 100.0;
    if (!std::isfinite(scaled)) {
        return 0;
    }
    // The limit comes before the cast because converting a double outside the integer's range is
    // undefined.
    return saturated(static_cast<uint64_t>(std::min(scaled, 65535.0)));
}
}  // namespace

CDetect0089::CDetect0089(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0089::doDetect()
{
    CMonitoringData* monitoring = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getMonitoringData();
    monitoring->UpdateLastState();

    // Power supplies 0 and 1 are always reported; the monitoring data itself
    // is left as it is.
    CMonitoringData::PowerMap powers = monitoring->GetDevicePowerState();
    const tagSDevicePower missing{0, 0, 0, 0, 0, 0};
    // An existing entry is kept, a missing one is added as zeros. power0 is used after the second
    // insertion, so PowerMap must be a map whose insertions leave references valid, as std::map's
    // do.
    const tagSDevicePower& power0 = powers.try_emplace(0, missing).first->second;
    const tagSDevicePower& power1 = powers.try_emplace(1, missing).first->second;
    const bool plugging = monitoring->GetDevicePowerOnByPlugging();
    const uint32_t tempState = monitoring->GetDeviceTempState();

    Writer w;
    w.u32(0xABABABAB);
    w.u16(kAnswerId);
    w.u16(0);  // total length, patched at the end
    w.u32(0);  // total length - 8, patched at the end
    w.zeros(24);
    // Bits 0 and 1 go out here and bits 8 to 23 in the next field: 0x12302 gives 02 and then
    // 0x0123.
    w.u8(static_cast<uint8_t>(tempState & 0x03));
    w.u16(static_cast<uint16_t>(tempState >> 8));
    w.zeros(7);
    w.u8(1);
    uint8_t flags = 0;
    // Masking with 1 keeps a field from spilling into its neighbour's bit. Both supplies supplying
    // and recognised, with the other inputs 0, give 0x65.
    flags |= (power0.supplying & 0x01) << 0;
    flags |= (power0.notSupplying & 0x01) << 1;
    flags |= (power1.supplying & 0x01) << 2;
    flags |= (power1.notSupplying & 0x01) << 3;
    flags |= (plugging ? 1 : 0) << 4;
    flags |= (power0.recognised & 0x01) << 5;
    flags |= (power1.recognised & 0x01) << 6;
    w.u8(flags);
    w.u16(power0.fixedValue);
    w.u16(power0.inputPower);
    w.u16(power1.fixedValue);
    w.u16(power1.inputPower);
    w.zeros(8);

    const tagSDeviceMainBoardState mainBoard = monitoring->GetDeviceMainBoardState();
    w.u16(mainBoard.cpuUsage);
    w.u16(mainBoard.cpuFreq);
    w.u16(mainBoard.memUsed);
    w.u16(mainBoard.memTotal);
    // The count byte and the loop use the same limited number, so entries beyond 255 are dropped
    // whole; the fan and file lists do likewise.
    const std::size_t entries = std::min(mainBoard.storage.size(), kMaxCount);
    w.u8(static_cast<uint8_t>(entries));
    for (std::size_t i = 0; i < entries; ++i) {
        w.u16(mainBoard.storage[i].used);
        w.u16(mainBoard.storage[i].total);
    }

    w.zeros(16);
    const std::vector<tagSDeviceFanData> fans = monitoring->GetDeviceFanState();
    const std::size_t fanCount = std::min(fans.size(), kMaxCount);
    w.u8(static_cast<uint8_t>(fanCount));
    for (std::size_t i = 0; i < fanCount; ++i) {
        w.u8(fans[i].running);
        w.u16(fans[i].speed);
        w.u8(fans[i].id);
        w.u8(fans[i].type);
        w.zeros(3);
    }

    w.zeros(8);
    const auto files = monitoring->getSpecialFileMonitoringState();
    const std::size_t fileCount = std::min(files.size(), kMaxCount);
    w.u8(static_cast<uint8_t>(fileCount));
    std::size_t written = 0;
    for (const auto& [kind, sizes] : files) {
        // Compares before it counts, so the loop ends at the first record beyond the number
        // announced.
        if (written++ == fileCount) {
            break;
        }
        const uint64_t first = CMonitoringData::changeB2MB(sizes.used);
        const uint64_t second = CMonitoringData::changeB2MB(sizes.total);
        w.u8(kind);
        if (kind == kHundredsFileKind) {
            uint16_t firstSent = hundredsOfMiB(first);
            // 49 MiB would round to 0 and look unused, so a non-zero amount is sent as at least 1.
            if (firstSent == 0 && first != 0) {
                firstSent = 1;  // in use, however little
            }
            // This byte is 2 where the sizes are in hundreds of MiB and 0 where they are in MiB.
            w.u8(2);
            w.zeros(2);
            w.u16(firstSent);
            w.u16(hundredsOfMiB(second));
        } else {
            w.u8(0);
            w.zeros(2);
            w.u16(saturated(first));
            w.u16(saturated(second));
        }
    }

    w.zeros(17);
    const auto powerTemp = monitoring->GetDevicePowerTemp();
    // Kept as an offset, not a pointer, since later appends may reallocate the vector.
    const std::size_t pointCountOffset = w.data().size();
    w.u8(0);
    std::size_t points = 0;
    for (const auto& [powerId, temperatures] : powerTemp) {
        for (const auto& [pointIndex, temperature] : temperatures) {
            // Leaves the inner loop only; the remaining supplies then stop at their first reading,
            // so the count stays at 255.
            if (points == kMaxCount) {
                break;
            }
            ++points;
            // The sign has its own byte because centiDegrees drops it: -12.5 goes out as 1 and
            // 1250.
            w.u8(temperature < 0 ? 1 : 0);
            w.u16(centiDegrees(temperature));
            w.u8(static_cast<uint8_t>(powerId));
            w.u8(pointIndex);
            w.zeros(3);
        }
    }
    w.data()[pointCountOffset] = static_cast<uint8_t>(points);

    w.zeros(8);
    w.u8(plugging ? 1 : 0);
    const std::size_t recordCount = std::min(powers.size(), kMaxCount);
    w.u8(static_cast<uint8_t>(recordCount));
    written = 0;
    // Holds at least supplies 0 and 1 because of the insertions above; a record takes 16 bytes.
    for (const auto& [powerId, state] : powers) {
        if (written++ == recordCount) {
            break;
        }
        w.u8(static_cast<uint8_t>(powerId));
        w.u8(state.supplying);
        w.u8(state.notSupplying);
        w.u8(state.recognised);
        w.u16(state.fixedValue);
        w.u16(state.inputPower);
        w.zeros(8);
    }

    std::vector<uint8_t>& answer = w.data();
    const std::size_t total = answer.size();
    // The answer must fit the buffer and its 16-bit length field whole: a cut
    // answer would carry counts that its bytes do not hold.
    if (total > getCapacity() || total > 0xFFFF) {
        spdlog::error("CDetect0089::doDetect answer of {} bytes does not fit {} bytes", total, getCapacity());
        return 0;
    }
    // Both fields were appended as 0, at offsets 6 and 8. With two supplies and the other lists
    // empty the answer has 159 bytes and the second field holds 151.
    w.patchU16(6, static_cast<uint16_t>(total));
    w.patchU32(8, static_cast<uint32_t>(total - 8));
    putBytes(0, answer.data(), total);
    return static_cast<uint32_t>(total);
}

CUpload0089::CUpload0089(const unsigned short& cmdId, const tagSInterface& from) : CDetect0089("CDetect0089")
{
    setCmdIDAndInterface(cmdId, from);
}
