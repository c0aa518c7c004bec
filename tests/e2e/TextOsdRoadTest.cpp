// A subtitle through the whole program: a host creates it (0x1030/0x33), sets its text (0x31) and
// switches it on (0x09); a command for the screen while an event runs is refused as busy; a
// subscribed host gets the change counter and both list answers; the card gets the picture and
// the switched-on parameters; 0x05B9 reads it back; the files and the web thumbnail are written;
// after a restart the subtitle is back and sent again.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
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
using pushframes::hostFrame;

constexpr uint8_t kAnswerWanted = 0x04;
const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

void putString(Bytes& bytes, const std::string& text)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + 4, 0);
    put(bytes, at, static_cast<uint32_t>(text.size()), 4);
    bytes.insert(bytes.end(), text.begin(), text.end());
}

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
    Bytes frame = hostFrame(0x1030, sub, sn, payload, kAnswerWanted);
    frame[10] = 1;
    return frame;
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
    Bytes p(26, 0);
    put(p, 6, 0x05B9, 2);
    p[18] = id;
    put(p, 22, 1, 2);
    if (!host.send(hostFrame(0x0001, 0x00, 0x0405, p))) {
        return {};
    }
    const Bytes frame = receiveFrame(host);
    return frame.size() > 8 ? Bytes(frame.begin() + 8, frame.end()) : Bytes{};
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Picture packets and switched-on parameters of the subtitle layer to the card from the `from`-th
// frame on.
std::pair<std::size_t, std::size_t> subtitleFrames(CChassisSimulator& sim, std::size_t from)
{
    std::size_t pictures = 0;
    std::size_t on = 0;
    for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, from)) {
        if (f.size() < 35 || f[17] != 0x02 || le(f, 1, 2) != netportroad::kNetportSlot) {
            continue;
        }
        pictures += f[16] == 0x65 ? 1 : 0;
        on += f[16] == 0x66 && f[34] == 1 ? 1 : 0;
    }
    return {pictures, on};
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

}  // namespace
