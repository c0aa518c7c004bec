/*
 * Fills a fixed 300-byte answer that tells a host what the processor is, what it can do and how it
 * stands. doDetect secures the buffer, gathers its sources through the simulator helper and writes
 * fields at fixed offsets. The static capability functions turn words of the function-support
 * record into the bits that are sent and depend only on their arguments. The run also stores two
 * calibration intervals in CLibevent, so building the answer has an effect beyond its bytes.
 */
#include "module/base/detectAnswer/CDetect0060.h"

#include "core/interface/CObjectFactory.h"
#include "core/libevent/CLibevent.h"
#include "module/base/detectAnswer/ProtocolVersion.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/config/CConfigParamManager.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <typeinfo>
#include <utility>

namespace {
// These objects register both classes during static initialisation; nothing else here refers to
// them, yet removing one takes its name out of the factory.
CObjectFactory::Register1<CUpload0060> s_registerUpload("CUpload0060");
CObjectFactory::Register1<CDetect0060> s_registerDetect("CDetect0060");

constexpr uint16_t kCalibrateDefault = 1000;
constexpr uint16_t kCalibrateFloor = 100;
constexpr uint16_t kCalibrateDownExtra = 200;

// Record offsets of the login account and the password.
constexpr std::size_t kPasswordOffset = 33;
constexpr std::size_t kPasswordLength = 16;

constexpr uint32_t bit(unsigned n)
{
    // The unsigned 1 keeps bit(31) well defined; n must stay below 32.
    return 1U << n;
}

constexpr uint32_t bits(std::initializer_list<unsigned> list)
{
    uint32_t value = 0;
    for (unsigned n : list) {
        value |= bit(n);
    }
    return value;
}

constexpr uint32_t bitRange(unsigned first, unsigned last)
{
    uint32_t value = 0;
    for (unsigned n = first; n <= last; ++n) {
        value |= bit(n);
    }
    return value;
}

uint32_t le32(const uint8_t* at)
{
    // Assembled byte by byte because the record is also read at offsets 5, 9 and 13, which are not
    // multiples of four; bytes 01 02 03 04 give 0x04030201.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

bool isQuillonOrLarkin(uint8_t deviceId)
{
    return deviceId == static_cast<uint8_t>(EDeviceID::Quillon) || deviceId == static_cast<uint8_t>(EDeviceID::Larkin);
}

// Spells out which bits kFeatureWord5 holds; changing the list or the constant alone stops the
// build.
static_assert(bits({0, 1, 2, 5, 7, 8, 10, 11, 13, 17, 18, 19, 21, 26, 27}) == CDetect0060::kFeatureWord5);

// A calibration interval from the debug settings, never below the floor.
uint16_t calibrateInterval(const char* name)
{
    CConfigParamManager* settings = CCenterManager::getInstance()->getConfigParamManager();
    // Missing settings give 1000, and a setting of 50 is raised to 100.
    uint16_t value = settings != nullptr ? settings->getAs<unsigned short>(name, kCalibrateDefault) : kCalibrateDefault;
    return std::max(value, kCalibrateFloor);
}
}  // namespace

CDetect0060::CDetect0060(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0060::capabilityWord1(uint32_t s0, uint8_t outputType)
{
    constexpr uint32_t kCopied = bitRange(0, 3) | bitRange(5, 12) | bitRange(14, 17) | bits({19, 20, 22, 27, 30});
    // Bit 4 is set whatever the record says. Bit 13 passes only while bit 0 of outputType is
    // clear: an all-ones s0 gives 0x485BDFFF for type 1 and 0x485BFFFF for type 0.
    uint32_t word = (s0 & kCopied) | bit(4);
    if ((outputType & 0x01) == 0) {
        word |= s0 & bit(13);
    }
    return word;
}

uint32_t CDetect0060::capabilityWord2(uint32_t s5, uint8_t deviceId)
{
    constexpr uint32_t kCopied = bitRange(4, 7) | bits({12, 15, 21, 28, 30, 31});
    uint32_t word = (s5 & kCopied) | bits({10, 14});
    // Input bit 26 moves to output bit 27 and is not sent in its own place; s5 = 0x04000000 gives
    // 0x08004400.
    if ((s5 & bit(26)) != 0) {
        word |= bit(27);
    }
    // Has to follow the copy above, which may have set bit 31 from the record.
    if (isQuillonOrLarkin(deviceId)) {
        word &= ~bit(31);
    }
    return word;
}

uint32_t CDetect0060::capabilityWord3(uint32_t s9, uint8_t deviceId)
{
    constexpr uint32_t kCopied = bitRange(1, 16) | bits({18, 20, 22});
    uint32_t word = (s9 & kCopied) | bits({29, 30});
    // For these two devices bit 21 follows the record, for others it is set regardless. With s9 =
    // 0 that gives 0x60000000 here and 0x60200000 in the other branch.
    if (deviceId == static_cast<uint8_t>(EDeviceID::Moraine) || deviceId == static_cast<uint8_t>(EDeviceID::Tessel)) {
        word |= s9 & bit(21);
    } else {
        word |= bit(21);
    }
    return word;
}

uint32_t CDetect0060::capabilityWord4(uint32_t s13)
{
    constexpr uint32_t kCopied = bitRange(1, 9) | bit(11);
    // Seven bits are forced on, so a record word of 0 still gives 0x5A201400.
    return (s13 & kCopied) | bits({10, 12, 21, 25, 27, 28, 30});
}

uint32_t CDetect0060::featureWord6(uint8_t deviceId)
{
    uint32_t word = bits({3, 4, 7, 9, 24});
    // Quillon and Larkin go without bit 8 and get 0x01000298; a device that is neither of them nor
    // Moraine gets 0x01000398.
    if (!isQuillonOrLarkin(deviceId)) {
        word |= bit(8);
    }
    if (deviceId == static_cast<uint8_t>(EDeviceID::Moraine)) {
        word |= bit(10);
    }
    return word;
}

uint32_t CDetect0060::doDetect()
{
    const char* typeName = typeid(*this).name();
    spdlog::info("tarvik {}::{}", typeName, "doDetect");
    // Asked for before any source is read, so a refused buffer ends with 0 and leaves the
    // intervals in CLibevent alone.
    if (safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }

    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CBasicData* basic = hub->getBasicData();
    CSecurityData* security = hub->getSecurityData();
    COutputGroupManger* ogManger = hub->getOgManger();
    const auto deviceId = static_cast<uint8_t>(CDifferenceTypeFactory::getNowDeviceIDByJson());
    const uint8_t outputType = hub->GetOutputType();
    const CBasicData::FunctionSupport support = basic->GetFunctionSupportFlag();
    const SOutputPortCntInfo portCnt = hub->getOutputPortCntInfo();

    putU32(0, 0xABABABAB);
    // The constant is written, so a push twin built with another command id still carries 0x0060
    // at this offset.
    putU16(4, kAnswerId);
    putU16(6, static_cast<uint16_t>(kLength));
    putU8(15, 0xFF);
    putU8(16, deviceId);
    putU8(17, g_SUB_VERSION);
    putU8(18, g_MAIN_VERSION);

    // Bits 4, 6 and 11 come from the change flags (mask 0x0850), the rest is gathered below.
    // Output type 1, eth0 running and the first USB disk connected, with no change flags, give
    // 0x1081.
    uint16_t statusA = outputType & 0x01;
    statusA |= basic->GetRealTimeChangeFlag() & static_cast<uint16_t>(bits({4, 6, 11}));
    tagSNetworkState eth0;
    if (CNetworkUtils::getNetworkState(eth0, "eth0") && (eth0.running & 0x01) != 0) {
        statusA |= bit(7);
    }
    if (basic->getUDiskConnectInfo(USBID_1)) {
        statusA |= bit(12);
    }
    if (basic->getUDiskConnectInfo(USBID_2)) {
        statusA |= bit(13);
    }
    putU16(19, statusA);

    // The support record is read as four words starting at bytes 0, 5, 9 and 13, so byte 4 belongs
    // to none of them.
    putU32(23, capabilityWord1(le32(&support[0]), outputType));
    putU8(28, ogManger->getMaxOutputGroupCnt());
    putU8(29, hub->getMaxLayerCnt());
    uint16_t maxNetport = 0;
    if (CDeviceSlotConfig* slotConfig = CDeviceSimulator::getInstance()->getSlotConfig()) {
        maxNetport = static_cast<uint16_t>(slotConfig->GetAllOutputBoardMaxNetportCnt());
    }
    putU16(30, maxNetport);
    putU8(32, static_cast<uint8_t>(portCnt.fiberPortCnt));
    putU8(33, 40);
    putU8(34, 9);
    putU8(35, 9);
    putU16(36, 2000);
    putU8(40, ogManger->getOutputGroupCnt());
    // Without a current group byte 41 is not written here.
    if (std::shared_ptr<COutputGroup> current = ogManger->getCurrentOutputGroup()) {
        putU8(41, static_cast<uint8_t>(current->getLayer()->GetOGLayersInfo().size()));
    }
    putU16(42, static_cast<uint16_t>(portCnt.outputPortCnt));
    putU32(52, capabilityWord2(le32(&support[5]), deviceId));

    // The login record goes out without its password: a host that asks for
    // the basic information must not learn the secret that guards the device.
    CSecurityData::AccountPassword login = security->GetDeviceUserAccountPassword();
    // Clears record bytes 33 to 48, which land at answer bytes 90 to 105, just before the device
    // name.
    std::fill_n(login.begin() + kPasswordOffset, kPasswordLength, uint8_t{0});
    putBytes(57, login.data(), login.size());

    const std::string name = basic->GetDeviceName();
    // The field ends at byte 169: a longer name is cut after 64 bytes, and no terminator is added.
    putBytes(106, reinterpret_cast<const uint8_t*>(name.data()), std::min<std::size_t>(name.size(), 64));

    putU16(185, 0x10A0);
    putU16(187, hub->getRkChipTemperature());
    const std::tm now = security->GetCurrentTime();
    // tm counts years from 1900 and months from 0, so 124 and 5 are sent as 2024 and 6.
    putU16(189, static_cast<uint16_t>(now.tm_year + 1900));
    putU8(191, static_cast<uint8_t>(now.tm_mon + 1));
    putU8(192, static_cast<uint8_t>(now.tm_mday));
    putU8(193, static_cast<uint8_t>(now.tm_hour));
    putU8(194, static_cast<uint8_t>(now.tm_min));
    putU8(195, static_cast<uint8_t>(now.tm_sec));

    uint8_t switches = basic->GetFunctionSwitchFlag() & 0x01;
    if ((hub->getDualMachineHoStandby()->getWorkMode() & 0x01) != 0) {
        switches |= 0x02;
    }
    putU8(201, switches);
    putU32(203, capabilityWord3(le32(&support[9]), deviceId));
    putU8(207, 3);

    // All zero without a back board.
    const CDeviceSimulatorHelper::BoardCntAndSlot backBoard = hub->getBoardCntAndSlot();
    std::size_t offset = 228;
    // This list sets the order in the answer: backBoard[3] lands at 228 and backBoard[2] at 238,
    // while words 4 and 6 are left out.
    for (std::size_t word : {3, 0, 5, 1, 7, 2}) {
        putU16(offset, backBoard[word]);
        offset += 2;
    }

    putU32(244, capabilityWord4(le32(&support[13])));
    putU32(248, hub->getDevicesWorkStatusBits());
    putU16(254, 0x000A);
    putU16(256, support[21] & 0x01);

    const uint16_t down = calibrateInterval("calibrateDownInterval");
    // CLibevent gets the plain value while the host is told 200 more: the default 1000 is sent as
    // 1200. The up interval below is stored and sent unchanged.
    CLibevent::m_calibrateDownInterval = down;
    putU16(258, static_cast<uint16_t>(down + kCalibrateDownExtra));
    const uint16_t up = calibrateInterval("calibrateUpInterval");
    CLibevent::m_calibrateUpInterval = up;
    putU16(260, up);
    spdlog::info("{}::{}, support_CalibrationSpeedup={}", typeName, "doDetect", (kFeatureWord5 >> 10) & 1);
    spdlog::info("{}::{}, support_SoftwareLargePacket={}", typeName, "doDetect", (kFeatureWord5 >> 13) & 1);
    spdlog::info("{}::{}, calibrateDownInterval={}", typeName, "doDetect", down);
    spdlog::info("{}::{}, support_CalibrationReadbackSpeedup={}", typeName, "doDetect", (kFeatureWord5 >> 11) & 1);
    spdlog::info("{}::{}, calibrateUpInterval={}", typeName, "doDetect", up);

    putU32(282, kFeatureWord5);
    putU32(286, featureWord6(deviceId));
    putU16(292, static_cast<uint16_t>(ogManger->getMaxOutputGroupCnt() * 16));

    spdlog::info("{} ProcessorBasicInfo is 300? it's {}", "doDetect", kLength);
    return kLength;
}

CUpload0060::CUpload0060(uint16_t answerId, const tagSInterface& from) : CDetect0060("CUpload0060")
{
    setCmdIDAndInterface(answerId, from);
}

CUpload0060::CUpload0060(std::string className) : CDetect0060(std::move(className)) {}
