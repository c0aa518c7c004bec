/*
 * Sends the custom product type from the security data as an enable flag and a fixed name field at
 * the end of a 50-byte answer.
 */
#include "module/base/detectAnswer/CDetect007e.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"

#include <algorithm>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect007e> s_register("CDetect007e");

constexpr uint32_t kLength = 50;
constexpr uint32_t kTypeRecordLength = 18;
constexpr std::size_t kNameOffset = 33;
// 50 - 33 = 17 bytes; with the enable flag before it that makes the 18 of kTypeRecordLength.
constexpr std::size_t kNameField = kLength - kNameOffset;
}  // namespace

CDetect007e::CDetect007e(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect007e::doDetect()
{
    if (safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }
    const tagSCustomProductType type =
        CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getSecurityData()->GetCustomProductType();
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    putU16(6, static_cast<uint16_t>(kLength));
    putU32(8, kTypeRecordLength);
    putU8(32, type.enable);
    // A fixed field: a long name is cut and then carries no terminator.
    putBytes(kNameOffset, reinterpret_cast<const uint8_t*>(type.name.data()), std::min(type.name.size(), kNameField));
    // The same whatever the name's length: a name of five bytes fills 33 to 37, and one of twenty
    // keeps its first 17.
    return kLength;
}
