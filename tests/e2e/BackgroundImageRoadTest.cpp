// Background pictures through the whole program: a host imports a picture file (001c10) for a screen
// mapped onto the demo chassis' RJ45 x20 card and shows it; the chassis receives the parameter frame
// and the picture packets; 0x06b9 lists the picture with its thumbnails, also after a restart; the
// canvas command empties the screen.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/OsdRoadFrames.h"
#include "support/PeakMemory.h"
#include "support/PhotoJpeg.h"
#include "support/PushFrames.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "tests/module/og/backgroundImage/BackgroundImageKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using lebytes::le;
using netportroad::addArea;
using netportroad::createScreen;
using netportroad::receiveFrame;
using pushframes::hostFrame;

constexpr uint16_t kNetportSlot = 4106;  // the demo chassis' RJ45 x20 card

// 0x001c/0x10: import `path` as "Wald", stretched.
Bytes importFrame(uint8_t id, const std::string& path)
{
    return osdroad::importBackground(id, "Wald", path, 0x0304);
}

// Answer 0x06b9 for picture 0 of screen `id`, header taken off.
Bytes listPicture(HostConnection& host, uint8_t id)
{
    return osdroad::askDisplay(host, 0x06b9, id, 0x0305);
}

// 0x1073/0x00: the canvas of screen `id`; it empties the screen, its pictures included.
Bytes setCanvas(uint8_t id, uint32_t width, uint32_t height)
{
    return osdroad::setCanvas(id, width, height, 0x0307);
}

// Whether 0x06b9 answers that screen `id` has no picture.
bool listsNoPicture(HostConnection& host, uint8_t id)
{
    const Bytes listed = listPicture(host, id);
    return listed.size() >= 32 && listed[12] == 0;
}

// The chassis' frames of `command` to the card, from the `from`-th frame on.
std::vector<Bytes> cardFrames(CChassisSimulator& sim, uint8_t command, std::size_t from)
{
    std::vector<Bytes> found;
    for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, from)) {
        if (f.size() > 17 && le(f, 1, 2) == kNetportSlot && f[16] == command) {
            found.push_back(f);
        }
    }
    return found;
}

class BackgroundImageRoad : public netportroad::DemoChassisRoad {};

TEST_F(BackgroundImageRoad, ImportedPictureReachesTheCardSurvivesARestartAndTheCanvasCommandClearsIt)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();
    ASSERT_TRUE(host.send(createScreen()));
    const Bytes created = receiveFrame(host);
    ASSERT_EQ(created.size(), 36u) << service.output();
    const auto id = static_cast<uint8_t>(le(created, 16, 4));
    ASSERT_TRUE(host.send(addArea(id)));
    ASSERT_TRUE(pushframes::batchWith(subscriber, 0x0035).has_value()) << service.output();

    const std::string source = service.rootPath("/tmp/upload/wald.jpg");
    bkgkit::writePicture(source, 320, 90);
    ASSERT_TRUE(host.send(importFrame(id, source)));
    const Bytes answer = receiveFrame(host);
    ASSERT_GE(answer.size(), 22u) << service.output();
    EXPECT_EQ(le(answer, 20, 2), 0u) << "status";
    EXPECT_EQ(le(answer, 16, 4), 0u) << "new picture id";
    EXPECT_TRUE(pushframes::pushed(subscriber, 0x06B9).has_value()) << service.output();

    Bytes listed;
    ASSERT_TRUE(waitFor([&] {
        listed = listPicture(host, id);
        return listed.size() > 32 && listed[12] == 1;
    })) << service.output();

    // Shown: the card's parameter frame says so, and the picture arrives in packets.
    const std::size_t before = m_sim.peer().frames().size();
    ASSERT_TRUE(host.send(hostFrame(0x1040, 0x03, 0x0306, {id, 0, 0, 0, 0, 1})));
    // 960 x 540: three packets a row (342, 342, 276).
    EXPECT_TRUE(waitFor([&] { return cardFrames(m_sim, 0x65, before).size() >= 3 * 540; }, 60s)) << service.output();
    EXPECT_TRUE(waitFor([&] {
        const auto params = cardFrames(m_sim, 0x66, before);
        return !params.empty() && (params.back()[34] & 0x01) != 0;
    })) << service.output();
    const auto packets = cardFrames(m_sim, 0x65, before);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(le(packets.front(), 42, 2), 342u);
    EXPECT_EQ(service.stop(), 0);

    // After a restart the picture is listed with its three thumbnails.
    ServiceProcess second;
    fs::copy(service.rootPath("/data"), second.rootPath("/data"), fs::copy_options::recursive);
    HostConnection again(startReady(second));
    ASSERT_FALSE(HasFailure());
    const Bytes after = listPicture(again, id);
    ASSERT_GT(after.size(), 32u) << second.output();
    EXPECT_EQ(after[12], 1);
    EXPECT_EQ(std::string(after.begin() + 32 + 10, after.begin() + 32 + 14), "Wald");
    const std::size_t folderAt = 32 + 14;
    const std::size_t folderLength = le(after, folderAt, 4);
    std::size_t o = folderAt + 4 + folderLength;
    int thumbnails = 0;
    while (o + 4 <= after.size() && le(after, o, 4) != 60) {
        ++thumbnails;
        o += 4 + le(after, o, 4);
    }
    EXPECT_EQ(thumbnails, 3);

    // A new canvas empties the screen, its pictures included.
    ASSERT_TRUE(again.send(setCanvas(id, 1280, 720)));
    EXPECT_TRUE(waitFor([&] { return listsNoPicture(again, id); })) << second.output();
    EXPECT_EQ(second.stop(), 0);
}

// A 4096 x 4096 JPEG as the background of a 4096 x 2160 canvas. One whose decoding would pass the
// bound of one picture (64 MiB; progressive: 64 MiB of bitmap and 48 MiB of coefficients) is
// refused at import and never listed. One that fits is imported (its thumbnails drawn) and applied
// (its packets sent to the card) each within the bound, counted from a peak set back before each:
// no copy of the canvas's size is drawn, only the picture's shown rows are kept, and the packets
// go out a piece at a time.
TEST_F(BackgroundImageRoad, LargeJpegIsImportedAndAppliedWithinTheBoundOrRefusedAtImport)
{
    using peakmemory::kMemoryBound;
    using peakmemory::peakResidentBytes;
    using peakmemory::resetPeak;
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    // Written before any host connects: a connection silent while they are made (seconds under a
    // sanitizer) would be closed as idle.
    const std::string progressive = service.rootPath("/tmp/upload/progressive.jpg");
    photojpeg::writeJpeg(progressive, 4096, 4096, true, true);
    const std::string sequential = service.rootPath("/tmp/upload/sequential.jpg");
    photojpeg::writeJpeg(sequential, 4096, 4096, false, true);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();
    const uint8_t id = netportroad::createScreenWithArea(host, service);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(pushframes::batchWith(subscriber, 0x0035).has_value()) << service.output();
    ASSERT_TRUE(host.send(setCanvas(id, 4096, 2160)));
    // Answered after the canvas command: the screen is empty on its new canvas.
    ASSERT_TRUE(waitFor([&] { return listsNoPicture(host, id); })) << service.output();
    const pid_t pid = service.pid();

    // Refused at import with status 12: its header says it cannot be decoded within the bound;
    // nothing is listed.
    uint64_t before = resetPeak(pid);
    ASSERT_GT(before, 0u) << "the peak can be set back";
    ASSERT_TRUE(host.send(importFrame(id, progressive)));
    const Bytes refusal = receiveFrame(host);
    ASSERT_GE(refusal.size(), 22u) << service.output();
    EXPECT_EQ(le(refusal, 20, 2), 12u) << "status";
    const uint64_t refused = peakResidentBytes(pid) - before;
    EXPECT_TRUE(listsNoPicture(host, id)) << "a picture that cannot be shown is not listed";

    // Imported: listed once its thumbnails are made.
    before = resetPeak(pid);
    ASSERT_TRUE(host.send(importFrame(id, sequential)));
    const Bytes answer = receiveFrame(host);
    ASSERT_GE(answer.size(), 22u) << service.output();
    EXPECT_EQ(le(answer, 20, 2), 0u) << "status";
    ASSERT_TRUE(waitFor(
        [&] {
            const Bytes now = listPicture(host, id);
            return now.size() > 32 && now[12] == 1;
        },
        sanitizer::stretched(120s)))
        << service.output();
    const uint64_t imported = peakResidentBytes(pid) - before;

    // Applied: the card's 960 x 540 part of the canvas arrives, three packets a row, and then the
    // parameters that show it. Counted as they arrive: the simulator keeps only its latest frames.
    // The recorder owns its counts: a call still running when it is taken off touches no freed stack.
    struct SCounts {
        std::atomic<std::size_t> packets{0};
        std::atomic<bool> shown{false};
    };
    const auto counts = std::make_shared<SCounts>();
    std::atomic<std::size_t>& packets = counts->packets;
    std::atomic<bool>& shown = counts->shown;
    m_sim.peer().setRecorder([counts](const CFpgaLinkPeer::Frame& frame) {
        const Bytes& b = frame.bytes;
        const std::size_t at = CFpgaLinkPeer::kHeaderSize;
        if (b.size() > at + 54 && b[at + 16] == 0x65 && b[at + 17] == 0x01) {
            counts->packets.fetch_add(1);
        } else if (b.size() > at + 34 && b[at + 16] == 0x66 && b[at + 17] == 0x01 && (b[at + 34] & 0x01) != 0) {
            counts->shown = true;
        }
    });
    before = resetPeak(pid);
    ASSERT_TRUE(host.send(hostFrame(0x1040, 0x03, 0x0306, {id, 0, 0, 0, 0, 1})));
    EXPECT_TRUE(waitFor([&] { return shown.load(); }, sanitizer::stretched(120s))) << service.output();
    const uint64_t applied = peakResidentBytes(pid) - before;
    m_sim.peer().setRecorder({});
    EXPECT_EQ(packets.load(), 3u * 540);
    std::printf(
        "4096 x 4096 JPEG on a 4096 x 2160 canvas: progressive refused at import %.1f MiB; sequential "
        "import %.1f MiB, apply %.1f MiB\n",
        static_cast<double>(refused) / (1 << 20), static_cast<double>(imported) / (1 << 20),
        static_cast<double>(applied) / (1 << 20));
    EXPECT_LT(refused, kMemoryBound);
    EXPECT_LT(imported, kMemoryBound);
    EXPECT_LT(applied, kMemoryBound);
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
