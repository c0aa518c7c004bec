/*
 * Keeps the version record of the front panel's one chip and restarts the panel by killing its
 * processes. A host notice enters through setVersionNotify, which decodes the raw bytes, stores
 * them as chip 0's record and flags the front information as obtained. resetChip goes the other
 * way: it drops that record and then kills the programs by name. The chip has to be created in the
 * constructor before a notice can be stored for it.
 */
#include "module/subBoard/frontPanel/CFrontPanelSimulator.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "runtime/utils/Cutils.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

namespace {
CSubBoardFactory::Register<CFrontPanelSimulator> registerCFrontPanelSimulator(Board_FrontPanel, BoardSet_FrontPanel);

constexpr uint8_t kFrontPanelChipKind = 2;

// Kills the process of that name when one runs; whether one was found.
bool killProgram(const std::string& name)
{
    // Looks up one pid and kills that one. True means a process was found, not that the kill
    // worked: the command's result is not looked at.
    const int pid = Cutils::findProgramPid(name);
    if (pid <= 0) {
        return false;
    }
    CProcessPlatform::commandRunner()->run({"kill", "-9", std::to_string(pid)});
    return true;
}
}  // namespace

CFrontPanelSimulator::CFrontPanelSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                           CDeviceSimulator* device)
    : CSubBoardSimulator(slot, type, set, index, device)
{
    SetBoardKey(slot, type, set, index);
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_ARM}});
    SetBoardValid(1);
    // The panel is built into its own position and nowhere else: the board list must not
    // report it as a card in a slot not allowed for it.
    m_slotMatch = 1;
}

CFrontPanelSimulator::~CFrontPanelSimulator() = default;

nlohmann::json CFrontPanelSimulator::toJson()
{
    return nlohmann::json{{"name", "FrontPanel"}};
}

bool CFrontPanelSimulator::setVersionNotify(const tagSSetFrontPanelVersionInfo& info)
{
    if (info.chipType() != kFrontPanelChipKind) {
        return false;
    }
    SetBoardKey(kSlot, Board_FrontPanel, BoardSet_FrontPanel, 1);
    const auto& n = info.bytes;
    // Multi-byte fields are little-endian: bytes 0x34, 0x12 give 0x1234. u32 joins two such
    // halves, low half first, so u32(11) covers bytes 11 to 14.
    const auto u16 = [&n](std::size_t at) { return static_cast<uint16_t>(n[at] | (n[at + 1] << 8)); };
    const auto u32 = [&u16](std::size_t at) { return static_cast<uint32_t>(u16(at) | (uint32_t{u16(at + 2)} << 16)); };
    const auto [chipType, sameType] = getSameTypeChipIdx(SAllChipIdx(0));
    tagSEachFpgaVersion version;
    version.chipType = BoardChipType_ARM;
    version.allChipIdx = 0;
    version.sameTypeChipIdx = sameType.value;
    version.upgradeStatus = n[2];
    version.statusFlag = n[3];
    version.pcbVersion16 = u16(4);
    version.pcbVersion = n[6];
    version.majorVersion = n[7];
    version.minorVersion = n[8];
    version.value16 = u16(9);
    version.programLengthHigh = u32(11);
    version.programLengthLow = n[15];
    version.value32 = u32(16);
    version.value16b = u16(20);
    version.updated = 1;
    spdlog::info("front CHostToArmFrame004100, chipType:{} majorVersion:{}, minorVersion:{}", kFrontPanelChipKind,
                 version.majorVersion, version.minorVersion);
    const bool changed = UpdateChipVersionInfo(version);
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    // Either pointer may be null, with no device or no helper; the record is stored by then and
    // the flag is just skipped.
    if (CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr) {
        basic->SetObtainFrontInfo(1);
    }
    return changed;
}

void CFrontPanelSimulator::resetChip(SAllChipIdx idx)
{
    if (idx.value != 0) {
        return;
    }
    spdlog::info("CSubBoardSimulator::resetChip; {}", __LINE__);
    // Cleared before the kill, so a notice from a newly started panel program cannot be wiped by
    // this call.
    if (ClearChipVersionInfo(idx)) {
        spdlog::info("CSubBoardSimulator::resetChip {}", __LINE__);
    }
    resetFrontPanelProcess();
}

bool CFrontPanelSimulator::resetFrontPanelProcess()
{
    // The result of this kill is dropped; the return value speaks for "frontPanel" alone.
    killProgram("screentest");
    return killProgram("frontPanel");
}
