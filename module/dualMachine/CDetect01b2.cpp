/*
 * Turns the hot-standby settings into answer bytes for the host and takes the two host requests
 * that change them. Every path reaches the same CDualMachineHoStandby through the device and its
 * helper, and gives up when a link of that chain is null. The handlers check the payload length,
 * store through the setters, then have the standby object save and send. They finish by pushing
 * the new state, which doDetect reads back from that object. The handlers themselves return empty
 * frame lists.
 */
#include "module/dualMachine/CDetect01b2.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CDetect01b2> s_registerDetect01b2("CDetect01b2");

// Walks from device to helper to standby object, and a null at either step comes out as null. A
// non-null result therefore also proves that the device was not null, which CHostToArmFrame002102
// relies on later.
CDualMachineHoStandby* hotStandbyOfDevice(CDeviceSimulator* device)
{
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub->getDualMachineHoStandby() : nullptr;
}

// Low byte first and read bytewise, so the address needs no alignment: the bytes 34 12 (hex) give
// 0x1234.
uint16_t hotStandbyU16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// Low byte first as well. Each byte is widened to 32 unsigned bits before its shift, because a top
// byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t hotStandbyU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

// Both answers carry the same sequence and interface, those of the request that led here, so the
// host can match them to it.
void pushHotStandbyState(uint16_t sequence, const tagSInterface& from)
{
    IDataToHost::pushSharedPtrToHost(
        {std::make_shared<CUpload0060>(sequence, from), std::make_shared<CUpload01b2>(sequence, from)},
        UploadMethod_Active);
}
}  // namespace

CDetect01b2::CDetect01b2(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect01b2::doDetect()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CDualMachineHoStandby* standby = hub != nullptr ? hub->getDualMachineHoStandby() : nullptr;
    // Without a standby object or room for the 18 head bytes the answer has length 0 and nothing
    // is written.
    if (standby == nullptr || safeGetCastData(0, kHeadLength) == nullptr) {
        return 0;
    }
    putU32(0, 0xABABABAB);
    putU16(4, m_answerId);

    // The snapshot supplies the screen list and the all-screens flag further down, so the count
    // and the ids written after it come from one and the same list.
    const SDualMachineHoStandbyData snapshot = standby->getSDualMachineHoStandbyData();
    const uint8_t funcEnable = standby->getFuncEnable();
    const uint8_t workMode = standby->getWorkMode();
    const uint8_t level = standby->getBackupLevel();
    putU8(11, funcEnable);
    putU8(12, workMode);
    putU8(13, level);
    spdlog::info("CDetect01b2::doDetect funcEnable {} workMode {} backupLevel {}", funcEnable, workMode, level);

    // Stays 0 for a level outside the three named ones, and the answer is then the bare head of 18
    // bytes.
    uint32_t block = 0;
    // Device and board level share one layout: a block of 12 bytes with the trigger as its first
    // byte, 30 bytes in all.
    if (level == DOdeV::DMHS::deviceLevel || level == DOdeV::DMHS::boardLevel) {
        block = kDeviceLevelBlock;
        if (safeGetCastData(kHeadLength, block) == nullptr) {
            return 0;
        }
        putU8(18, standby->getBackupSwitchTrigger());
    } else if (level == DOdeV::DMHS::screenLevel) {
        // The count is 16 bits on the wire; a list never holds more than 256 one-byte ids.
        const auto count = static_cast<uint16_t>(snapshot.screenGroupIds.size());
        // Two bytes per id follow the fixed 16: three screens make a block of 22 and an answer of
        // 40 bytes, with the ids at offsets 34, 36 and 38.
        block = kScreenLevelBlock + 2u * count;
        // The room is asked for again with the full block size, since the first request covered
        // just the head.
        if (safeGetCastData(kHeadLength, block) == nullptr) {
            return 0;
        }
        putU16(18, count);
        putU8(20, standby->getBackupSwitchTrigger());
        putU8(21, snapshot.isAllOutputGroup);
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t id = snapshot.screenGroupIds[i].getValue();
            spdlog::info("CDetect01b2::doDetect screen id {}", id);
            // An id is one byte in memory but takes a 16-bit slot here, the same width
            // CHostToArmFrame002102 reads.
            putU16(kHeadLength + kScreenLevelBlock + 2u * i, id);
        }
    }
    // The block size at 14 and the total at 6 are written last, once the level has settled them.
    putU32(14, block);
    const uint32_t length = kHeadLength + block;
    putU16(6, static_cast<uint16_t>(length));
    spdlog::info("CDetect01b2::doDetect length {}", length);
    return length;
}

CUpload01b2::CUpload01b2(const unsigned short& cmdId, const tagSInterface& from) : CDetect01b2("CDetect01b2")
{
    setCmdIDAndInterface(cmdId, from);
}

// ---- Host commands

CHostToArmFrame002101::CHostToArmFrame002101(std::string className) : CHostToArmFrame00(std::move(className)) {}

// Stores both bytes and enforces them when either one differs from before. The state is pushed in
// both cases, so a host repeating its request still hears back.
CBaseFrame::FrameList CHostToArmFrame002101::localProcess()
{
    spdlog::info("CHostToArmFrame002101::localProcess");
    CDualMachineHoStandby* standby = hotStandbyOfDevice(getDeviceSimulator());
    // All 5 bytes must be there, although just the first two are read below.
    if (getPayloadLen() < kPayloadLength || standby == nullptr) {
        spdlog::error("this->getRefDataBydataOffset<SetWorkMode> nullptr");
        return {};
    }
    const uint8_t* payload = getPayload();
    const uint8_t workMode = payload[0];
    const uint8_t backSwitch = payload[1];
    spdlog::info("CHostToArmFrame002101::localProcess pworkMode->b_Switch {} {}", workMode, backSwitch);
    // Both setters run as statements of their own. Joined in one || expression, a changed mode
    // would skip storing the switch.
    const bool modeChanged = standby->setWorkMode(static_cast<DOdeV::DMHS::EWorkMode>(workMode));
    const bool switchChanged = standby->setFuncEnable(static_cast<DOdeV::DMHS::EBackEnable>(backSwitch));
    if (modeChanged || switchChanged) {
        // Comes after both setters, because it works out the port flags from the stored switch and
        // mode.
        standby->updateOutputBoardNetBackUpFlag();
        standby->notifySaveThread();
        standby->sendDataToFpga();
    }
    pushHotStandbyState(getSn(), m_frame ? m_frame->interface : tagSInterface{});
    return {};
}

CHostToArmFrame002102::CHostToArmFrame002102(std::string className) : CHostToArmFrame00(std::move(className)) {}

// Checks the record, stores it, then saves, sends and pushes whether or not a value changed; the
// results of the setters are not looked at.
CBaseFrame::FrameList CHostToArmFrame002102::localProcess()
{
    spdlog::info("CHostToArmFrame002102::localProcess");
    CDeviceSimulator* device = getDeviceSimulator();
    CDualMachineHoStandby* standby = hotStandbyOfDevice(device);
    const std::size_t length = getPayloadLen();
    if (length < kHeaderLength || standby == nullptr) {
        spdlog::error("CHostToArmFrame002102 this->getRefDataBydataOffset<SetWorkMode> nullptr");
        return {};
    }
    const uint8_t* payload = getPayload();
    const uint8_t level = payload[0];
    spdlog::info("CHostToArmFrame002102 SetBackuplevelHeader backLevel:{}", level);
    // The length the host states is logged and nothing more. The checks below use the real payload
    // length.
    spdlog::info("CHostToArmFrame002102 SetBackuplevelHeader dataLen:{}", hotStandbyU32(payload + 1));

    // The record of the level is checked before anything is stored: a request cut short changes
    // nothing, where storing the level alone would leave it unsaved and unsent until the next change.
    switch (level) {
        case DOdeV::DMHS::deviceLevel:
            // The record ends at byte 17, that is 5 header bytes and 12 of the record, of which
            // the first holds the trigger.
            if (length < kDeviceRecordEnd) {
                spdlog::info("CHostToArmFrame002102 SetDeviceBackupSwitchTrigger return");
                return {};
            }
            standby->setBackupLevel(static_cast<DOdeV::DMHS::EBackuplevel>(level));
            spdlog::info("CHostToArmFrame002102 SetDeviceBackupSwitchTrigger trigger:{}", payload[5]);
            standby->setBackupSwitchTrigger(payload[5]);
            break;
        case DOdeV::DMHS::boardLevel:
            if (length < kDeviceRecordEnd) {
                return {};
            }
            standby->setBackupLevel(static_cast<DOdeV::DMHS::EBackuplevel>(level));
            spdlog::info("CHostToArmFrame002102 setBackupSwitchTrigger pTrigger->trigger {}", payload[5]);
            standby->setBackupSwitchTrigger(payload[5]);
            break;
        case DOdeV::DMHS::screenLevel: {
            if (length < kScreenRecordEnd) {
                return {};
            }
            standby->setBackupLevel(static_cast<DOdeV::DMHS::EBackuplevel>(level));
            // Within the screen record the count is at 5, the trigger at 7 and the all-screens
            // flag at 8; the ids start at 21.
            const uint16_t count = hotStandbyU16(payload + 5);
            const uint8_t trigger = payload[7];
            const uint8_t allScreens = payload[8];
            spdlog::info("CHostToArmFrame002102 SetDeviceBackupSwitchTrigger trigger:{}", trigger);
            standby->setBackupSwitchTrigger(trigger);
            std::vector<SScreenGroupId> ids;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t at = kScreenRecordEnd + 2 * i;
                // The count is not taken on trust: with a count of 3 and a payload of 25 bytes,
                // the ids at 21 and 23 are read, and the third would end at 27, so the loop stops
                // with two.
                if (at + 2 > length) {
                    break;
                }
                const uint16_t id = hotStandbyU16(payload + at);
                spdlog::info("CHostToArmFrame002102 SetDeviceBackupSwitchTrigger setScreenGroupIds:{}", id);
                // Only the low byte is kept, so 0x0105 on the wire becomes screen 5.
                ids.emplace_back(static_cast<uint8_t>(id & 0xFF));
            }
            standby->setScreenGroupIds(ids);
            // With the flag set, the screens that exist now replace the list just stored. If there
            // is no screen manager, the list ends up empty.
            if (allScreens != 0) {
                std::vector<SScreenGroupId> live;
                CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
                if (COutputGroupManger* screens = hub != nullptr ? hub->getOgManager() : nullptr) {
                    for (const auto& screen : screens->getVectorOutputGroup()) {
                        live.push_back(screen->getOutputGroupIdx());
                    }
                }
                standby->setScreenGroupIds(live);
                standby->setIsAllOutputGroup(allScreens);
            } else {
                standby->setIsAllOutputGroup(0);
            }
            break;
        }
        // A level without a name is stored as it came and has no record to read, so trigger and
        // screens keep their values.
        default: standby->setBackupLevel(static_cast<DOdeV::DMHS::EBackuplevel>(level)); break;
    }
    standby->notifySaveThread();
    standby->sendDataToFpga();
    pushHotStandbyState(getSn(), m_frame ? m_frame->interface : tagSInterface{});
    return {};
}
