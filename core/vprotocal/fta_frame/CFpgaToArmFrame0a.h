#pragma once

#include "core/interface/IFrame0AUpdate.h"
#include "core/vprotocal/fta_frame/CFpgaToArmBaseFrame.h"
#include "runtime/thread/ObjectObserver.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

struct SFrameWrapper;

// Handler of the FPGAs' board-information answers (command 0x0A). One answer
// is a burst of packets (count at byte 17, index at byte 18); the handler
// collects the packets of each receive channel and, once an answer is
// complete and in order, hands it to its observers (the device hub).
//
// Packet: FPGA header (16 bytes), command, count, index, 3 bytes, records
// length (u16 at 22-23), then the board records, each starting with its own
// length (u16), slot (u16), 4 bytes, board type, chip index.
//
// Runs on the thread that delivers FPGA answers (the parser's lock); the
// channel map has no lock of its own.
class CFpgaToArmFrame0a : public CFpgaToArmBaseFrame, public ObjectObserver<IFrame0AUpdate> {
public:
    using PacketList = std::list<std::shared_ptr<SFrameWrapper>>;

    static constexpr std::size_t kHeaderSize = 24;
    static constexpr std::size_t kMinPacket = 56;
    static constexpr std::size_t kMaxRecordsLength = 3432;
    static constexpr std::size_t kMaxRecordLength = 3456;
    // Bounds on an answer whose final packet does not come: a count is one
    // byte, and the FPGAs answer every second.
    static constexpr std::size_t kMaxPendingPackets = 255;
    static constexpr std::chrono::seconds kMaxPendingAge{10};

    struct SFrameWrapperDataInfo {
        PacketList frames;
        bool complete = false;
        CBaseFrame::SteadyClock::time_point firstArrival{};
        bool delivered = false;  // an answer of this channel went to the observers
    };

    // Attaches the receiver that the composition root names (the device hub) as an observer.
    explicit CFpgaToArmFrame0a(std::string className);
    ~CFpgaToArmFrame0a() override;

    // Takes one packet: a short one is dropped, a damaged one is kept as its
    // header alone so that the answer's sequence still completes.
    void setFrameWrapper(std::shared_ptr<SFrameWrapper> packet) override;
    // Whether some channel holds a complete answer; drops sequences that
    // ended with packets missing or out of order.
    bool isComplete() override;
    // Hands each complete answer to the observers, in channel order; no answers.
    FrameList process() override;

    // The length checks of one packet; reading stays within its bytes.
    bool isFrameValid(const std::shared_ptr<SFrameWrapper>& packet) const;
    // The packet's first 24 bytes with records length 0, in a new wrapper.
    std::shared_ptr<SFrameWrapper> get0aFrameHeader(const std::shared_ptr<SFrameWrapper>& packet) const;
    void notifyDataChanged(const PacketList& packets);

    // The packets collected so far on `channel` (tests).
    std::size_t pendingPackets(int channel) const;

    // Names the receiver of every handler made from now on; the composition root sets it at
    // start-up. While it is empty, or names nobody, a new handler has no observer. Answers the
    // hook it replaces.
    using ReceiverHook = IFrame0AUpdate* (*)();
    static ReceiverHook setReceiverHook(ReceiverHook hook);

private:
    // Drops a channel's collection that passed a bound, with a log.
    void dropOverBound(int channel, SFrameWrapperDataInfo& info);

    std::map<int, SFrameWrapperDataInfo> m_frameMap;
};
