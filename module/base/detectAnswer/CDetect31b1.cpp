/*
 * Writes the custom product type as a 20-byte fixed part with the name behind it. The name is
 * stored first, and the enable flag and the two length fields follow only if that worked. The
 * total length is written in both cases: a 6-byte name gives 20 + 6 = 26.
 */
#include "module/base/detectAnswer/CDetect31b1.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CDetect31b1> s_register("CDetect31b1");

constexpr std::size_t kFixedLength = 20;
constexpr uint32_t kTypeRecordLength = 4;
}  // namespace

CDetect31b1::CDetect31b1(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
    m_cmdId = kAnswerId;
}

uint32_t CDetect31b1::doDetect()
{
    spdlog::info("CDetect31b1::doDetect() {}::{}", getClassName(), "doDetect");
    if (safeGetCastData(0, kFixedLength) == nullptr) {
        return 0;
    }
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    uint32_t length = kFixedLength;

    const tagSCustomProductType type =
        CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getSecurityData()->GetCustomProductType();
    if (putBytes(kFixedLength, reinterpret_cast<const uint8_t*>(type.name.data()), type.name.size())) {
        length += static_cast<uint32_t>(type.name.size());
        putU8(12, type.enable);
        putU32(16, static_cast<uint32_t>(type.name.size()));
        putU32(8, kTypeRecordLength);
        spdlog::info("CDetect31b1  productType nameLen:{}, nameStr:{}", type.name.size(), type.name);
    } else {
        // Reached when putBytes reports false. The fields at 8, 12 and 16 are then left unwritten
        // and the answer ends after its 20 fixed bytes, so the enable flag is not passed on
        // either.
        spdlog::error("CDetect31b1 pFileNameStr is nullptr");
    }
    putU16(6, static_cast<uint16_t>(length));
    return length;
}
