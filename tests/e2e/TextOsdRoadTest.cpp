// A subtitle through the whole program: a host creates it (0x1030/0x33), sets its text (0x31) and
// switches it on (0x09); a command for the screen while an event runs is refused as busy; a
// subscribed host gets the change counter and both list answers; the card gets the picture and
// the switched-on parameters; 0x05B9 reads it back; the files and the web thumbnail are written;
// after a restart the subtitle is back and sent again. Large texts (a long one clipped at the
// longest canvas, a display of 16000 x 8000) are drawn a band at a time: the service grows by
// their one-bit picture, not by their colour, and the card still gets them.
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
#include "support/ServiceProcess.h"
#include "support/TextCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using lebytes::le;
using lebytes::put;
using netportroad::addArea;
using netportroad::createScreen;
using netportroad::createScreenWithArea;
using netportroad::receiveFrame;
using osdroad::putString;
using textcount::countOf;

const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

// The fields after the strings: font size 80, a display of 960 x 80 at (0, 0).
Bytes tail(std::size_t size)
{
    Bytes t(72, 0);
    put(t, 6, 80, 2);
    t[8] = 8;  // font colour: 8 bits, red
    put(t, 10, 255, 2);
    put(t, 60, 960, 2);
    put(t, 62, 80, 2);
    t.resize(size);
    return t;
}

Bytes utf8Frame(uint8_t sub, uint16_t sn, const Bytes& payload)
{
    return osdroad::utf8Frame(0x1030, sub, sn, payload);
}

// 0x1030/0x33: a new subtitle on screen `id`.
Bytes createSubtitle(uint8_t id, const std::string& text)
{
    Bytes p(8, 0);
    p[0] = id;
    putString(p, "news");
    putString(p, "none.ttf");
    putString(p, text);
    const Bytes t = tail(72);
    p.insert(p.end(), t.begin(), t.end());
    return utf8Frame(0x33, 0x0401, p);
}

// 0x1030/0x31: the text parameters of subtitle 0.
Bytes setText(uint8_t id, const std::string& text)
{
    Bytes p(8, 0);
    p[0] = id;
    putString(p, "none.ttf");
    putString(p, text);
    const Bytes t = tail(36);
    p.insert(p.end(), t.begin(), t.end());
    return utf8Frame(0x31, 0x0402, p);
}

// 0x1030/0x09: subtitle 0 on.
Bytes switchOn(uint8_t id)
{
    return utf8Frame(0x09, 0x0403, Bytes{id, 0, 0, 0, 0, 1});
}

// Answer 0x05B9 for subtitle 0 of screen `id`, header taken off.
Bytes askSubtitles(HostConnection& host, uint8_t id)
{
    return osdroad::askDisplay(host, 0x05B9, id, 0x0405);
}

// Picture packets and switched-on parameters of the subtitle layer to the card from the `from`-th
// frame on.
// A frame to the net-port card (its header taken off): a subtitle's picture packet, or its
// parameters with the display switched on.
bool isSubtitlePicture(const Bytes& f)
{
    return f.size() >= 35 && f[17] == 0x02 && le(f, 1, 2) == netportroad::kNetportSlot && f[16] == 0x65;
}
bool isSubtitleOn(const Bytes& f)
{
    return f.size() >= 35 && f[17] == 0x02 && le(f, 1, 2) == netportroad::kNetportSlot && f[16] == 0x66 && f[34] == 1;
}

std::pair<std::size_t, std::size_t> subtitleFrames(CChassisSimulator& sim, std::size_t from)
{
    std::size_t pictures = 0;
    std::size_t on = 0;
    for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, from)) {
        pictures += isSubtitlePicture(f) ? 1 : 0;
        on += isSubtitleOn(f) ? 1 : 0;
    }
    return {pictures, on};
}

// Counts the subtitle frames as they arrive: the simulator keeps only its latest frames, and a large
// text's packets push the earlier ones (and the index a test took) out of its record.
// The counts belong to the recorder too: a recorder call still running after it was replaced
// never counts into a test's ended scope.
struct SSubtitleCounts {
    std::atomic<std::size_t> pictures{0};
    std::atomic<std::size_t> on{0};
};
std::shared_ptr<const SSubtitleCounts> countSubtitleFrames(CChassisSimulator& sim)
{
    auto counts = std::make_shared<SSubtitleCounts>();
    sim.peer().setRecorder([counts](const CFpgaLinkPeer::Frame& frame) {
        if (frame.bytes.size() < CFpgaLinkPeer::kHeaderSize || CChassisSimulator::isBoardInfoRequest(frame.bytes)) {
            return;
        }
        const Bytes f(frame.bytes.begin() + CFpgaLinkPeer::kHeaderSize, frame.bytes.end());
        counts->pictures += isSubtitlePicture(f) ? 1 : 0;
        counts->on += isSubtitleOn(f) ? 1 : 0;
    });
    return counts;
}

std::string contentOf(const Bytes& record05b9)
{
    // Header, then: length, screen, id, name length, "news", 76 parameter bytes, font, path, text.
    std::size_t at = 32 + 16 + le(record05b9, 32 + 12, 4);
    const std::size_t font = le(record05b9, at + 72, 4);
    at += 76 + font;
    at += 4 + le(record05b9, at, 4);
    const std::size_t length = le(record05b9, at, 4);
    return std::string(record05b9.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       record05b9.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
}

// 0x1030/0x33: a new subtitle of `text` on screen `id`, font size `fontSize` percent, at (0, 0) in
// `width` x `height`; `custom` keeps the canvas at least as long as the display, `vertical` sets
// the characters one under the other.
Bytes createSized(uint8_t id, const std::string& text, uint16_t fontSize, uint16_t width, uint16_t height, bool custom,
                  bool vertical = false)
{
    Bytes p(8, 0);
    p[0] = id;
    putString(p, "big");
    putString(p, "none.ttf");
    putString(p, text);
    Bytes t = tail(72);
    put(t, 6, fontSize, 2);
    // textPictureEffectFlag bit 1: custom display size; bit 0: vertical.
    put(t, 24, (custom ? 0x0002 : 0) | (vertical ? 0x0001 : 0), 2);
    put(t, 60, width, 2);
    put(t, 62, height, 2);
    p.insert(p.end(), t.begin(), t.end());
    return utf8Frame(0x33, 0x0406, p);
}

// 0x1073/0x00: the canvas of screen `id` (no answer).
Bytes setCanvas(uint8_t id, uint32_t width, uint32_t height)
{
    return osdroad::setCanvas(id, width, height, 0x0407);
}

// 0x1030/0x05: display `osd` (text) of screen `id` resized to `width` x `height`.
Bytes resizeText(uint8_t id, uint8_t osd, uint16_t width, uint16_t height)
{
    Bytes p(9, 0);
    p[0] = id;
    p[1] = osd;
    put(p, 5, width, 2);
    put(p, 7, height, 2);
    return utf8Frame(0x05, 0x0408, p);
}

// 0x1030/0x09: text display `osd` on (or off).
Bytes switchOnId(uint8_t id, uint8_t osd, bool on = true)
{
    return utf8Frame(0x09, 0x0409, Bytes{id, osd, 0, 0, 0, static_cast<uint8_t>(on ? 1 : 0)});
}

// The answer to `request`, sent again while it is refused as busy (13: the last event still runs);
// nothing when no answer came.
Bytes answerWhenIdle(HostConnection& host, const Bytes& request)
{
    Bytes answer;
    waitFor(
        [&] {
            answer = host.send(request) ? receiveFrame(host) : Bytes{};
            return answer.size() != 36u || le(answer, 20, 2) != 13u;
        },
        60s);
    return answer;
}

using peakmemory::kMemoryBound;
using peakmemory::peakResidentBytes;
using peakmemory::resetPeak;
using peakmemory::residentBytes;

class TextOsdRoad : public netportroad::DemoChassisRoad {};

TEST_F(TextOsdRoad, ASubtitleIsCreatedSetSwitchedOnReportedAndBackAfterARestart)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    const uint8_t id = createScreenWithArea(host, service);
    ASSERT_FALSE(HasFailure());
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();
    const std::string ended = "end process osd groupIdx=" + std::to_string(id);

    ASSERT_TRUE(host.send(createSubtitle(id, "Breaking news")));
    const Bytes made = receiveFrame(host);
    ASSERT_EQ(made.size(), 36u) << service.output();
    EXPECT_EQ(le(made, 20, 2), 0u) << "status";
    EXPECT_EQ(le(made, 16, 4), 0u) << "the new subtitle's id";
    // The creation's event holds the screen until its progress has run out.
    ASSERT_TRUE(host.send(setText(id, "Hello world")));
    const Bytes busy = receiveFrame(host);
    ASSERT_EQ(busy.size(), 36u) << service.output();
    EXPECT_EQ(le(busy, 20, 2), 13u) << "busy while the event runs";

    const Bytes afterCreate = pushframes::pushesUntil(subscriber, 0x05B9);
    const std::ptrdiff_t counter = pushframes::positionOf(afterCreate, 0x0033);
    const std::ptrdiff_t older = pushframes::positionOf(afterCreate, 0x003B);
    const std::ptrdiff_t newer = pushframes::positionOf(afterCreate, 0x05B9);
    EXPECT_GE(counter, 0);
    EXPECT_GT(older, counter) << "the counter, then the lists";
    EXPECT_GT(newer, older);
    const Bytes pushedList = pushframes::answerIn(afterCreate, 0x05B9);
    ASSERT_GT(pushedList.size(), 32u);
    EXPECT_EQ(pushedList[12], 1);
    EXPECT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= 1; }, 30s)) << service.output();

    ASSERT_TRUE(host.send(setText(id, "Hello world")));
    EXPECT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= 2; }, 30s)) << service.output();
    const std::size_t before = m_sim.peer().frames().size();
    ASSERT_TRUE(host.send(switchOn(id)));
    EXPECT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= 3; }, 30s)) << service.output();
    std::pair<std::size_t, std::size_t> seen;
    EXPECT_TRUE(waitFor([&] {
        seen = subtitleFrames(m_sim, before);
        return seen.first > 0 && seen.second > 0;
    })) << "picture packets and the parameters switched on";

    const Bytes record = askSubtitles(host, id);
    ASSERT_GT(record.size(), 32u + 100) << service.output();
    EXPECT_EQ(record[12], 1);
    EXPECT_EQ(contentOf(record), "Hello world");
    const std::size_t params = 32 + 16 + 4;
    EXPECT_EQ(record[params + 6], 1) << "switched on";

    const fs::path screenDir = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id));
    EXPECT_TRUE(waitFor([&] {
        return filetext::fileHolds(screenDir / "osdSubtitle" / "osdSubtitle_id0.json", "Hello world") &&
               filetext::fileHolds(screenDir / "ogOsdSubtitle.json", "og_osd_ids");
    })) << service.output();
    const fs::path web = service.rootPath("/data/local/masterControl/osd/outputGroup" + std::to_string(id) + "/id0");
    std::size_t thumbnails = 0;
    for (const auto& entry : fs::directory_iterator(web)) {
        thumbnails += entry.path().filename().string().rfind("thumb_", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(thumbnails, 1u) << "the web copy of the thumbnail";
    ASSERT_EQ(service.stop(), 0) << service.output();

    const std::size_t restart = m_sim.peer().frames().size();
    const uint16_t again = startReady(service);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(waitFor([&] {
        seen = subtitleFrames(m_sim, restart);
        return seen.first > 0 && seen.second > 0;
    })) << "sent again at power-on\n"
        << service.output();
    HostConnection reader(again);
    const Bytes back = askSubtitles(reader, id);
    ASSERT_GT(back.size(), 32u + 100) << service.output();
    EXPECT_EQ(contentOf(back), "Hello world");
    EXPECT_EQ(service.stop(), 0);
}

// 1000 characters at font size 200 on a 1920 x 1080 display (text size 1620, cut at 65500 pixels),
// a 16000 x 8000 display and the longest vertical one (2048 x 65535, its picture about 14,000
// packets, sent a piece at a time): each creation (its thumbnail) and each switch-on (its picture
// to the card) costs the service less than the bound, counted from a peak set back before the
// step; a canvas of 16000 x 16000 is refused and keeps the screen's canvas, which a text display
// then cannot leave.
TEST_F(TextOsdRoad, LargeTextsAreDrawnWithinTheBoundAndReachTheCard)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    // A connection for each step: the service closes a host silent for 10 s, as this one is while
    // a display is drawn (the longer under a sanitizer).
    std::optional<HostConnection> host;
    host.emplace(port);
    const uint8_t id = createScreenWithArea(*host, service);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(host->send(setCanvas(id, 1920, 1080)));
    ASSERT_TRUE(host->send(setCanvas(id, 16000, 16000)));  // refused: more than one 64 MiB picture
    // A canvas change deletes the screen's subtitles: the texts are created on other connections
    // only once it has run (a connection's commands run in order; other hosts' may overtake them).
    ASSERT_GT(askSubtitles(*host, id).size(), 0u) << service.output();
    const std::string ended = "end process osd groupIdx=" + std::to_string(id);
    const pid_t pid = service.pid();

    struct SCase {
        const char* name;
        std::string text;
        uint16_t fontSize;
        uint16_t width;
        uint16_t height;
        bool custom;
        bool vertical;
    };
    std::string thousand;
    for (int i = 0; i < 1000; ++i) {
        thousand += static_cast<char>('A' + i % 26);
    }
    const SCase cases[] = {
        {"1000 characters, font size 200, 1920 x 1080", thousand, 200, 1920, 1080, false, false},
        {"16000 x 8000", "Wide", 100, 16000, 8000, true, false},
        {"vertical, 2048 x 65535", thousand, 100, 2048, 65535, true, true},
    };
    std::size_t events = 0;
    for (uint8_t osd = 0; osd < std::size(cases); ++osd) {
        const SCase& c = cases[osd];
        SCOPED_TRACE(c.name);
        host.emplace(port);
        // From a peak set back to what the service holds now: an earlier, higher peak would hide
        // what this step costs.
        uint64_t before = resetPeak(pid);
        ASSERT_GT(before, 0u) << "the peak can be set back";
        const Bytes made =
            answerWhenIdle(*host, createSized(id, c.text, c.fontSize, c.width, c.height, c.custom, c.vertical));
        ASSERT_EQ(made.size(), 36u) << service.output();
        ASSERT_EQ(le(made, 20, 2), 0u) << "created";
        ASSERT_EQ(le(made, 16, 4), osd) << "its id";
        ASSERT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= events + 1; }, sanitizer::stretched(120s)))
            << service.output();
        ++events;
        uint64_t after = peakResidentBytes(pid);
        std::printf("%s: resident %llu at the creation, peak %llu after (%.1f MiB more)\n", c.name,
                    static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
                    static_cast<double>(after - before) / (1 << 20));
        EXPECT_LT(after - before, kMemoryBound) << "creation";

        const std::shared_ptr<const SSubtitleCounts> counts = countSubtitleFrames(m_sim);
        before = resetPeak(pid);
        host.emplace(port);
        ASSERT_TRUE(host->send(switchOnId(id, osd)));
        ASSERT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= events + 1; }, sanitizer::stretched(120s)))
            << service.output();
        ++events;
        after = peakResidentBytes(pid);
        std::printf("%s: resident %llu at the switch-on, peak %llu after (%.1f MiB more)\n", c.name,
                    static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
                    static_cast<double>(after - before) / (1 << 20));
        EXPECT_LT(after - before, kMemoryBound) << "switch-on";
        // The last packets may still be on their way to the card when the event has ended.
        EXPECT_TRUE(
            waitFor([&] { return counts->pictures.load() > 0 && counts->on.load() > 0; }, sanitizer::stretched(120s)))
            << "picture packets and the parameters switched on: " << counts->pictures.load() << ", "
            << counts->on.load();
        m_sim.peer().setRecorder({});
    }

    // The canvas stayed 1920 x 1080: the 16000 x 8000 display cannot be resized to 1920 x 1081.
    // The card may still be taking the last picture's packets: the answer is waited for.
    host.emplace(port);
    const Bytes resized = answerWhenIdle(*host, resizeText(id, 1, 1920, 1081));
    ASSERT_GE(resized.size(), 36u) << service.output();
    EXPECT_EQ(le(resized, 20, 2), 12u) << "status: resource exceeded";
    EXPECT_EQ(service.stop(), 0) << service.output();
}

// An ordinary subtitle switched on and off ten times. Each switch-on draws its picture on one of
// the pool's threads, a different one each time; what the drawing took must come back when it
// ends, or the service grows by a picture for every thread that has drawn one.
TEST_F(TextOsdRoad, ASubtitleSwitchedOnAndOffAgainAndAgainGivesItsMemoryBack)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory aside on purpose";
#endif
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    std::optional<HostConnection> host;
    host.emplace(port);
    const uint8_t id = createScreenWithArea(*host, service);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(host->send(setCanvas(id, 1920, 1080)));
    const std::string ended = "end process osd groupIdx=" + std::to_string(id);
    const pid_t pid = service.pid();
    std::string news;
    for (int i = 0; i < 8; ++i) {
        news += "News of the day ";
    }
    const Bytes made = answerWhenIdle(*host, createSized(id, news, 120, 1920, 1080, false));
    ASSERT_EQ(made.size(), 36u) << service.output();
    ASSERT_EQ(le(made, 20, 2), 0u) << "created";
    const auto osd = static_cast<uint8_t>(le(made, 16, 4));
    const std::string switchedOff =
        "CHostToArmFrame103009 groupIdx " + std::to_string(id) + " id " + std::to_string(osd) + " osdType 0 enable 0";
    std::size_t events = 1;
    ASSERT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= events; }, sanitizer::stretched(120s)));

    constexpr uint64_t kSlack = 8ull << 20;
    uint64_t first = 0;
    uint64_t last = 0;
    for (int cycle = 1; cycle <= 10; ++cycle) {
        // A connection for each step: the service closes a host silent for 10 s.
        host.emplace(port);
        ASSERT_TRUE(host->send(switchOnId(id, osd)));
        ++events;
        ASSERT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= events; }, sanitizer::stretched(120s)))
            << "cycle " << cycle << "\n"
            << service.output();
        // Off is sent at once, with no event and no answer.
        host.emplace(port);
        ASSERT_TRUE(host->send(switchOnId(id, osd, false)));
        ASSERT_TRUE(waitFor([&] { return countOf(service.output(), switchedOff) >= static_cast<std::size_t>(cycle); },
                            sanitizer::stretched(60s)))
            << "cycle " << cycle << "\n"
            << service.output();
        last = residentBytes(pid);
        ASSERT_GT(last, 0u);
        first = cycle == 1 ? last : first;
        std::printf("cycle %d: resident %llu bytes\n", cycle, static_cast<unsigned long long>(last));
    }
    EXPECT_LE(last, first + kSlack) << "grew by " << static_cast<double>(last - first) / (1 << 20)
                                    << " MiB from the first cycle to the tenth";
    EXPECT_EQ(service.stop(), 0);
}

// Nine screens, each with the longest vertical text (2048 x 65535: a one-bit picture of 16 MiB
// and a band of colour), switched on at once by one host. Drawing takes its memory from one budget
// for the whole device (64 MiB): the drawings that find no room wait for it on no thread, so the
// service grows by the budget and a margin (16 MiB) at most, counted from a peak set back before the
// switch-ons, and every text still reaches its end.
TEST_F(TextOsdRoad, NineScreensSwitchingLargeTextsOnAtOnceStayWithinTheDrawingBudget)
{
    constexpr std::size_t kScreens = 9;
    // The budget and the margin, multiplied as the bound of one command is under a sanitizer.
    constexpr uint64_t kBudgetAndMargin = kMemoryBound + kMemoryBound / 4;
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    std::optional<HostConnection> host;
    host.emplace(port);
    std::vector<uint8_t> screens;
    for (std::size_t i = 0; i < kScreens; ++i) {
        ASSERT_TRUE(host->send(netportroad::createScreen()));
        const Bytes created = receiveFrame(*host);
        ASSERT_EQ(created.size(), 36u) << service.output();
        ASSERT_EQ(le(created, 20, 2), 0u) << "screen " << i << " created";
        screens.push_back(static_cast<uint8_t>(le(created, 16, 4)));
    }
    std::string thousand;
    for (int i = 0; i < 1000; ++i) {
        thousand += static_cast<char>('A' + i % 26);
    }
    const std::string ended = "end process osd groupIdx=";
    for (const uint8_t id : screens) {
        host.emplace(port);
        const Bytes made = answerWhenIdle(*host, createSized(id, thousand, 100, 2048, 65535, true, true));
        ASSERT_EQ(made.size(), 36u) << service.output();
        ASSERT_EQ(le(made, 20, 2), 0u) << "text of screen " << int(id) << " created";
    }
    ASSERT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= kScreens; }, sanitizer::stretched(300s)))
        << service.output();

    const pid_t pid = service.pid();
    const uint64_t before = resetPeak(pid);
    ASSERT_GT(before, 0u) << "the peak can be set back";
    host.emplace(port);
    // A switch-on that is taken is not answered; each queues its screen's drawing.
    for (const uint8_t id : screens) {
        ASSERT_TRUE(host->send(switchOnId(id, 0)));
    }
    ASSERT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= 2 * kScreens; }, sanitizer::stretched(600s)))
        << service.output();
    const uint64_t after = peakResidentBytes(pid);
    std::printf("nine 2048 x 65535 texts switched on at once: resident %llu before, peak %llu (%.1f MiB more)\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
                static_cast<double>(after - before) / (1 << 20));
    EXPECT_LT(after - before, kBudgetAndMargin);
    EXPECT_EQ(service.stop(), 0) << service.output();
}

}  // namespace
