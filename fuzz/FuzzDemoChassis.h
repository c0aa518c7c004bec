#pragma once

// The device model of the demo chassis for the fuzz targets that need cards behind what they
// parse: the chassis of product 35 with, beside its input and output cards, an IP input card,
// an audio card and a preview card, put in service through the board-information road the
// FPGAs' answers take. Built once per process; nothing here opens a socket.
#include "FuzzScratch.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "platform/file/CStorageSync.h"
#include "sim/CChassis.h"
#include "sim/DemoIpCard.h"
#include "tests/support/DiscardedFpgaOutput.h"

#include <cstdlib>
#include <list>
#include <memory>
#include <string>

namespace fuzzchassis {

inline CChassis chassisFile(int deviceId)
{
    const std::string path = std::string(VORA_SOURCE_DIR) + "/sim/chassis/device" + std::to_string(deviceId) + ".json";
    std::optional<CChassis> chassis = CChassis::loadFile(path);
    if (!chassis) {
        std::abort();
    }
    return *chassis;
}

// Product 35's chassis with a card of every family: its own input and net-port output cards, and
// the IP input card, audio card and preview card that other demo chassis carry.
inline CChassis fullChassis()
{
    CChassis chassis = chassisFile(35);
    if (!addDemoIpCard(chassis)) {
        std::abort();
    }
    chassis.slots[4105] = chassisFile(38).slots.at(4105);  // audio card
    chassis.slots[224] = chassisFile(39).slots.at(224);    // preview card
    return chassis;
}

// The chassis' board-information answer, one packet per chip record, as frames of the FPGA link.
inline std::list<std::shared_ptr<SFrameWrapper>> boardInfoAnswer(const CChassis& chassis)
{
    std::list<std::shared_ptr<SFrameWrapper>> packets;
    for (const auto& bytes : CBoardInfoPacketBuilder::burst(chassis.records())) {
        auto packet = std::make_shared<SFrameWrapper>();
        packet->channelType = FrameChannelType_FTA_LAN;
        packet->setData(bytes.data(), bytes.size());
        packets.push_back(packet);
    }
    return packets;
}

inline bool allInService(const CChassis& chassis)
{
    for (const auto& [slot, card] : chassis.slots) {
        if (card.inPlace && CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(
                                slot, static_cast<ESubBoardID>(card.boardType), 1) == nullptr) {
            return false;
        }
    }
    return true;
}

// Puts the chassis' cards in service (a new card is believed at its fourth report); one report
// is enough when every card is there already.
inline void putInService(const CChassis& chassis)
{
    const auto answer = boardInfoAnswer(chassis);
    CDeviceSimulator::getInstance()->updateDeviceSimulators(answer);
    for (int report = 1; report < 4 && !allInService(chassis); ++report) {
        CDeviceSimulator::getInstance()->updateDeviceSimulators(answer);
    }
}

// A scratch root for the program's files and the FPGA frames dropped; every save unflushed.
inline FuzzScratch& prepareProcess(const char* scratchName)
{
    static FuzzScratch scratch(scratchName);
    setenv("VORA_ROOT", scratch.folder.c_str(), 1);
    // As in the test suites: no interface of the machine is read, none made promiscuous.
    setenv("VORA_NET_IFACE_PREFIX", "vora-none-", 1);
    setenv("VORA_FPGA_IFACE", "vora-none0", 1);
    CStorageSync::setEnabled(false);
    static CDiscardedFpgaOutput output;
    CArmToFpgaFrame::setFrameOutputForTesting(&output);
    return scratch;
}

}  // namespace fuzzchassis
