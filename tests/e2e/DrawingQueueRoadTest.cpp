// The device's drawing line through the whole program. One host repeating a drawing command (a
// text's quick position, a background switched between two pictures) holds one drawing and one
// waiting place for its item, not the line: every command it was answered 0 for is drawn or
// replaced by a newer one of the same item, none is dropped, and another host's switch-on on
// another screen is drawn at once. A command whose drawing finds the line full is refused (13)
// before it changes the model. Four of the largest picture displays draw side by side: each counts
// the rows it keeps, not its shown size.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/OsdRoadFrames.h"
#include "support/PeakMemory.h"
#include "support/PushFrames.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "support/TextCount.h"
#include "tests/module/og/backgroundImage/BackgroundImageKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using lebytes::le;
using lebytes::put;
using netportroad::receiveFrame;
using osdroad::putString;
using osdroad::writePng;
using pushframes::hostFrame;
using textcount::countOf;

constexpr uint8_t kAnswerWanted = 0x04;
const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

Bytes utf8Frame(uint8_t sub, uint16_t sn, const Bytes& payload)
{
    return osdroad::utf8Frame(0x1030, sub, sn, payload);
}

// 0x1030/0x33: a new text display of screen `id` at (0, 0) in `width` x `height` (custom size).
Bytes createText(uint8_t id, const std::string& text, uint16_t width, uint16_t height)
{
    Bytes p(8, 0);
    p[0] = id;
    putString(p, "queue");
    putString(p, "none.ttf");
    putString(p, text);
    Bytes t(72, 0);
    put(t, 6, 100, 2);
    t[8] = 8;
    put(t, 10, 255, 2);
    put(t, 24, 0x0002, 2);
    put(t, 60, width, 2);
    put(t, 62, height, 2);
    p.insert(p.end(), t.begin(), t.end());
    return utf8Frame(0x33, 0x0501, p);
}

// 0x1030/0x15: text display 0 of screen `id` placed at (x, 0) in `width` x `height`.
Bytes quickPosition(uint8_t id, uint16_t x, uint16_t width, uint16_t height)
{
    Bytes p(16, 0);
    p[0] = id;
    put(p, 5, x, 2);
    put(p, 9, width, 2);
    put(p, 11, height, 2);
    return utf8Frame(0x15, 0x0502, p);
}

// 0x1030/0x09: text display 0 of screen `id` on.
Bytes switchOn(uint8_t id)
{
    return utf8Frame(0x09, 0x0503, Bytes{id, 0, 0, 0, 0, 1});
}

// 0x1040/0x03: background picture `image` of screen `id` shown.
Bytes showBackground(uint8_t id, uint8_t image)
{
    return hostFrame(0x1040, 0x03, 0x0504, Bytes{id, image, 0, 0, 0, 1}, kAnswerWanted);
}

// 0x001c/0x10: import `path` as a background picture of screen `id`.
Bytes importBackground(uint8_t id, const std::string& path)
{
    return osdroad::importBackground(id, "Wald", path, 0x0505);
}

// The number of background pictures 0x06b9 lists for screen `id`.
std::optional<int> backgroundCount(HostConnection& host, uint8_t id)
{
    const Bytes listed = osdroad::askDisplay(host, 0x06b9, id, 0x0506);
    if (listed.size() <= 12) {
        return std::nullopt;
    }
    return listed[12];
}

// 0x1073/0x00: the canvas of screen `id` (no answer).
Bytes setCanvas(uint8_t id, uint32_t width, uint32_t height)
{
    return osdroad::setCanvas(id, width, height, 0x0507);
}

// 0x10a8/0x06: port `port` of the net-port card shows (0, 0, 960, 540) of screen `id`.
Bytes addArea(uint8_t id, uint8_t port)
{
    Bytes frame = netportroad::addArea(id);
    frame[16 + 24 + 9] = port;  // behind the 16-byte header: the record's video index
    return frame;
}

uint8_t createScreen(HostConnection& host, const ServiceProcess& service, uint8_t port)
{
    if (!host.send(netportroad::createScreen())) {
        ADD_FAILURE() << "not sent";
        return 0;
    }
    const Bytes created = receiveFrame(host);
    if (created.size() != 36u || le(created, 20, 2) != 0) {
        ADD_FAILURE() << "no screen: " << service.output();
        return 0;
    }
    const auto id = static_cast<uint8_t>(le(created, 16, 4));
    EXPECT_TRUE(host.send(addArea(id, port)));
    return id;
}

// Answer 0x05B9 for text display 0 of screen `id`, header taken off.
Bytes askTexts(HostConnection& host, uint8_t id)
{
    return osdroad::askDisplay(host, 0x05B9, id, 0x050a);
}

// The lines of `text` that hold `part`.
std::string linesWith(const std::string& text, const std::string& part)
{
    std::string lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos) {
            lines += line + "\n";
        }
    }
    return lines;
}

std::string ended(uint8_t screen)
{
    return "end process osd groupIdx=" + std::to_string(screen) + ", ";
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The answer to `request`, sent again while it is refused as busy (13: the screen's last event
// still runs).
Bytes answerWhenIdle(HostConnection& host, const Bytes& request)
{
    Bytes answer;
    waitFor(
        [&] {
            answer = host.send(request) ? receiveFrame(host) : Bytes{};
            return answer.size() < 36u || le(answer, 20, 2) != 13u;
        },
        sanitizer::stretched(60s));
    return answer;
}

class DrawingQueueRoad : public netportroad::DemoChassisRoad {
protected:
    // A text display of 1920 x 540 on a new screen mapped onto the card's port `port`; its id.
    uint8_t screenWithText(HostConnection& host, ServiceProcess& service, uint8_t port)
    {
        const uint8_t id = createScreen(host, service, port);
        const Bytes made = answerWhenIdle(host, createText(id, "Queue", 1920, 540));
        EXPECT_EQ(made.size(), 36u) << service.output();
        EXPECT_EQ(made.size() >= 36u ? le(made, 20, 2) : 99u, 0u) << "text created";
        EXPECT_TRUE(waitFor([&] { return countOf(service.output(), ended(id)) >= 1; }, sanitizer::stretched(60s)));
        return id;
    }
};

// One row for each command that a host may repeat without a busy check: its drawings replace
// each other while they wait. The host's commands are all handled (a query on the same
// connection is answered after them) before another host switches a text on on another screen.
TEST_F(DrawingQueueRoad, RepeatedDrawingsOfOneItemHoldOnePlaceAndAnotherHostsDrawingGoesAtOnce)
{
    struct SRow {
        const char* name;
        std::size_t commands;
        bool background;
    };
    for (const SRow& row : {SRow{"150 quick positions of a text", 150, false},
                            SRow{"120 backgrounds switched between two pictures", 120, true}}) {
        SCOPED_TRACE(row.name);
        const bool failedBefore = HasFailure();
        ServiceProcess service;
        const uint16_t port = startReady(service);
        ASSERT_EQ(HasFailure(), failedBefore);
        const std::string first = service.rootPath("/tmp/upload/first.jpg");
        const std::string second = service.rootPath("/tmp/upload/second.jpg");
        bkgkit::writePicture(first, 1920, 540, 0x40);
        bkgkit::writePicture(second, 1920, 540, 0xC0);
        HostConnection host(port);
        const uint8_t busy = screenWithText(host, service, 0);
        HostConnection other(port);
        const uint8_t quiet = screenWithText(other, service, 1);
        ASSERT_EQ(HasFailure(), failedBefore);

        const std::string applied = "CBackgroundImageProcess::applyImage m_og";
        const std::string replaced = "replaced by a newer one";
        if (row.background) {
            // One import runs at a time (another is answered 13): the third is taken once the
            // second has ended.
            for (const std::string& path : {first, second, first}) {
                const Bytes answer = answerWhenIdle(host, importBackground(busy, path));
                ASSERT_GE(answer.size(), 36u) << service.output();
                ASSERT_EQ(le(answer, 20, 2), 0u) << "imported";
            }
        }
        const std::size_t drawnBefore = countOf(service.output(), row.background ? applied : ended(busy));

        for (std::size_t i = 0; i < row.commands; ++i) {
            if (row.background) {
                ASSERT_TRUE(host.send(showBackground(busy, static_cast<uint8_t>(i % 2))));
            } else {
                ASSERT_TRUE(host.send(quickPosition(busy, static_cast<uint16_t>(i + 1), 960, 270)));
                const Bytes answer = receiveFrame(host);
                ASSERT_GE(answer.size(), 36u) << i << service.output();
                ASSERT_EQ(le(answer, 20, 2), 0u) << i;
            }
        }
        // Answered after every command before it on this connection.
        ASSERT_TRUE(backgroundCount(host, busy).has_value()) << service.output();

        const std::size_t quietBefore = countOf(service.output(), ended(quiet));
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(other.send(switchOn(quiet)));
        ASSERT_TRUE(
            waitFor([&] { return countOf(service.output(), ended(quiet)) > quietBefore; }, sanitizer::stretched(60s)))
            << service.output();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        std::printf("%s: the other host's text drawn %.2f s after its switch-on\n", row.name, seconds);
        EXPECT_LT(seconds, std::chrono::duration<double>(sanitizer::stretched(10s)).count());

        // Each command's drawing ran or was replaced by a newer one of its item.
        std::size_t drawn = 0;
        std::size_t replacedCount = 0;
        EXPECT_TRUE(waitFor(
            [&] {
                const std::string output = service.output();
                drawn = countOf(output, row.background ? applied : ended(busy)) - drawnBefore;
                replacedCount = countOf(output, replaced);
                return drawn + replacedCount >= row.commands;
            },
            sanitizer::stretched(120s)))
            << drawn << " drawn, " << replacedCount << " replaced\n"
            << service.output();
        std::printf("%s: %zu drawn, %zu replaced\n", row.name, drawn, replacedCount);
        EXPECT_EQ(drawn + replacedCount, row.commands);
        EXPECT_LE(drawn, row.commands / 2) << "repeated drawings of one item replace each other";
        const std::string output = service.output();
        for (const char* lost : {"not queued", "dropped: no thread takes it", "no room to queue"}) {
            EXPECT_EQ(countOf(output, lost), 0u) << linesWith(output, lost);
        }
        EXPECT_EQ(service.stop(), 0) << service.output();
    }
}

// A line of one place: the first quick position of a text draws, the second waits for it; a third
// command for another screen's text finds the line full and is refused (13) with that text as it
// was, in its file and in what 0x05B9 answers.
TEST_F(DrawingQueueRoad, ACommandWhoseDrawingFindsTheLineFullIsRefusedBeforeItChangesTheModel)
{
    ScopedEnv line("VORA_DRAWING_MAX_WAITING", "1");
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    const uint8_t busy = screenWithText(host, service, 0);
    const uint8_t quiet = screenWithText(host, service, 1);
    ASSERT_FALSE(HasFailure());
    const fs::path quietFile =
        fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(quiet)) / "osdSubtitle" / "osdSubtitle_id0.json";
    ASSERT_TRUE(waitFor([&] { return fs::exists(quietFile); })) << service.output();
    const std::string fileBefore = readFile(quietFile);
    const Bytes listedBefore = askTexts(host, quiet);
    ASSERT_GT(listedBefore.size(), 32u) << service.output();

    for (const uint16_t x : {1, 2}) {
        ASSERT_TRUE(host.send(quickPosition(busy, x, 960, 270)));
        const Bytes answer = receiveFrame(host);
        ASSERT_GE(answer.size(), 36u) << service.output();
        EXPECT_EQ(le(answer, 20, 2), 0u) << "taken: x " << x;
    }
    ASSERT_TRUE(host.send(quickPosition(quiet, 100, 640, 200)));
    const Bytes refused = receiveFrame(host);
    ASSERT_GE(refused.size(), 36u) << service.output();
    EXPECT_EQ(le(refused, 20, 2), 13u) << "the line is full";
    EXPECT_TRUE(service.waitForOutput("CHostToArmFrame103015: no room to queue the drawing", 10s));

    // Both drawings of the busy screen end; nothing of the quiet one changed.
    EXPECT_TRUE(waitFor([&] { return countOf(service.output(), ended(busy)) >= 3; }, sanitizer::stretched(60s)))
        << service.output();
    EXPECT_EQ(readFile(quietFile), fileBefore);
    const Bytes listedAfter = askTexts(host, quiet);
    // The answer's header carries the query's sequence number and the like: the records compared.
    ASSERT_EQ(listedAfter.size(), listedBefore.size());
    EXPECT_TRUE(std::equal(listedAfter.begin() + 32, listedAfter.end(), listedBefore.begin() + 32));
    EXPECT_EQ(countOf(service.output(), ended(quiet)), 1u) << "only its creation drew";
    EXPECT_EQ(service.stop(), 0) << service.output();
}

// 0x001c/0x11: import `name` from `dir` into screen `id`, its 64 x 32 crop shown 1:1.
Bytes importPicture(uint8_t id, const std::string& name, const std::string& dir)
{
    return osdroad::importPicture(id, name, dir, 64, 32, 64, 32, 0x0508);
}

// 0x1030/0x14: picture display 0 of screen `id` shown at `width` x `height`.
Bytes changeAll(uint8_t id, uint16_t width, uint16_t height)
{
    return osdroad::changeAll(id, 0, width, height, 64, 32, 0x0509);
}

// Four screens of 4096 x 4096, each with a picture display shown at its largest, changed at once:
// no drawing waits for another (each counts the rows one card's reader keeps, not 64 MiB of shown
// size), every card port gets its 4096 rows of packets, and the service grows by less than the
// budget.
TEST_F(DrawingQueueRoad, FourOfTheLargestPictureDisplaysDrawTogetherWithinTheBudget)
{
    constexpr std::size_t kScreens = 4;
    // The peak is the drawings' own: a sanitized service keeps a small quarantine of freed blocks.
    std::optional<ScopedEnv> returning;
    if (*sanitizer::kOptionsVariable != '\0') {
        returning.emplace(sanitizer::kOptionsVariable, sanitizer::withMemoryReturned());
    }
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    const fs::path upload = service.rootPath("/system/web/upload");
    writePng(upload / "pic.png", 64, 32);
    HostConnection host(port);
    std::vector<uint8_t> screens;
    for (uint8_t i = 0; i < kScreens; ++i) {
        const uint8_t id = createScreen(host, service, i);
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(host.send(setCanvas(id, 4096, 4096)));
        const Bytes imported = answerWhenIdle(host, importPicture(id, "pic.png", upload.string()));
        ASSERT_GE(imported.size(), 36u) << service.output();
        ASSERT_EQ(le(imported, 20, 2), 0u) << service.output();
        const fs::path screenFile = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id)) / "ogOsdPIc.json";
        ASSERT_TRUE(waitFor([&] { return filetext::fileHolds(screenFile, R"("fileName":"pic.png")"); },
                            sanitizer::stretched(60s)))
            << service.output();
        screens.push_back(id);
    }
    const std::string waits = "MiB waits";
    const std::size_t waitsBefore = countOf(service.output(), waits);
    const pid_t pid = service.pid();
    const uint64_t before = peakmemory::resetPeak(pid);
    ASSERT_GT(before, 0u) << "the peak can be set back";
    auto packets = std::make_shared<std::atomic<std::size_t>>(0);
    m_sim.peer().setRecorder([packets](const CFpgaLinkPeer::Frame& frame) {
        if (frame.bytes.size() < CFpgaLinkPeer::kHeaderSize + 55) {
            return;
        }
        const Bytes f(frame.bytes.begin() + CFpgaLinkPeer::kHeaderSize, frame.bytes.end());
        if (f[16] == 0x65 && f[17] == 0x02) {
            *packets += 1;
        }
    });
    // Each is answered at once (a change while the screen's import still runs is tried again).
    for (const uint8_t id : screens) {
        const Bytes answer = answerWhenIdle(host, changeAll(id, 4096, 4096));
        ASSERT_GE(answer.size(), 36u) << service.output();
        ASSERT_EQ(le(answer, 20, 2), 0u) << "screen " << int(id);
    }
    // 4096 rows of 12 packets for each screen.
    EXPECT_TRUE(waitFor([&] { return packets->load() >= kScreens * 4096u * 12; }, sanitizer::stretched(300s)))
        << packets->load();
    m_sim.peer().setRecorder({});
    const uint64_t after = peakmemory::peakResidentBytes(pid);
    std::printf("four 4096 x 4096 displays: %zu packets, resident %llu before, peak %llu (%.1f MiB more)\n",
                packets->load(), static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
                static_cast<double>(after - before) / (1 << 20));
    EXPECT_EQ(countOf(service.output(), waits), waitsBefore) << "no drawing waited for another";
    EXPECT_LT(after - before, sanitizer::stretchedMemory(64ull << 20)) << "within the drawing budget";
    EXPECT_EQ(service.stop(), 0) << service.output();
}

}  // namespace
