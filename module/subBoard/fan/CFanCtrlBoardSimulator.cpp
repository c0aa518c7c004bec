/*
 * Turns each board-information record into fan state and fan commands. A record enters through
 * updateBoardVersion, which hands the fan part to updataFanInfo; that stores speeds, connections
 * and temperature, pushes uploads on a change and then lets AutoSetFanCtrlSpeed recompute the
 * speeds of all fan-control boards. Fans, count, temperature and flags sit behind m_boardMutex,
 * which is not recursive: public methods take it themselves, so they must not be called while it
 * is held. For that reason frames and uploads are sent only after the locked scope has closed.
 */
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulatorUpgrade.h"
#include "module/subBoard/fan/CFanRecords.h"
#include "module/subBoard/fan/CUpload00f5.h"
#include "module/subBoard/fan/CUpload00f6.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <optional>

namespace {
CSubBoardFactory::Register<CFanCtrlBoardSimulator> s_register(Board_FanControl, BoardSet_FanControl);

// All fans of this board live under this one key of m_fanMap.
constexpr EFanType kGroup = 0;
// Compared with the last stored temperature, not the last received one, so slow drift still gets
// through: with 40.0 stored, 40.6 is ignored and 41.0 is taken.
constexpr float kTemperatureStep = 1.0F;
const std::map<EFanModel, uint16_t> fanModelMaxSpeed = {{0, 4500}};

CDeviceSimulator* deviceOf(CDeviceSimulator* device)
{
    return device != nullptr ? device : CDeviceSimulator::getInstance();
}
}  // namespace

CFanCtrlBoardSimulator::CFanCtrlBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                               CDeviceSimulator* device)
    : CSubBoardSimulator(slot, type, set, index, device)
{
    m_slotMatch = 1;
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_ARM}});
    // A virtual call inside a constructor runs this class's own version, so the fans exist before
    // any lookup by index.
    fanInterfaceAssemble();
    spdlog::info("CFanCtrlBoardSimulator::CFanCtrlBoardSimulator");
}

CFanCtrlBoardSimulator::~CFanCtrlBoardSimulator()
{
    // The fan manager's own destructor frees nothing, so without this call the fans would leak.
    fanInterfaceDismental();
}

void CFanCtrlBoardSimulator::fanInterfaceAssemble()
{
    std::vector<Fan*> fans;
    // Creates the full ten whatever the board really has. m_fanCount later says how many of them
    // are in use, and each stays unconnected until a record shows otherwise.
    for (uint8_t i = 0; i < kFanCount; ++i) {
        auto* fan = new Fan();
        fan->setFanKey(kGroup, i, FanConnected_No);
        fans.push_back(fan);
    }
    // Frees the fans of an earlier call, which makes pointers to them invalid.
    replaceGroup(kGroup, std::move(fans));
}

// Returns every fan of the group, also those at or beyond m_fanCount and those not connected.
std::vector<const CBoardFanBase*> CFanCtrlBoardSimulator::groupFans() const
{
    std::vector<const CBoardFanBase*> fans;
    if (const auto group = m_fanMap.find(kGroup); group != m_fanMap.end()) {
        fans.assign(group->second.begin(), group->second.end());
    }
    return fans;
}

bool CFanCtrlBoardSimulator::startDone()
{
    loadParam();
    // The mode is copied out under the lock and applied after its release, because SetFanWorkMode
    // locks the same mutex. It stays empty when there is no fan to ask.
    std::optional<EFanClientWorkMode> mode;
    {
        std::lock_guard lock(m_boardMutex);
        if (const auto group = m_fanMap.find(kGroup); group != m_fanMap.end() && !group->second.empty()) {
            mode = group->second.front()->GetFanWorkMode();
        }
    }
    if (!mode) {
        spdlog::error("m_fanMap is empty");
    } else {
        spdlog::info("fan board start set workMode {}", *mode);
        // The first fan's mode is set on all fans of the board.
        SetFanWorkMode(CFpgaFanSimulator::kAllFans, *mode);
    }
    CSubBoardSimulator::startDone();
    return true;
}

// With kAllFans a refusing fan makes the result false, but the others are still set and the frame
// still goes out. For a single fan, an unknown index or a refusal returns at once without sending.
bool CFanCtrlBoardSimulator::SetFanWorkMode(uint8_t fanIndex, EFanClientWorkMode mode)
{
    bool result = true;
    {
        std::lock_guard lock(m_boardMutex);
        if (fanIndex == CFpgaFanSimulator::kAllFans) {
            spdlog::info("set all fan work mode {}, board fanCnt={}", mode, m_fanCount);
            for (Fan* fan : m_fanMap[kGroup]) {
                // The call stands left of && so that it runs for each fan even after one has
                // failed.
                result = fan->SetFanWorkMode(mode) && result;
            }
        } else {
            Fan* fan = GetFanByFansInterface(kGroup, fanIndex);
            if (fan == nullptr || !fan->SetFanWorkMode(mode)) {
                return false;
            }
        }
    }
    // Outside the locked scope, since isControlSend takes the mutex again.
    if (isControlSend()) {
        CArmToFpgaFrame::SendFanCtrlInfo(static_cast<tagESubBoardSlot>(GetSlotToFPGA()));
    }
    return result;
}

bool CFanCtrlBoardSimulator::updateBoardVersion(const F2A::tagSBoardInfo& record)
{
    if (record.boardType() != Board_FanControl) {
        return false;
    }
    // Runs before the version part, so the fan data is taken over whatever UpdateChipVersionInfo
    // returns.
    updataFanInfo(record);
    const SAllChipIdx chipIdx(record.chipIdx());
    const uint8_t status = record.upgradeStatus();
    tagSEachFpgaVersion version;
    version.chipType = BoardChipType_ARM;
    version.allChipIdx = chipIdx.value;
    version.sameTypeChipIdx = getSameTypeChipIdx(chipIdx).second.value;
    // Keeps bits 0 to 2, 6 and 7 and moves bit 4 down to bit 3; the record's own bit 3 goes to
    // statusFlag instead. A status of 0x11 becomes 0x09 with flag 0, and 0x18 becomes 0x08 with
    // flag 1.
    version.upgradeStatus = static_cast<uint8_t>((status & 0xC7) | ((status >> 1) & 0x08));
    version.statusFlag = (status >> 3) & 0x1;
    // One above the record's value; the 8-bit field keeps only the low byte, so 2 gives 3 in both,
    // while 255 gives 256 and 0.
    version.pcbVersion16 = static_cast<uint16_t>(record.pcbVersion() + 1);
    version.pcbVersion = static_cast<uint8_t>(version.pcbVersion16 & 0xFF);
    version.majorVersion = record.majorVersion();
    version.minorVersion = record.minorVersion();
    // Stored already shifted into the upper half: 2 becomes 0x20000.
    version.programLengthHigh = static_cast<uint32_t>(record.programLengthHigh()) << 16;
    version.programLengthLow = record.programLengthLow();
    version.value32 = static_cast<uint32_t>(record.versionValue()) << 16;
    version.value16b = static_cast<uint16_t>(record.programLengthHigh() << 6);
    version.updated = 1;
    return UpdateChipVersionInfo(version);
}

// Parsing happens before the lock, the update of all fields under one lock, and uploads and speed
// control after it.
bool CFanCtrlBoardSimulator::updataFanInfo(const F2A::tagSBoardInfo& record)
{
    const std::vector<CFanRecords::SRecord> records = CFanRecords::read(record);
    const auto count = static_cast<uint8_t>(records.size());
    // The temperature block follows the variable-length fan list, so its place depends on the
    // count. With ten fans the status byte is at 51 + 80 = 131 and the float at 132 to 135.
    const std::size_t tempAt = 51 + 8 * static_cast<std::size_t>(count);
    // The float arrives as two 16-bit halves, low half first: 0x0000 and 0x4220 give 0x42200000,
    // which is 40.0. Copying the bytes reinterprets the bits without breaking aliasing rules.
    const uint32_t bits = record.u16(tempAt + 1) | (static_cast<uint32_t>(record.u16(tempAt + 3)) << 16);
    float temperature = 0.0F;
    static_assert(sizeof(float) == sizeof(uint32_t));
    std::memcpy(&temperature, &bits, sizeof temperature);
    bool changed = false;
    {
        // The upload thread answers from these records: one record's fans and temperature go in
        // together.
        std::lock_guard lock(m_boardMutex);
        m_fanCount = count;
        // Has to come before keyed, which uses the mode to choose its keys. Without a record for
        // fan number 0 the previous mode stays.
        if (const auto bit = CFanRecords::settingModeOf(records); bit && *bit != m_settingMode) {
            m_settingMode = *bit;
        }
        const std::map<uint8_t, CFanRecords::SRecord> keyed = CFanRecords::keyed(records, m_settingMode);
        spdlog::info("brusk    update fan info    recvFanInfo.size()={}", keyed.size());
        for (const auto& [key, fan] : keyed) {
            spdlog::info("brusk    update fan info    fanIdx={}, fanSpeed={}", key, fan.speed);
        }
        // The lookup does not lock, because apply calls it while the mutex is already held here.
        changed =
            CFanRecords::apply(keyed, count, factoryFanCount(GetSlot()), GetSlot(), CFanRecords::EBoardKind::FanBoard,
                               [this](uint8_t i) -> CBoardFanBase* { return GetFanByFansInterface(kGroup, i); });
        SFanBoardRKTemps& temps = m_boardTemps[0];
        // The status is stored each time, but a new status alone does not trigger an upload.
        temps.status = record.u8(tempAt);
        // A NaN fails this comparison, so it never replaces the stored temperature.
        if (std::fabs(temperature - temps.temperature) >= kTemperatureStep) {
            temps.temperature = temperature;
            changed = true;
        }
    }
    if (changed) {
        IDataToHost::pushSharedPtrToHost(
            {std::make_shared<CUpload00f5>("CUpload00f5"), std::make_shared<CUpload00f6>("CUpload00f6")},
            UploadMethod_Active);
    }
    // Runs even when nothing changed on this board, because the card temperatures move
    // independently of it. It locks this board again through updateFanSpeeds, so the scope above
    // must be closed.
    AutoSetFanCtrlSpeed();
    return true;
}

// A record from one board drives all of them: the hottest card chip is found once and its
// temperature given to each board. Each board locks only itself, so no two board mutexes are held
// together here.
void CFanCtrlBoardSimulator::AutoSetFanCtrlSpeed()
{
    CDeviceSimulator* device = deviceOf(m_device);
    const CFanRecords::SMaxTemperature max = CFanRecords::maxCardTemperature(device);
    spdlog::debug("maxTempSlot={}, maxTempChip={}, maxTemperature={}", max.slot, max.chip, max.temperature);
    const std::list<CFanCtrlBoardSimulator*> boards = device->getSubBoardSimulators<CFanCtrlBoardSimulator*>(1);
    bool changed = false;
    for (CFanCtrlBoardSimulator* board : boards) {
        // The call stands left of || so that each board is updated even after one has reported a
        // change.
        changed = board->updateFanSpeeds(max.temperature) || changed;
    }
    if (CFpgaFanSimulator::getFanWorkModelChangeReason() == FanWorkModelChange_Temperature) {
        CLog::sys_error(
            "Device temperature exceeding threshold, set fan work mode to auto mode.Device chip temperature:{}",
            max.temperature);
        IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload00f5>("CUpload00f5")}, UploadMethod_Active);
        SStoreParamItem({this}, {}, false).activeSaveThread();
    }
    // One changed board is enough to send a frame to all boards, except those whose sending is
    // switched off.
    if (changed) {
        for (CFanCtrlBoardSimulator* board : boards) {
            if (board->isControlSend()) {
                CArmToFpgaFrame::SendFanCtrlInfo(static_cast<tagESubBoardSlot>(board->GetSlotToFPGA()));
            }
        }
        CLog::app_info("fans speed change, maxTempSlot={}, maxTempChip={}, maxTemperature={}", max.slot, max.chip,
                       max.temperature);
    }
}

bool CFanCtrlBoardSimulator::updateFanSpeeds(float temperature)
{
    std::lock_guard lock(m_boardMutex);
    bool changed = false;
    for (Fan* fan : connectedFans()) {
        changed = fan->UpdateFanSpeedByTemperature(temperature) || changed;
    }
    return changed;
}

// Builds the frame from all ten fans, not just the connected ones, so its length does not vary
// with the reported count.
std::vector<uint8_t> CFanCtrlBoardSimulator::GetFanCtrl2FpgaData()
{
    std::lock_guard lock(m_boardMutex);
    return CFanRecords::controlFrame(GetSlotToFPGA(), GetBoardType(), 0, m_settingMode, groupFans());
}

std::vector<uint8_t> CFanCtrlBoardSimulator::GetFanHeartBeatData()
{
    // Where the back board drives the fans, the heartbeat goes to its chip 4.
    if (CDifferenceTypeFactory::getNowDeviceIDByJson() == EDeviceID::Larkin) {
        return CFanRecords::heartBeatFrame(241, Board_Back, 4);
    }
    return CFanRecords::heartBeatFrame(GetSlotToFPGA(), GetBoardType(), 0);
}

void CFanCtrlBoardSimulator::sendFanCtrlInfo2Fpga()
{
    if (isControlSend()) {
        CArmToFpgaFrame::SendFanCtrlInfo(static_cast<tagESubBoardSlot>(GetSlotToFPGA()));
    }
}

// Unlike the control frame, the heartbeat does not depend on isControlSend and goes out during a
// firmware upgrade too.
void CFanCtrlBoardSimulator::sendFanHeartBeat()
{
    CArmToFpgaFrame::SendFanHeartBeatInfo(static_cast<tagESubBoardSlot>(GetSlotToFPGA()));
}

uint8_t CFanCtrlBoardSimulator::GetSettingMode() const
{
    std::lock_guard lock(m_boardMutex);
    return m_settingMode;
}

void CFanCtrlBoardSimulator::setControlSend(bool allowed)
{
    std::lock_guard lock(m_boardMutex);
    m_controlSend = allowed;
}

bool CFanCtrlBoardSimulator::isControlSend() const
{
    std::lock_guard lock(m_boardMutex);
    return m_controlSend;
}

// Walking the indices outside and the fans inside gives index order whatever the order in the
// group. The pointers are for use under the caller's lock only.
std::vector<CFanCtrlBoardSimulator::Fan*> CFanCtrlBoardSimulator::connectedFans() const
{
    std::vector<Fan*> fans;
    const auto group = m_fanMap.find(kGroup);
    if (group == m_fanMap.end()) {
        return fans;
    }
    for (unsigned i = 0; i < m_fanCount; ++i) {
        for (Fan* fan : group->second) {
            if (fan->GetFanIdx() == i) {
                if (fan->IsFanConnected() == FanConnected_Yes) {
                    fans.push_back(fan);
                }
                // The first fan with the index decides, connected or not, as in
                // GetFanByFansInterface.
                break;
            }
        }
    }
    return fans;
}

std::vector<CFanCtrlBoardSimulator::Fan> CFanCtrlBoardSimulator::GetFanBoardFansInfo() const
{
    std::lock_guard lock(m_boardMutex);
    std::vector<Fan> copies;
    for (const Fan* fan : connectedFans()) {
        copies.push_back(*fan);
    }
    return copies;
}

std::map<uint8_t, SFanBoardRKTemps> CFanCtrlBoardSimulator::GetFanBoardTempInfo() const
{
    std::lock_guard lock(m_boardMutex);
    return m_boardTemps;
}

uint8_t CFanCtrlBoardSimulator::GetFanCount() const
{
    std::lock_guard lock(m_boardMutex);
    return m_fanCount;
}

// A model missing from the table gives 0, so a caller that divides by the result must check it
// first.
uint16_t CFanCtrlBoardSimulator::GetFanMaxSpeedByModel(EFanModel model)
{
    const auto it = fanModelMaxSpeed.find(model);
    return it != fanModelMaxSpeed.end() ? it->second : 0;
}

// Limits how many fans CFanRecords::apply counts as connected; with the 0 of an unknown slot none
// is. On Moraine the two slots have 4 and 5 fans, elsewhere 10 each.
uint8_t CFanCtrlBoardSimulator::factoryFanCount(uint16_t slot)
{
    const bool small = CDifferenceTypeFactory::getNowDeviceIDByJson() == EDeviceID::Moraine;
    if (slot == 8192) {
        return small ? 4 : 10;
    }
    if (slot == 8193) {
        return small ? 5 : 10;
    }
    return 0;
}

bool CFanCtrlBoardSimulator::paramToJson(nlohmann::json& json)
{
    std::lock_guard lock(m_boardMutex);
    CFanRecords::toJson(json, GetSlot(), GetBoardType(), m_fanCount, groupFans());
    return true;
}

bool CFanCtrlBoardSimulator::loadParamFromJson(const nlohmann::json& json)
{
    CFanRecords::SJsonLoad load;
    load.slot = GetSlot();
    load.type = GetBoardType();
    load.kind = CFanRecords::EBoardKind::FanBoard;
    // Both callbacks run inside fromJson with the mutex held, so they must not lock it themselves.
    load.setFanCount = [this](uint8_t count) { m_fanCount = count; };
    load.fanAt = [this](uint8_t i) -> CBoardFanBase* { return GetFanByFansInterface(kGroup, i); };
    std::lock_guard lock(m_boardMutex);
    return CFanRecords::fromJson(json, load);
}

std::vector<CSubBoardSimulator::SUpgradeItem> CFanCtrlBoardSimulator::creatChipUpgradeEvent(
    std::vector<SUpgradeItem>& /*items*/, const std::vector<SRkUpgradeProcessor>& selected, uint16_t cmdId,
    tagSInterface& iface, CEventCreator* creator)
{
    return createUpgradeItemsOf<CFanCtrlBoardSimulatorUpgrade>(selected, cmdId, iface, creator);
}
