/*
 * Reports the genlock record as nine packed bytes at the end of a 73-byte answer. doDetect writes
 * the header and hands the record to encodeGenlock, which scales the frame rate to two integers
 * and spreads the status bits over three bytes. saturatingCast stands between the float rate and
 * both integers.
 */
#include "module/base/detectAnswer/CDetect0066.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/SBasicDataTypes.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect0066> s_register("CDetect0066");

constexpr std::size_t kGenlockOffset = 64;

// Float to integer toward zero, saturating at the type's range (NaN gives 0)
// as the device's processor converts: a frame rate from a tiny vertical count
// must not become undefined behaviour here.
template <typename T>
T saturatingCast(float value)
{
    // Tested first because ordered comparisons with NaN are false and would let it reach the cast
    // below.
    if (std::isnan(value)) {
        return 0;
    }
    // double holds the limits of both 32-bit types exactly, which float does not.
    const double truncated = std::trunc(static_cast<double>(value));
    if (truncated <= static_cast<double>(std::numeric_limits<T>::min())) {
        return std::numeric_limits<T>::min();
    }
    if (truncated >= static_cast<double>(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(truncated);
}
}  // namespace

CDetect0066::CDetect0066(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

void CDetect0066::encodeGenlock(const tagSGenlockInfo& genlock, uint8_t (&out)[9])
{
    const uint8_t status = genlock.status;
    const float rate = genlock.frameRate;
    // A rate of 60 becomes 6000, sent as 70 17, and 600000, sent as C0 27 09 00, low byte first.
    const auto hundredfold = static_cast<uint16_t>(saturatingCast<int32_t>(rate * 100.0f));
    const uint32_t tenThousandfold = saturatingCast<uint32_t>(rate * 10000.0f);
    out[0] = status & 0x01;
    out[1] = static_cast<uint8_t>(hundredfold);
    out[2] = static_cast<uint8_t>(hundredfold >> 8);
    for (int i = 0; i < 4; ++i) {
        out[3 + i] = static_cast<uint8_t>(tenThousandfold >> (8 * i));
    }
    // Status 0x2B gives 1 in out[0], 1 here from bit 5, and 5 in out[8] from bits 1 to 4.
    out[7] = (status >> 5) & 0x01;
    out[8] = (status >> 1) & 0x0F;
}

uint32_t CDetect0066::doDetect()
{
    if (safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    putU16(6, static_cast<uint16_t>(kLength));

    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    // Without basic data the length is still 73 and the genlock bytes are not written.
    if (basic != nullptr) {
        uint8_t genlock[9] = {};
        encodeGenlock(basic->GetGenlockInfo(), genlock);
        putBytes(kGenlockOffset, genlock, sizeof(genlock));
    }
    return kLength;
}
