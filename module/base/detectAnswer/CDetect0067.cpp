/*
 * Answers with the serial number and a masked flag byte, read through the simulator helper once
 * the buffer for all 108 bytes has been granted.
 */
#include "module/base/detectAnswer/CDetect0067.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"

#include <utility>

namespace {
CObjectFactory::Register1<CDetect0067> s_register("CDetect0067");

constexpr uint32_t kLength = 108;
// Leaves 108 - 76 = 32 bytes for the serial number, which doDetect copies at its full size without
// cutting it; a longer type would run past the answer.
constexpr std::size_t kSerialOffset = 76;
// Of the miscellaneous flags the host sees bits 1, 4 (colour-temperature brightness constant)
// and 5 (simple EDID) only.
constexpr uint8_t kReportedFlags = (1U << 1) | (1U << 4) | (1U << 5);
}  // namespace

CDetect0067::CDetect0067(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0067::doDetect()
{
    if (safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    putU16(6, static_cast<uint16_t>(kLength));
    // The mask works out as 0x32: stored flags 0x97 go out as 0x12.
    putU8(12, hub->getBasicData()->GetVpMiscellaneous() & kReportedFlags);
    const tagSSerialNum serial = hub->getSecurityData()->GetSerialNum();
    putBytes(kSerialOffset, serial.data(), serial.size());
    return kLength;
}
