/*
 * Writes the device name behind a 12-byte fixed part. The total length starts at 12 and grows only
 * once the name's bytes have been stored, so it does not cover a name that is not there. Without
 * room for the fixed part the answer is 0 bytes long.
 */
#include "module/base/detectAnswer/CDetect30b1.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CDetect30b1> s_register("CDetect30b1");

constexpr std::size_t kFixedLength = 12;
}  // namespace

CDetect30b1::CDetect30b1(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
    m_cmdId = kAnswerId;
}

uint32_t CDetect30b1::doDetect()
{
    spdlog::info("CDetect30b1::doDetect() {}::{}", getClassName(), "doDetect");
    if (safeGetCastData(0, kFixedLength) == nullptr) {
        return 0;
    }
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    uint32_t length = kFixedLength;

    // A local string keeps data() valid through the copy and the log line.
    const std::string name =
        CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData()->GetDeviceName();
    // A name that does not fit is left out; the record then says so with its length 0.
    if (putBytes(kFixedLength, reinterpret_cast<const uint8_t*>(name.data()), name.size())) {
        length += static_cast<uint32_t>(name.size());
        putU32(8, static_cast<uint32_t>(name.size()));
        spdlog::info("CDetect30b1  ProcesserDevice nameLen:{}, nameStr:{}", name.size(), name);
    }
    // A name of 5 bytes gives 12 + 5 = 17 here and 5 at byte 8.
    putU16(6, static_cast<uint16_t>(length));
    return length;
}
