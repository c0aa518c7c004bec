// The send operations of the FPGA frame engine.
#include "core/interface/CDataManager.h"
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CLibevent.h"
#include "core/output/CBaseOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/COutputManager.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/IFpgaFrameOutput.h"
#include "runtime/app/CCenterManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {
// Turns finished commands into wrappers and passes them to the links: the raw LAN link, directly
// or through the data manager's queue, and the SPI output thread. Sending goes through output(),
// which yields this class unless a test has installed another output, and which holds a shared
// lock for as long as the result is in use. Both LAN and SPI builders refuse impossible frame
// lengths first. List senders then choose between a plain wrapper, a serial composite and a
// parallel composite. Commands for fans and board information skip the queue.
class CProcessFpgaFrameOutput : public IFpgaFrameOutput {
public:
    void sendAtOnce(const std::shared_ptr<SFrameWrapper>& frame) override { CLibevent::getInstance()->sendData(frame); }
    void queue(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        CDataManager* data = CCenterManager::getInstance()->getDataManager();
        if (data != nullptr) {
            data->setOutputFrame(frame);
        }
    }
    bool queue(const std::shared_ptr<COutputBaseFrame>& frame) override
    {
        CDataManager* data = CCenterManager::getInstance()->getDataManager();
        if (data == nullptr) {
            return false;
        }
        data->setOutputFrame(frame);
        return true;
    }
    bool queueSpi(const std::shared_ptr<COutputBaseFrame>& frame) override
    {
        COutputManager* manager = CCenterManager::getInstance()->getOutputManager();
        CBaseOutputThread* thread = manager != nullptr ? manager->getOutputThread(FrameChannelType_ATF_SPI) : nullptr;
        if (thread == nullptr) {
            return false;
        }
        thread->setOutputFrame(frame);
        return true;
    }
    void rawHeader(taSRawContextMac& header) override { CLibevent::getInstance()->getRawSocketRkMac(header); }
};

// A request whose frame length no frame can have: every builder writes 16 to
// 3456 bytes, so this is a fault of the caller, refused before it reaches a link.
// A host's debug command is its own whole frame and may be as short as one byte.
bool refused(const tagSA2FCmdDeal& cmd, const std::string& text, std::size_t shortest = tagSA2FCmdDeal::kHeaderSize)
{
    // A copy: the record is packed, and the log binds its arguments by reference.
    const uint16_t frameLength = cmd.frameLength;
    // Both bounds are inclusive. A length of 0 is refused on every path, because even the host
    // debug path asks for at least 1.
    if (frameLength >= shortest && frameLength <= tagSA2FCmdDeal::kMaxFrame) {
        return false;
    }
    spdlog::error("CArmToFpgaFrame {} frame length {} out of {}..3456, not sent", text, frameLength, shortest);
    return true;
}

// Fills what the queue needs to know about a frame, not the bytes that travel. Slot and board type
// are also the keys that fiterSFrameWrapperList matches on. The caller still has to set
// channelType and the data.
void copyQueueFields(SFrameWrapper& w, const tagSA2FCmdDeal& cmd, const std::string& text)
{
    w.slot = cmd.slot;
    w.boardType = static_cast<ESubBoardID>(cmd.boardType);
    w.interval = CframeIntervalUs(cmd.interval);
    w.previousInterval = CframeIntervalUs(cmd.previousInterval);
    w.priority = static_cast<int32_t>(cmd.priority);
    w.ctlType = static_cast<EFrameControlType>(cmd.ctlType);
    w.debug = text;
}

// The raw-link wrapper behind `header`; `announcePadding` gives a short
// frame the body length its padding makes.
std::shared_ptr<SFrameWrapper> buildLanWrapper(const tagSA2FCmdDeal& cmd, const std::string& text,
                                               const taSRawContextMac& header, bool announcePadding,
                                               std::size_t shortest = tagSA2FCmdDeal::kHeaderSize)
{
    if (refused(cmd, text, shortest)) {
        return nullptr;
    }
    auto w = std::make_shared<SFrameWrapper>();
    copyQueueFields(*w, cmd, text);
    w->unsharedBandwithChipIdx =
        CSubBoardSimulator::isUnsharedBandwidthBoardType(w->boardType) ? cmd.chipIdx : uint8_t(0);
    w->channelType = FrameChannelType_ATF_LAN;
    const std::size_t rawHeader = CArmToFpgaFrame::kRawHeaderSize;
    // A frame shorter than kMinRawFrame is sent at that size; the vector starts at zero, so the
    // padding is zero bytes. The raw header comes on top and does not count towards the minimum.
    const std::size_t length = rawHeader + std::max<std::size_t>(cmd.frameLength, CArmToFpgaFrame::kMinRawFrame);
    std::vector<uint8_t> bytes(length, 0);
    std::memcpy(bytes.data(), header.data(), rawHeader);
    std::memcpy(bytes.data() + rawHeader, cmd.frame, cmd.frameLength);
    // Without this the body length in a padded frame would still describe the unpadded body. The
    // field is little-endian and its high byte is written as 0, so kMinRawFrame minus kHeaderSize
    // has to fit in one byte.
    if (announcePadding && cmd.frameLength <= CArmToFpgaFrame::kMinRawFrame) {
        const std::size_t bodyLength = rawHeader + tagSA2FCmdDeal::kOffsetBodyLength;
        bytes[bodyLength] = static_cast<uint8_t>(CArmToFpgaFrame::kMinRawFrame - tagSA2FCmdDeal::kHeaderSize);
        bytes[bodyLength + 1] = 0;
    }
    w->setData(bytes.data(), bytes.size());
    return w;
}
}  // namespace

// Null stands for the normal process output. The atomic protects only the pointer; it is
// s_outputMutex that keeps the object behind it in use.
std::atomic<IFpgaFrameOutput*> CArmToFpgaFrame::s_output{nullptr};
std::mutex CArmToFpgaFrame::s_spiMutex;

IFpgaFrameOutput& IFpgaFrameOutput::processOutput()
{
    // One instance for the process, built at the first call; C++ makes that initialisation
    // thread-safe.
    static CProcessFpgaFrameOutput output;
    return output;
}

std::shared_mutex CArmToFpgaFrame::s_outputMutex;

// Takes over the lock, so the chosen output cannot be exchanged while this object lives. In a call
// such as output()->queue(frame) that lasts to the end of the full expression.
CArmToFpgaFrame::OutputInUse::OutputInUse(IFpgaFrameOutput* testOutput, std::shared_lock<std::shared_mutex> lock)
    : m_lock(std::move(lock)), m_output(testOutput != nullptr ? testOutput : &IFpgaFrameOutput::processOutput())
{
}

CArmToFpgaFrame::OutputInUse CArmToFpgaFrame::output()
{
    std::shared_lock lock(s_outputMutex);
    // The pointer is read with the lock already held; read earlier, it could belong to an output
    // that has just been replaced.
    return OutputInUse(s_output.load(), std::move(lock));
}

// Null brings back the process output. Once this returns, no sender holds the previous output
// through OutputInUse. Never call it from a thread that still holds an OutputInUse, since the
// exclusive lock would wait for that thread itself.
void CArmToFpgaFrame::setFrameOutputForTesting(IFpgaFrameOutput* output)
{
    // Waits for the senders still using the previous output.
    std::unique_lock lock(s_outputMutex);
    s_output = output;
}

void CArmToFpgaFrame::log(const std::string& text)
{
    spdlog::debug("CArmToFpgaFrame/{} ", text);
}

// Builds without sending. The output is held only while the raw header is fetched, and short
// frames announce their padded body length, which sendLanFrame does not do.
std::shared_ptr<SFrameWrapper> CArmToFpgaFrame::sendSFrameWrapper_ex(const tagSA2FCmdDeal& cmd, const std::string& text)
{
    taSRawContextMac header{};
    output()->rawHeader(header);
    return buildLanWrapper(cmd, text, header, true);
}

void CArmToFpgaFrame::sendSFrameWrapper(const tagSA2FCmdDeal& cmd, const std::string& text)
{
    sendLanFrame(cmd, text, tagSA2FCmdDeal::kHeaderSize);
}

void CArmToFpgaFrame::sendHostDebugFrame(const tagSA2FCmdDeal& cmd, const std::string& text)
{
    sendLanFrame(cmd, text, 1);
}

void CArmToFpgaFrame::sendLanFrame(const tagSA2FCmdDeal& cmd, const std::string& text, std::size_t shortest)
{
    // Held until the frame is handed over, so header and sending use the same output. Do not call
    // output() again inside this function, directly or through sendSFrameWrapper_ex: a thread must
    // not lock a std::shared_mutex it already holds.
    const OutputInUse out = output();
    taSRawContextMac header{};
    out->rawHeader(header);
    std::shared_ptr<SFrameWrapper> w = buildLanWrapper(cmd, text, header, false, shortest);
    if (!w) {
        return;
    }
    log("sendSFrameWrapper " + w->toString());
    const uint8_t command = cmd.frame[tagSA2FCmdDeal::kOffsetCommand];
    if (command == kCommandFan || command == kCommandBoardInfo) {
        out->sendAtOnce(w);
    } else {
        out->queue(w);
    }
}

void CArmToFpgaFrame::sendSFrameWrapperSPI(const tagSA2FCmdDeal& cmd, const std::string& text)
{
    // SPI frames from different threads enter the SPI queue one at a time.
    std::lock_guard<std::mutex> lock(s_spiMutex);
    if (refused(cmd, text)) {
        return;
    }
    auto w = std::make_shared<SFrameWrapper>();
    copyQueueFields(*w, cmd, text);
    w->channelType = FrameChannelType_ATF_SPI;
    // SPI frames carry the command bytes alone, with no raw header and no padding to a minimum
    // size.
    w->setData(cmd.frame, cmd.frameLength);
    log("sendSFrameWrapperSPI " + w->toString());
    // queueSpi takes a COutputBaseFrame, so even a single wrapper travels inside a serial
    // composite.
    const FrameWrapperList one{w};
    if (!output()->queueSpi(std::make_shared<COutputSerialFrame>(one))) {
        spdlog::error("CArmToFpgaFrame {} no SPI output thread, not sent", text);
    }
}

void CArmToFpgaFrame::sendNormalComposistSerialFrames(const FrameList& frames)
{
    spdlog::info("{}, frames.size()={}", "sendNormalComposistSerialFrames", frames.size());
    // Refused frames arrive as null entries and are dropped here. Of three entries with one null,
    // two go out as a composite; with two nulls, the remaining one is queued as a plain wrapper.
    FrameWrapperList valid;
    for (const auto& frame : frames) {
        if (frame) {
            valid.push_back(frame);
        }
    }
    if (valid.empty()) {
        return;
    }
    if (valid.size() == 1) {
        output()->queue(valid.front());
        return;
    }
    auto composite = std::make_shared<COutputSerialFrame>(valid);
    composite->setCpFrameType(FrameCompositeType_NONE);
    sendOutputFrame(composite);
}

void CArmToFpgaFrame::sendOutputFrame(const std::shared_ptr<COutputSerialFrame>& frame)
{
    if (frame) {
        output()->queue(std::static_pointer_cast<COutputBaseFrame>(frame));
    }
}

// Unlike the serial sender, this one wraps a single frame in a composite too.
void CArmToFpgaFrame::sendParallelFrames(const FrameList& frames)
{
    if (frames.empty()) {
        return;
    }
    output()->queue(std::static_pointer_cast<COutputBaseFrame>(
        std::make_shared<COutputParallelFrame>(FrameWrapperList(frames.begin(), frames.end()))));
}

// Moves the frames of one board out of the caller's list, keeping their order. Null entries and
// frames for other boards stay in place.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::fiterSFrameWrapperList(FrameList& frames, const SBoard& board)
{
    FrameList picked;
    for (auto it = frames.begin(); it != frames.end();) {
        const auto& frame = *it;
        if (frame && frame->slot == board.slot && frame->boardType == board.type) {
            // Must come before the erase: `frame` refers into the list node that the erase
            // destroys.
            picked.push_back(frame);
            it = frames.erase(it);
        } else {
            ++it;
        }
    }
    return picked;
}
