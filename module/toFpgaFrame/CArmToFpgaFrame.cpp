/*
 * Ties the frame engine to the message bus and the timer, and wraps the parameter dispatcher for
 * its callers. The constructor creates the product-specific items and subscribes to two topics;
 * the destructor undoes the subscriptions and ends the timer thread. Both SetParamToFpga overloads
 * build their frames through SetParamToFpga_ex, send the result and log the time taken, with
 * screens first translated into board keys. Board-information requests bypass that path and share
 * one static counter.
 */
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/toFpgaFrame/IFpgaFrameOutput.h"
#include "module/toFpgaFrame/ScreenBoardKeys.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"
#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <typeinfo>

namespace {
const std::string kHotPlugTopic = "board_hot_plug";
const std::string kSignalSizeTopic = "inputBoardPortSizeChange";
}  // namespace

std::mutex CArmToFpgaFrame::m_mutex;
// fetch_add hands out the value before the increment, so the first request carries 0 and
// getBoardInfoCounter() then reads 1, the number of the next request.
std::atomic<uint16_t> CArmToFpgaFrame::s_boardInfoCounter{0};

CArmToFpgaFrame::CArmToFpgaFrame(CDeviceSimulatorHelper* hub, std::string /*name*/) : CTimerThread(kTickMs), m_hub(hub)
{
    // The product's clock-chip and video-exchange items; a product without one gets none of
    // their frames.
    m_pllConfig = CDifferenceTypeFactory::createDifferenceTypeObj<CArmToFpgaPLLConfig*>("CArmToFpgaPLLConfig");
    m_videoExchange =
        CDifferenceTypeFactory::createDifferenceTypeObj<CArmToFpgaViedoExchange*>("CArmToFpgaViedoExchange");
    spdlog::info("CArmToFpgaFrame subcribeObj<SBoardHotPlug> {}", kHotPlugTopic);
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.priority = {2, 2};
    // The destructor passes a subscription with only the owner filled in, so this must stay the
    // same pointer there. The callback captures it too and must not outlive the engine.
    subscription.owner = this;
    subscription.callback = [this](Message::tagSBoardHotPlug& message) { onBoardHotPlug(message); };
    SelfMessager::subcribeObj<Message::tagSBoardHotPlug>(kHotPlugTopic, std::move(subscription));
    // Nothing publishes signal-size changes on their own topic today (they come
    // with the hot-plug message); the subscription waits for a publisher.
    SMsgObj<Message::SInBoardSignalSizeChange> sizeChange;
    sizeChange.priority = {2, 2};
    sizeChange.owner = this;
    sizeChange.callback = [this](Message::SInBoardSignalSizeChange& message) { onBoardVideoInfoChange(message.board); };
    SelfMessager::subcribeObj<Message::SInBoardSignalSizeChange>(kSignalSizeTopic, std::move(sizeChange));
}

// Subscriptions go first because their callbacks use this object, then the timer thread. Leaving
// the thread to the CTimerThread base would be too late, since a base is destroyed after the
// members of the derived class.
CArmToFpgaFrame::~CArmToFpgaFrame()
{
    spdlog::info("CArmToFpgaFrame unSubscribe<SBoardHotPlug> {}", kHotPlugTopic);
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.owner = this;
    SelfMessager::unSubscribe<Message::tagSBoardHotPlug>(kHotPlugTopic, subscription);
    SMsgObj<Message::SInBoardSignalSizeChange> sizeChange;
    sizeChange.owner = this;
    SelfMessager::unSubscribe<Message::SInBoardSignalSizeChange>(kSignalSizeTopic, sizeChange);
    // No tick may reach the pending boards while they go away.
    exitTimerThread();
}

tagSA2FCmdDeal CArmToFpgaFrame::boardInfoRequest(uint16_t counter)
{
    constexpr uint16_t kBodyLength = 9;
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(kBoardInfoSlot, Board_Back, 0, kBodyLength, kCommandBoardInfo, 0x00);
    const std::size_t body = tagSA2FCmdDeal::kHeaderSize;
    // Positions count from the start of the body. The 16-bit values fill bytes 4-5 and 6-7, and
    // byte 8 is the last of the 9 announced in the header, so a further field needs a larger
    // kBodyLength.
    cmd.putU8(body + 2, 0x00);
    cmd.putU8(body + 3, 0x01);
    cmd.putU16(body + 4, 1000);
    cmd.putU16(body + 6, counter);
    cmd.putU8(body + 8, 0);
    return cmd;
}

void CArmToFpgaFrame::detectAllBoardInfo(unsigned char /*reserved*/)
{
    // The counter wraps at 65536 by the width of its type.
    const uint16_t counter = s_boardInfoCounter.fetch_add(1);
    sendSFrameWrapper(boardInfoRequest(counter), "detectAllBoardInfo");
    log("detectAllBoardInfo");
}

// The set is passed by reference down to the dispatcher, whose contract is to leave it empty, so a
// caller that needs it again must keep a copy.
void CArmToFpgaFrame::SetParamToFpga(std::set<EFpgaParam>& params,
                                     std::vector<std::shared_ptr<COutputGroup>> outputGroups, bool bPowon)
{
    const char* typeName = typeid(*this).name();
    spdlog::debug("{}::{}, outputGroups.size={}, bPowon={}", typeName, "SetParamToFpga", outputGroups.size(), bPowon);
    // Taken before the build, so the logged time covers building the frames and handing them over.
    // Frames queued for the output thread may still leave later.
    const auto start = std::chrono::steady_clock::now();
    sendNormalComposistSerialFrames(SetParamToFpga_ex(params, outputGroups, bPowon));
    logDuration(typeName, start);
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::SetParamToFpga_ex(std::set<EFpgaParam>& params,
                                                              std::vector<std::shared_ptr<COutputGroup>> outputGroups,
                                                              bool bPowon)
{
    CDeviceSimulator* device = m_hub != nullptr ? m_hub->getDeviceSimulator() : nullptr;
    // The power-on flag is used twice: in choosing the board keys and again in the dispatch.
    // Without a hub, screenBoardKeys gets a null device.
    return SetParamToFpga_ex(params, screenBoardKeys(outputGroups, device, bPowon), bPowon);
}

// The boards are already the keys the dispatcher works on, so no screen lookup takes place here.
void CArmToFpgaFrame::SetParamToFpga(std::set<EFpgaParam>& params, const std::list<SBoard>& subBoards, bool bPowon)
{
    const char* typeName = typeid(*this).name();
    spdlog::debug("{}::{}, subBoards.size={}, bPowon={}", typeName, "SetParamToFpga", subBoards.size(), bPowon);
    const auto start = std::chrono::steady_clock::now();
    sendNormalComposistSerialFrames(SetParamToFpga_ex(params, subBoards, bPowon));
    logDuration(typeName, start);
}

void CArmToFpgaFrame::logDuration(const char* typeName, std::chrono::steady_clock::time_point start)
{
    // The steady clock keeps changes of the system time out of the result. The cast drops
    // fractions: 99.9 ms counts as 99 and stays at debug level, while 100 ms warns.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (ms >= 100) {
        spdlog::warn("{}::{} durTime={} ms", typeName, "SetParamToFpga", ms);
    } else {
        spdlog::debug("{}::{} durTime={} ms", typeName, "SetParamToFpga", ms);
    }
}

void CArmToFpgaFrame::eventDone(const std::shared_ptr<CBaseEvent>& /*event*/) {}

void CArmToFpgaFrame::timerEvent(int id)
{
    // m_timerId is 0 until a timer is set, so without the first test an event with id 0 would pass
    // as a match.
    if (id == 0 || id != m_timerId) {
        return;
    }
    std::map<SBoard, Message::tagSBoardHotPlug::SChangeFlag> boards;
    {
        // The lock covers only the swap, which empties the pending map in one step; the old
        // entries are destroyed after it is released.
        std::lock_guard<std::mutex> lock(m_mutex);
        boards.swap(m_pendingBoards);
    }
    stopTimer(m_timerId);
}
