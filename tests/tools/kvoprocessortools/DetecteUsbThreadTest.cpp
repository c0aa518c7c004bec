/*
 * Runs the USB detector on the test's own thread, with a scripted socket in place of kernel events
 * and a callback in place of sleeping. The script feeds events to ThreadProc() until it is empty,
 * while the wait callback counts the waits and may rewrite the mount table in the test root, which
 * is how a disk gets mounted in the middle of a run. The tests then read the detector's presence
 * and path, the number of waits and the time-outs it set on the socket. One table test checks the
 * classification of event headers by itself.
 */
#include "CDetecteUsbThread.h"

#include "ToolsTestRoot.h"

#include <cerrno>
#include <cstring>
#include <deque>

namespace kvotest {
namespace {

using EUevent = CDetecteUsbThread::EUevent;

TEST(DetecteUsbClassify, HeadersMatchWholeAndExactly)
{
    const std::pair<const char*, EUevent> cases[] = {
        {"add@/devices/platform/usb/host0/block/sda", EUevent::DiskAdded},
        {"add@/devices/platform/usb/host0/block/sda/sda1", EUevent::PartitionAdded},
        {"add@/block/sdb/sdb12", EUevent::PartitionAdded},
        {"remove@/devices/platform/usb/host0/block/sda", EUevent::DiskRemoved},
        {"move@/devices/platform/usb/host0/block/sda", EUevent::DiskRemoved},
        // A partition's removal leaves the disk present.
        {"remove@/devices/platform/usb/host0/block/sda/sda1", EUevent::Other},
        // Disk names are "s" and exactly two word characters; partitions need two after "s".
        {"add@/devices/platform/usb/host0/block/sdab", EUevent::Other},
        {"add@/devices/platform/usb/host0/block/sda/s1", EUevent::Other},
        {"add@/devices/platform/usb/host0/block/mmcblk0", EUevent::Other},
        {"change@/devices/platform/usb/host0/block/sda", EUevent::Other},
        {"bind@/devices/platform/usb/host0", EUevent::Other},
        {"", EUevent::Other},
    };
    // The header is streamed into the message because the rows share one assertion; the text names
    // the row that failed.
    for (const auto& [header, kind] : cases) {
        EXPECT_EQ(CDetecteUsbThread::classify(header), kind) << header;
    }
}

// Events of the test's script; "timeout" stands for a receive whose time-out ran out.
class CScriptedUevents : public IUeventSocket {
public:
    explicit CScriptedUevents(std::deque<std::string> events) : m_events(std::move(events)) {}

    // Hands out one event per call, or -1 with an error number. An empty script gives EBADF, an
    // error that is not a time-out.
    SReceived receive(char* buffer, std::size_t capacity) override
    {
        if (m_events.empty()) {
            return {-1, EBADF};
        }
        const std::string event = m_events.front();
        m_events.pop_front();
        // Called before the event is delivered, so the callback sees the detector as the earlier
        // events left it.
        if (onReceive) {
            onReceive(event);
        }
        if (event == "timeout") {
            // A receive can only time out while a time-out is set; without one the entry is a
            // plain error.
            return {-1, timeout > 0 ? EAGAIN : EBADF};
        }
        const std::size_t size = std::min(event.size(), capacity);
        std::memcpy(buffer, event.data(), size);
        return {static_cast<long>(size), 0};
    }
    void setTimeout(int seconds) override
    {
        timeout = seconds;
        // The whole history is kept, since the tests check when the time-out was set and cleared,
        // not just its last value.
        timeouts.push_back(seconds);
    }
    bool finished() const override { return m_events.empty(); }

    int timeout = 0;
    std::vector<int> timeouts;
    std::function<void(const std::string&)> onReceive;

private:
    std::deque<std::string> m_events;
};

class DetecteUsbThreadTest : public ToolsTestRoot {
protected:
    // /proc/mounts with `disks` mounts under mnt/media_rw, the last one on `device`.
    void setMounts(int disks, const std::string& device = "/dev/block/vold/public:8,1")
    {
        std::string text = "/dev/root / ext4 ro 0 0\n";
        // With disks = 3 this writes /dev/fuse1 and /dev/fuse2 for disk1 and disk2, then the given
        // device for disk3. With 0 only the root line is left, so the table exists but holds no
        // disk.
        for (int i = 1; i <= disks; ++i) {
            text += (i == disks ? device : "/dev/fuse" + std::to_string(i)) + " /mnt/media_rw/disk" +
                    std::to_string(i) + " vfat rw 0 0\n";
        }
        writeText(inSys("/proc/mounts"), text);
    }

    // Runs the detector's thread body over the scripted events.
    CDetecteUsbThread& run(std::deque<std::string> events)
    {
        auto socket = std::make_unique<CScriptedUevents>(std::move(events));
        // The detector takes ownership of the socket, so this pointer is good only as long as
        // m_detector lives.
        m_socket = socket.get();
        m_detector = std::make_unique<CDetecteUsbThread>(std::move(socket), [this](std::chrono::milliseconds d) {
            // Counted before onWait runs, so the callback sees the number of the wait it is in:
            // the first one is 1.
            ++waits;
            if (onWait) {
                onWait(d);
            }
        });
        // Called directly rather than on a new thread: when it returns, the script is used up and
        // the results can be read without locking.
        m_detector->ThreadProc();
        return *m_detector;
    }

    CScriptedUevents* m_socket = nullptr;
    std::unique_ptr<CDetecteUsbThread> m_detector;
    int waits = 0;
    std::function<void(std::chrono::milliseconds)> onWait;
};

TEST_F(DetecteUsbThreadTest, MountedDiskIsFoundByTheFirstStartUpCheck)
{
    // The third mount under media_rw is the one reported; the next test shows that two are not
    // enough.
    setMounts(3);
    const CDetecteUsbThread& detector = run({});
    EXPECT_TRUE(detector.present());
    EXPECT_EQ(detector.path(), "/dev/block/vold/public:8,1");
    EXPECT_EQ(waits, 1);
}

TEST_F(DetecteUsbThreadTest, StartUpCheckGivesUpAfterTwentyTries)
{
    setMounts(2);
    const CDetecteUsbThread& detector = run({});
    EXPECT_FALSE(detector.present());
    EXPECT_EQ(waits, 20);
}

TEST_F(DetecteUsbThreadTest, DiskWithoutPartitionsIsCheckedAfterTheTimeOut)
{
    setMounts(0);
    // The platform mounts the disk once the start-up checks are over.
    onWait = [&](std::chrono::milliseconds) {
        // The twenty start-up tries must all fail first, so the table changes only from wait 21
        // on.
        if (waits > 20) {
            setMounts(3);
        }
    };
    const CDetecteUsbThread& detector = run({"add@/devices/usb/block/sda", "timeout"});
    EXPECT_TRUE(detector.present());
    // The bare disk sets a time-out of 3 seconds for its partitions to show up; once that has run
    // out it is cleared with 0.
    EXPECT_EQ(m_socket->timeouts, (std::vector<int>{3, 0}));
    EXPECT_FALSE(detector.waitingForPartition());
    EXPECT_EQ(waits, 21) << "twenty start-up tries, then one wait before the mount check";
}

TEST_F(DetecteUsbThreadTest, TimeOutWithoutAWaitingDiskChecksNothing)
{
    setMounts(0);
    onWait = [&](std::chrono::milliseconds) {
        if (waits > 20) {
            setMounts(3);
        }
    };
    // The mounts would be found from wait 21 on, so an absent disk shows that no check was made.
    // No disk was announced, hence no time-out was set either.
    const CDetecteUsbThread& detector = run({"timeout", "change@/devices/usb/block/sda"});
    EXPECT_FALSE(detector.present());
    EXPECT_TRUE(m_socket->timeouts.empty());
}

TEST_F(DetecteUsbThreadTest, PartitionsStartChecksAndOnlyTheWholeDiskRemovalUnplugs)
{
    setMounts(0);
    auto socket = std::deque<std::string>{
        "add@/devices/usb/block/sda",
        "change@/devices/usb/block/sda",  // ignored, the time-out stays
        "add@/devices/usb/block/sda/sda1",    "add@/devices/usb/block/sda/sda2",
        "remove@/devices/usb/block/sda/sda1", "remove@/devices/usb/block/sda",
    };
    std::vector<std::string> seen;
    int mountChecks = 0;
    onWait = [&](std::chrono::milliseconds) {
        // The first check after sda1 finds the first mount, after sda2 the second one.
        if (waits > 20) {
            ++mountChecks;
            // Each check after start-up gets its own device name, which tells whether the path
            // came from the check for sda1 or a later one.
            setMounts(3, mountChecks == 1 ? "/dev/first" : "/dev/second");
        }
    };
    // Built by hand instead of through run(), because onReceive must be set on the socket before
    // the thread body starts.
    auto scripted = std::make_unique<CScriptedUevents>(socket);
    CScriptedUevents* events = scripted.get();
    std::vector<std::pair<bool, std::string>> states;
    events->onReceive = [&](const std::string& event) {
        seen.push_back(event);
        if (m_detector) {
            // Taken on receipt of an event, so states[i] is the outcome of the i events before it:
            // states[3] is recorded when sda2 arrives and shows what sda1 led to.
            states.emplace_back(m_detector->present(), m_detector->path());
        }
    };
    m_detector = std::make_unique<CDetecteUsbThread>(std::move(scripted), [&](std::chrono::milliseconds d) {
        ++waits;
        onWait(d);
    });
    m_detector->ThreadProc();

    ASSERT_EQ(states.size(), 6U);
    EXPECT_EQ(states[3], std::make_pair(true, std::string("/dev/first")));   // after sda1
    EXPECT_EQ(states[4], std::make_pair(true, std::string("/dev/second")));  // sda2 replaced the path
    EXPECT_EQ(states[5], std::make_pair(true, std::string("/dev/second")));  // partition removal: still there
    // The removal of the whole disk is the last event, so its effect is in no recorded state and
    // is read from the detector itself.
    EXPECT_FALSE(m_detector->present());
    EXPECT_EQ(m_detector->path(), "");
    EXPECT_EQ(events->timeouts, (std::vector<int>{3, 0, 0, 0}));
}

TEST_F(DetecteUsbThreadTest, MountCheckWithoutProcMountsFindsNothing)
{
    std::string path = "unchanged";
    EXPECT_FALSE(CDetecteUsbThread::AskUdiskExist(path));
    // The path is an output that is left alone when nothing is found.
    EXPECT_EQ(path, "unchanged");
}

// The start-up check asks for the mount table twenty times, a second apart: a root without one
// says so once, as a warning, and again only once the table was back in between.
TEST_F(DetecteUsbThreadTest, AMissingMountTableIsSaidOnceUntilItIsBack)
{
    std::string path;
    setMounts(0);
    // Asking once while the table is there puts the warning back in its unsaid state, whatever
    // earlier tests in this process left behind.
    EXPECT_FALSE(CDetecteUsbThread::AskUdiskExist(path));
    fs::remove(inSys("/proc/mounts"));
    CLogRing log;
    EXPECT_FALSE(run({}).present());
    EXPECT_EQ(waits, 20);
    // Twenty failed checks, one line: the warning is not repeated per try.
    EXPECT_EQ(log.count("warning fopen/proc/mounts WRONG"), 1U);
    EXPECT_EQ(log.count("error"), 0U);

    setMounts(0);
    // The table is readable again for this one check, which rearms the warning; the count below is
    // therefore 2, one for each disappearance.
    EXPECT_FALSE(CDetecteUsbThread::AskUdiskExist(path));
    fs::remove(inSys("/proc/mounts"));
    EXPECT_FALSE(CDetecteUsbThread::AskUdiskExist(path));
    EXPECT_EQ(log.count("warning fopen/proc/mounts WRONG"), 2U);
}

}  // namespace
}  // namespace kvotest
