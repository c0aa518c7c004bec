/*
 * Builds the frame that locks or unlocks the front panel's keys and queues it as output on the
 * panel's serial channel. Both lockFrontPanel overloads end in the same path, and neither reports
 * whether the frame was sent.
 */
#include "core/vprotocal/atf_frame/CArmToFrontFrame0040.h"

#include "core/interface/CDataManager.h"
#include "core/interface/SFrameWrapper.h"
#include "runtime/app/CCenterManager.h"

#include <spdlog/spdlog.h>

#include <array>

std::shared_ptr<SFrameWrapper> CArmToFrontFrame0040::makeLockFrame(bool lock)
{
    std::array<uint8_t, kFrameLength> bytes{};
    // Command and length go low byte first and bytes 5 to 7 stay zero, so a lock frame reads 40 00
    // 00 09 00 00 00 00 01.
    bytes[0] = static_cast<uint8_t>(kCommand);
    bytes[1] = static_cast<uint8_t>(kCommand >> 8);
    bytes[2] = 0;  // sub-command
    bytes[3] = static_cast<uint8_t>(kFrameLength);
    bytes[4] = static_cast<uint8_t>(kFrameLength >> 8);
    bytes[8] = lock ? 1 : 0;

    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_ATFA_RS232;
    frame->ctlType = FrameControlType_UPGRADE_ATFA_RS232;
    frame->debug = "lockFrontPanel";
    frame->setData(bytes.data(), bytes.size());
    return frame;
}

void CArmToFrontFrame0040::lockFrontPanel(bool lock)
{
    lockFrontPanel(lock, *CCenterManager::getInstance()->getDataManager());
}

void CArmToFrontFrame0040::lockFrontPanel(bool lock, CDataManager& dataManager)
{
    std::shared_ptr<SFrameWrapper> frame = makeLockFrame(lock);
    spdlog::info("CArmToFrontFrame0040: lock/unlock front panel: {} {}", lock, frame->toString());
    dataManager.setOutputFrame(frame);
}
