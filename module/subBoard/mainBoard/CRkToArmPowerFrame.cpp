/*
 * Builds byte frames for the ARM chip and wraps them in SFrameWrapper objects marked for bus 7,
 * which go to a queue rather than straight to the bus. Queued and fed frames follow the same
 * pattern: an installed sink takes the frame, otherwise the data manager does. The information
 * block is instead read directly from the bus, and fillInfoFrame() then dresses it in place as a
 * board-information frame.
 */
#include "module/subBoard/mainBoard/CRkToArmPowerFrame.h"

#include "core/interface/CDataManager.h"
#include "core/interface/SFrameWrapper.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"
#include "runtime/app/CCenterManager.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <utility>

namespace {
constexpr uint8_t kMainBoardType = 0xF0;
constexpr uint16_t kMainBoardSlot = 0xF0;

// Guards both sinks below, the output one included.
std::mutex g_armInputMutex;
CRkToArmPowerFrame::Sink g_armInputSink;
CRkToArmPowerFrame::Sink g_armOutputSink;

// Queued for the output thread of bus 7, like every frame of the program.
void queueOutput(const std::shared_ptr<SFrameWrapper>& frame)
{
    // The sink is copied under the lock and called after it is released, so a sink may itself
    // install another sink without deadlocking on this non-recursive mutex.
    CRkToArmPowerFrame::Sink sink;
    {
        std::lock_guard<std::mutex> lock(g_armInputMutex);
        sink = g_armOutputSink;
    }
    if (sink) {
        sink(frame);
        return;
    }
    // Without a data manager the frame is dropped silently.
    if (CDataManager* data = CCenterManager::getInstance()->getDataManager()) {
        data->setOutputFrame(frame);
    }
}

// Low byte first: 0x1234 is stored as 34 12. The caller must own bytes `at` and `at + 1`.
void putLe16At(uint8_t* bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
}  // namespace

std::array<uint8_t, CRkToArmPowerFrame::kResetFrameSize> CRkToArmPowerFrame::resetFrame()
{
    // Zero-initialised, so the positions not set below go out as 0.
    std::array<uint8_t, kResetFrameSize> frame{};
    frame[0] = 0x01;
    frame[6] = kMainBoardType;
    frame[7] = 0x03;
    frame[16] = 0x06;
    frame[17] = 0x0D;
    frame[18] = 0x05;
    return frame;
}

void CRkToArmPowerFrame::resetArmChip()
{
    const std::array<uint8_t, kResetFrameSize> bytes = resetFrame();
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_IIC7;
    frame->ctlType = FrameControlType_UNKNOWN;
    frame->interval = CframeIntervalUs(7000);
    frame->debug = "resetArmChip";
    frame->setData(bytes.data(), bytes.size());
    spdlog::info("CRkToArmPowerFrame::resetArmChip: {}", frame->toString());
    queueOutput(frame);
}

void CRkToArmPowerFrame::sendSFrameWrapperIIC7(const tagSA2FCmdDeal& deal, const std::string& text)
{
    auto frame = std::make_shared<SFrameWrapper>();
    frame->slot = deal.slot;
    frame->boardType = static_cast<ESubBoardID>(deal.boardType);
    frame->channelType = FrameChannelType_IIC7;
    // Caps the copy at the size of the command's buffer, whatever frameLength claims.
    const std::size_t length = std::min<std::size_t>(deal.frameLength, tagSA2FCmdDeal::kMaxFrame);
    frame->setData(deal.frame, length);
    frame->interval = CframeIntervalUs(deal.interval);
    frame->priority = static_cast<int32_t>(deal.priority);
    frame->ctlType = static_cast<EFrameControlType>(static_cast<int32_t>(deal.ctlType));
    frame->debug = text;
    queueOutput(frame);
}

// `block` must have room for kInfoBlockSize bytes.
int CRkToArmPowerFrame::readInfoBlock(uint8_t* block, CIICBase* bus)
{
    return bus->ReadByte(kArmChipAddress, kInfoRegister, block, static_cast<int>(kInfoBlockSize));
}

void CRkToArmPowerFrame::fillInfoFrame(std::array<uint8_t, kInfoFrameSize>& frame)
{
    // The record lies over the information block itself: its bytes 0-3, 8, 9, 30 and 31 are
    // overwritten and bit 0 of byte 4 is set, while the rest of what the chip sent stays. Frame
    // bytes not written here keep the caller's values.
    uint8_t* record = frame.data() + kInfoRecordOffset;
    putLe16At(record, 0, static_cast<uint16_t>(kInfoBlockSize));
    putLe16At(record, 2, kMainBoardSlot);
    record[4] |= 0x01;
    record[8] = kMainBoardType;
    record[9] = 0x03;
    putLe16At(record, 30, 0);

    frame[0] = 0x02;
    putLe16At(frame.data(), 1, kMainBoardSlot);
    frame[6] = kMainBoardType;
    // 56 - 16 = 40, the bytes that follow the first 16.
    putLe16At(frame.data(), 14, static_cast<uint16_t>(kInfoFrameSize - 16));
    frame[16] = 0x0A;
    frame[17] = 0x01;
    frame[18] = 0;
    putLe16At(frame.data(), 22, static_cast<uint16_t>(kInfoBlockSize));
}

void CRkToArmPowerFrame::setOutputForTesting(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_armInputMutex);
    g_armOutputSink = std::move(sink);
}

void CRkToArmPowerFrame::setInputForTesting(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_armInputMutex);
    g_armInputSink = std::move(sink);
}

void CRkToArmPowerFrame::feedInput(const std::shared_ptr<SFrameWrapper>& frame)
{
    // Same copy-then-call scheme as in queueOutput().
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(g_armInputMutex);
        sink = g_armInputSink;
    }
    if (sink) {
        sink(frame);
        return;
    }
    if (CDataManager* data = CCenterManager::getInstance()->getDataManager()) {
        data->setInputFrame(frame);
    }
}
