/*
 * Builds a fixed 248-byte status answer in which each value has its own absolute offset, so it
 * writes its own head instead of using the per-screen record layout. doDetect() fills in the
 * device, network, port and serial number fields, then passes the current screen to writeScreen().
 * That adds the picture settings and the first layer's source, and calls writeSignalInfo() if the
 * source has signal information. A missing screen, layer or signal ends the chain early, but the
 * length stays 248.
 */
#include "module/og/outputGroup/CDetect0065.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/ProtocolVersion.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect0065> s_register("CDetect0065");

// Low byte first: the bytes 0x34, 0x12 give 0x1234.
uint16_t le16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// The float of the signal description as an integer toward zero; a value that
// has no integer form (not a number, out of range) counts as 0.
uint16_t truncatedFloat(const uint8_t* at)
{
    float value = 0;
    static_assert(sizeof(value) == 4);
    uint32_t raw = static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
                   (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
    std::memcpy(&value, &raw, sizeof(value));
    // The range test comes before the cast because converting a float outside the int32_t range is
    // undefined. The maximum rounds up to 2147483648 as a float, so >= is needed to keep that
    // value out.
    if (!std::isfinite(value) || value <= static_cast<float>(std::numeric_limits<int32_t>::min()) ||
        value >= static_cast<float>(std::numeric_limits<int32_t>::max())) {
        return 0;
    }
    // 59.94 becomes 59. Going through int32_t first makes larger values wrap to their low 16 bits,
    // so 70000 gives 4464.
    return static_cast<uint16_t>(static_cast<int32_t>(value));
}
}  // namespace

CDetect0065::CDetect0065(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

CDetect0065::~CDetect0065()
{
    spdlog::info("CDetect0065::~CDetect0065");
}

uint32_t CDetect0065::doDetect()
{
    // Claims the whole length once, before any field is written; the fixed offsets used here and
    // in the helpers lie below 248.
    if (safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    putU16(6, static_cast<uint16_t>(kLength));
    putU8(16, static_cast<uint8_t>(CDifferenceTypeFactory::getNowDeviceIDByJson()));
    putU8(17, g_SUB_VERSION);
    putU8(18, g_MAIN_VERSION);

    tagSNetworkState eth0;
    if (!CNetworkUtils::getNetworkState(eth0, "eth0")) {
        // Reset so that nothing a failed call may have left in the structure is sent.
        eth0 = tagSNetworkState{};
    }
    putU8(42, eth0.running);
    putBytes(43, eth0.ip, sizeof(eth0.ip));
    putBytes(47, eth0.mask, sizeof(eth0.mask));
    putBytes(51, eth0.gateway, sizeof(eth0.gateway));

    const SOutputPortCntInfo portCnt = hub->getOutputPortCntInfo();
    putU16(66, static_cast<uint16_t>(portCnt.netPortCntAtLeast4PerBoard));
    putU8(68, static_cast<uint8_t>(portCnt.fiberPortCnt));
    putU16(74, hub->getRkChipTemperature());
    const tagSSerialNum serial = hub->getSecurityData()->GetSerialNum();
    putBytes(90, serial.data(), serial.size());

    if (std::shared_ptr<COutputGroup> screen = hub->getOgManger()->getCurrentOutputGroup()) {
        writeScreen(*screen);
    }
    return kLength;
}

void CDetect0065::writeScreen(COutputGroup& screen)
{
    const COutputGroupRealTimeParam::RealTimeParam realTime = screen.getRealTimeParam()->GetOGRealTimeParam().toBytes();
    // Bit 0 of the first two real-time bytes moves to bits 2 and 3 of this field: both set gives
    // 12.
    uint16_t realTimeBits = 0;
    if ((realTime[0] & 0x01) != 0) {
        realTimeBits |= 1U << 2;
    }
    if ((realTime[1] & 0x01) != 0) {
        realTimeBits |= 1U << 3;
    }
    putU16(58, realTimeBits);
    putU8(76, realTime[3]);

    COutputGroupColor* color = screen.getColor();
    putU16(86, color->GetOGBright());
    const std::array<uint8_t, 9> temperature = color->GetOGColorTemperature().toBytes();
    // Takes bytes 1 and 2 of the temperature block, which land at 88 and 89, right behind the
    // brightness.
    putBytes(88, &temperature[1], 2);
    putU8(150, color->GetOGpreciseColorManagement().outputColorSpaceMode);
    const std::array<uint8_t, 10> adjust = color->GetOGColorAdjust().toBytes();
    // Copies the first 8 of the 10 bytes, filling 151 to 158.
    putBytes(151, adjust.data(), 8);

    const std::vector<SOGLayerInfoData> layers = screen.getLayer()->getLayersToFpga();
    // Must precede front(), which is undefined on an empty vector; the source and signal fields
    // are then not written.
    if (layers.empty()) {
        return;
    }
    // The first layer's source (slot, board type, board index, video type, video index), twice.
    const tagSOGLayerVideo& source = layers.front().OGLayerVideo;
    // Each copy takes 6 bytes, 168 to 173 and 174 to 179, and so ends just before the signal
    // fields at 180.
    for (std::size_t at : {std::size_t{168}, std::size_t{174}}) {
        putU16(at, source.boardSlot);
        putU8(at + 2, source.boardType);
        putU8(at + 3, source.boardIdx);
        putU8(at + 4, source.videoType);
        putU8(at + 5, source.videoIdx);
    }

    CDeviceSimulatorHelper::SignalInfo signal{};
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (!hub->getInputSignalInfo(source.boardSlot, source.boardType, source.videoIdx, signal)) {
        return;  // the card or its port is gone: no signal fields
    }
    writeSignalInfo(signal);
}

void CDetect0065::writeSignalInfo(const std::array<uint8_t, 32>& signal)
{
    putU8(180, signal[0] & 0x01);
    putU8(181, signal[1]);
    putU16(187, le16(&signal[7]));
    putU16(189, le16(&signal[9]));
    // The four float bytes 15 to 18 shrink to a 16-bit whole number at 195, which leaves 197 for
    // the byte that follows them in the signal data.
    putU16(195, truncatedFloat(&signal[15]));
    putU8(197, signal[19]);
}
