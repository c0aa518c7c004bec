#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/types/SIdentifierTypes.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

class COutputGroup;

// The device's OSD load status (work status 18), held per screen: a subtitle switched on and a
// picture display refreshed and sent each hold their own screen, and the status stays set while
// any screen holds it. Work on one screen therefore never stops, nor ends the status of, another.
class COsdLoadStatus {
public:
    // Takes the screen in one step: false when it is held already.
    static bool claim(SScreenGroupId screen);
    static void release(SScreenGroupId screen);
};

// What an OSD event does; the picture operations share the values.
enum EOsdOp : int32_t {
    newOsd = 1,
    updateOsd = 2,
    enableOsd = 3,
    importOsd = 4,
    powerOnOsd = 5,
    deleteOsd = 6,
    deleteAllOsd = 7,
};

// The work after a change of one text display of a screen, on a pool thread: its thumbnail for
// the web pages, its one-bit picture and parameters to the output cards (sent as one serial
// frame, then waited for), the save of the screen's display models, and the progress and list
// pushes to the host that asked. At power-on it sends the screen's enabled display again.
//
// The creator of a non-power-on event takes the screen's busy mark
// (COutputGroupOsd::addOsdProcessorStatus) before it queues the event; the event frees it when it
// ends, whatever happened.
class COsdEvent : public CBaseEvent {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    using OsdItems = std::set<std::pair<SOsdId, uint8_t>>;
    using Sleep = CSleepSeam::Sleep;
    // Waits until the frame with the key has left the FPGA LAN output, checking every stepMs
    // milliseconds at most maxChecks + 1 times.
    using WaitFrameSent = std::function<void(uint64_t frameKey, int stepMs, int maxChecks)>;

    static constexpr int kWaitStepMs = 500;
    static constexpr int kWaitMaxChecks = 400;
    // The wait for each piece of a picture's packets before the next is built.
    static constexpr int kPieceWaitStepMs = 50;
    static constexpr int kPieceWaitMaxChecks = 4000;
    static constexpr const char* kFallbackFontName = "SourceHanSansCN-Regular.otf";

    COsdEvent(EOsdOp op, SScreenGroupId screen, SOsdId osd, const OsdItems& items, uint16_t cmdId,
              const tagSInterface& from, CEventCreator* creator);

    void prevRun();
    void run();
    void afterRun();
    void init(SScreenGroupId screen, SOsdId osd);

    void drawThumbnail();
    void drawAndSendToFpga();
    void saveParam();
    void powerOn();
    void detectFontValid();
    void copyThumbnailToWebServer(const std::string& source);
    // A null picture or a length of 0 sends the parameter frames alone.
    void send(const uint8_t* data, int64_t length, int width, int height);
    void updateProgress(int seconds);
    void activeUpdateProgress(EDeviceWorkStatus status, float progress);
    void activeUpdateSubtitleCnt();
    void activeUpdateSubtitleParam();

    // What the event's drawing holds at most while it runs (see CDrawingBudget): the text's
    // one-bit picture, one band of its colour and the packets of two pieces; 0 when it only sends
    // parameters. Power-on counts as the enabled display it sends.
    std::size_t drawingBytes() const;
    // The same for a canvas of width x height pixels.
    static std::size_t textDrawingBytes(int width, int height);

    // Whether the creator holds the screen's busy mark for this event, which then frees it when it
    // ends (the default). An event queued while another one holds the mark must not free that one.
    void setHoldsBusyMark(bool held) { m_holdsMark = held; }
    bool holdsBusyMark() const { return m_holdsMark; }
    // Takes over what a waiting event of the same item that this one replaces held for its end
    // (the busy mark) and the items it was to report as switched off.
    void adoptReplaced(const COsdEvent& older);
    // Cleared: the event sends the parameters without drawing the text again (a moved item).
    void setReDraw(bool redraw) { m_ReDraw.store(redraw, std::memory_order_release); }
    bool getReDraw() const { return m_ReDraw.load(std::memory_order_acquire); }
    const OsdItems& getOsdItems() const { return m_osdItems; }
    SScreenGroupId getGroupIdx() const { return m_groupIdx; }
    SOsdId getOsdId() const { return m_osdId; }

    EOsdOp getOsdOp() const { return m_osdOp; }
    EDeviceWorkStatus getWorkStatus() const { return m_workStatus; }
    const tagSOGOsdSubtitleInfo& getOsdInfo() const { return m_osdInfo; }

    // Put in place of the one-second sleep of the progress and of the wait on the FPGA LAN output
    // (empty functions restore them).
    static void setSleepForTesting(Sleep sleep);
    static void setWaitFrameSentForTesting(WaitFrameSent wait);

private:
    // Takes the frames built so far; `last` with the final ones.
    using PieceOut = std::function<void(FrameList& part, bool last)>;

    std::shared_ptr<COutputGroup> screen() const;
    // The frames of the picture (none without one) and the parameters, in the order they go out,
    // handed to `out` a piece of picture packets at a time.
    void batch(const uint8_t* data, int64_t length, int width, int height, const PieceOut& out);
    void runWithProgress(int seconds, const std::function<void()>& work);

    std::atomic<bool> m_processed{false};
    OsdItems m_osdItems;
    SScreenGroupId m_groupIdx;
    SOsdId m_osdId;
    tagSOGOsdSubtitleInfo m_osdInfo;
    uint16_t m_cmdId;
    tagSInterface m_interface;
    EOsdOp m_osdOp;
    EDeviceWorkStatus m_workStatus = DeviceWorkStatus_OsdPictureLoad;
    std::atomic<bool> m_ReDraw{false};
    bool m_holdsMark = true;
    bool m_holdsLoad = false;
};

// The code in the names of the files the web pages show: the clock in 100 ns since 1970, the
// process id and the hardware address of "eth0", in base 62. No random source is involved.
class COsdUniqueName {
public:
    // The code of one clock value (already made strictly increasing), process id and address.
    static std::string code(uint64_t time100ns, uint32_t processId, uint64_t mac48);
    // The code of now on this thread: a clock value that did not grow takes the last one plus one.
    static std::string next();
    // The 48-bit hardware address of "eth0"; 0 when it cannot be read.
    static uint64_t hardwareAddress();
    // Put in place of the hardware-address query and the clock (empty functions restore them).
    static void setHardwareAddressForTesting(std::function<uint64_t()> reader);
    static void setClockForTesting(std::function<uint64_t()> clock);

    // The time-based code of version 1 (clock counted from 15 October 1582, clock sequence and
    // variant in the lower half), on the same per-thread order as next().
    static std::string nextVersion1();
    // A random code (version 4) from two draws of the random source.
    static std::string random4();
    // Put in place of the random source (/dev/urandom; an empty function restores it).
    static void setRandomForTesting(std::function<uint64_t()> random);
};
