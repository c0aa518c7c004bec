#include "module/base/upgrade/CFwUpgradeBase.h"

#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/base/upgrade/tagSFirmwarePack.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kIpInputCard = static_cast<ESubBoardID>(0x24);
constexpr ESubBoardID kHDBaseTInputCard = static_cast<ESubBoardID>(0x36);
constexpr ESubBoardID kHDBaseTOutputCard = static_cast<ESubBoardID>(0xA8);

uint32_t ceilDiv(uint32_t value, uint32_t divisor)
{
    return divisor == 0 ? 0 : value / divisor + (value % divisor != 0 ? 1 : 0);
}
}  // namespace

CFwUpgradeBase::CFwUpgradeBase(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                               tagSInterface& iface, CEventCreator* creator)
    : CBaseEvent(EVENT_TYPE_UPGRADE, creator), m_chips(chips), m_pack(pack), m_cmdId(cmdId), m_interface(iface)
{
}

CFwUpgradeBase::~CFwUpgradeBase()
{
    if (!m_chips.empty()) {
        spdlog::info("tarvik CFwUpgradeBase::~CFwUpgradeBase {} {} {}", int32_t{m_chips.front().slot},
                     static_cast<int>(m_chips.front().boardType), m_chips.front().sameTypeChipIdx.value);
    }
}

void CFwUpgradeBase::updateUpgradeTime(uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SUpgradeTime& t = m_time;
    t.oneChipUsedTime = 0;
    t.writeIntervalms = 4;
    uint32_t base = 0;
    if (m_pack == nullptr) {
        t.eraseCount = static_cast<uint32_t>((uint64_t{length} + 0xFFFF) >> 16);
        t.writeCount = ceilDiv(length, m_writePacketSize);
    } else {
        const FirmwareDataHeader& header = m_pack->header;
        const uint32_t dataLen = header.dataLen;
        const EBoardChipType chip = CFwFileUnpack::chipTypeParse(header.chipType);
        t.writeCount = ceilDiv(dataLen, m_writePacketSize);
        uint32_t extra = 60000;
        if (chip == BoardChipType_FPGA) {
            // An FPGA erases whole blocks only.
            t.eraseCount = dataLen >> 16;
            extra = 30000;
        } else {
            t.eraseCount = static_cast<uint32_t>((uint64_t{dataLen} + 0xFFFF) >> 16);
            t.writeIntervalms = 56;
            if (chip == BoardChipType_ARM && header.boardType == kIpInputCard && header.chipIndex == 1) {
                t.writeIntervalms = 15;
            } else if (chip == BoardChipType_HDBaseTReceiver &&
                       (header.boardType == kHDBaseTInputCard || header.boardType == kHDBaseTOutputCard)) {
                // The HDBaseT receivers take their program slowly and verify it for minutes.
                t.writeIntervalms = 80;
                m_verifyWait = 180000;
                m_eraseWait = 30000;
            }
        }
        base = m_verifyWait + extra + 3000;
    }
    t.totalTime = m_eraseWait + base + 300 * t.eraseCount + t.writeIntervalms * t.writeCount + 1000;
    t.remainTime = t.totalTime;
    spdlog::info("SUpgradeTime oneChipUsedTime{} totalTime{} eraseCount{} writeCount{} writeIntervalms{}",
                 t.oneChipUsedTime, t.totalTime, t.eraseCount, t.writeCount, t.writeIntervalms);
}

bool CFwUpgradeBase::setUpgradeResult(uint8_t result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    return true;
}

SUpgradeTime CFwUpgradeBase::getUpgradeTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_time;
}

uint8_t CFwUpgradeBase::getUpgradeResult() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}
