/*
 * Builds the 160-byte answer from the stored network record and a live reading of both ports.
 * doDetect copies the record in first and then lays the eth0 reading over it, so the order of the
 * writes decides which value stands. The eth1 fields sit 64 bytes after their eth0 counterparts:
 * address at 65 and 129, mask at 69 and 133.
 */
#include "module/base/detectAnswer/CDetect0061.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <array>
#include <cstring>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect0061> s_register("CDetect0061");

constexpr std::size_t kStoredOffset = 32;
}  // namespace

CDetect0061::CDetect0061(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0061::doDetect()
{
    uint8_t* answer = safeGetCastData(0, kLength);
    if (answer == nullptr) {
        return 0;
    }
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    putU16(6, static_cast<uint16_t>(kLength));

    // The stored record first, before either interface is read.
    const tagSNetworkSetting setting =
        CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData()->GetDeviceNetWork();
    std::array<uint8_t, sizeof(setting)> stored{};
    std::memcpy(stored.data(), &setting, sizeof(setting));
    putBytes(kStoredOffset, stored.data(), stored.size());

    tagSNetworkState eth0;
    if (CNetworkUtils::getNetworkState(eth0, "eth0")) {
        putBytes(47, eth0.mac, sizeof(eth0.mac));
        putU8(64, eth0.running);
        putBytes(65, eth0.ip, sizeof(eth0.ip));
        putBytes(69, eth0.mask, sizeof(eth0.mask));
    } else {
        // eth0 falls back on the stored address and mask, record bytes 1 to 8, and is marked as
        // not running; eth1 below has no such fallback.
        putU8(64, 0);
        putBytes(65, &stored[1], 8);
    }
    putBytes(73, &stored[9], 4);
    // Reads record bytes 13 and 14 back from the answer itself (45 - 32 = 13), so the copy to
    // kStoredOffset must come first.
    putBytes(77, answer + 45, 2);

    // A port that cannot be read is reported as down with no address, never
    // with what the previous read left behind.
    tagSNetworkState eth1;
    if (!CNetworkUtils::getNetworkState(eth1, "eth1")) {
        eth1 = tagSNetworkState{};
    }
    putU8(128, eth1.running);
    putBytes(129, eth1.ip, sizeof(eth1.ip));
    putBytes(133, eth1.mask, sizeof(eth1.mask));
    putBytes(137, eth1.gateway, sizeof(eth1.gateway));
    putBytes(141, &stored[13], 2);
    return kLength;
}
