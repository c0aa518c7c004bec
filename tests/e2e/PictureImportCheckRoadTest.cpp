// The check of an imported picture through the whole program: it decodes the file on a worker,
// after the cheap refusals, so that every other host is answered while it runs and a second import
// is refused as busy at once; and it takes what decoding holds from the drawing budget, so that
// checks beside a full budget wait their turn instead of adding their memory to it.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/OsdRoadFrames.h"
#include "support/PeakMemory.h"
#include "support/PhotoJpeg.h"
#include "support/PngBytes.h"
#include "support/PushFrames.h"
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"
#include "support/TextCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using lebytes::le;
using lebytes::put;
using netportroad::receiveFrame;
using pushframes::hostFrame;
using textcount::countOf;

constexpr uint8_t kAnswerWanted = 0x04;

// The answer's status (bytes 20-21 of a 36-byte answer); 0xFFFF when none came.
uint32_t statusOf(const Bytes& answer)
{
    return answer.size() == 36u ? static_cast<uint32_t>(le(answer, 20, 2)) : 0xFFFFu;
}

// The four picture imports, each of file `file` in folder `dir` into screen `id`.
// 0x001c/0x05: 208 bytes: screen, name at 6 (32 bytes), folder at 44 (128), settings at 172 (36).
Bytes import05(uint8_t id, const std::string& file, const std::string& dir)
{
    Bytes p(208, 0);
    p[0] = id;
    std::copy(file.begin(), file.end(), p.begin() + 6);
    std::copy(dir.begin(), dir.end(), p.begin() + 44);
    put(p, 172 + 5, 64, 2);  // crop 64 x 32
    put(p, 172 + 7, 32, 2);
    put(p, 172 + 19, 64, 2);  // shown 64 x 32
    put(p, 172 + 21, 32, 2);
    return hostFrame(0x001c, 0x05, 0x0501, p, kAnswerWanted);
}

// 0x001c/0x11: name and folder with their lengths, then the same settings.
Bytes import11(uint8_t id, const std::string& file, const std::string& dir)
{
    return osdroad::importPicture(id, file, dir, 64, 32, 64, 32, 0x0502);
}

// 0x001c/0x04: 172 bytes: screen, fit at 5, name at 6 (32 bytes), path at 44 (128).
Bytes import04(uint8_t id, const std::string& file, const std::string& dir)
{
    const std::string path = dir + "/" + file;
    Bytes p(172, 0);
    p[0] = id;
    const std::string name = "Back";
    std::copy(name.begin(), name.end(), p.begin() + 6);
    std::copy(path.begin(), path.end(), p.begin() + 44);
    return hostFrame(0x001c, 0x04, 0x0503, p, kAnswerWanted);
}

// 0x001c/0x10: name and path with their lengths.
Bytes import10(uint8_t id, const std::string& file, const std::string& dir)
{
    return osdroad::importBackground(id, "Back", dir + "/" + file, 0x0504);
}

struct SImport {
    const char* name;
    Bytes (*request)(uint8_t, const std::string&, const std::string&);
    // What the service logs when it takes the command, before any check.
    const char* taken;
};
const SImport kImports[] = {
    {"0x001c/0x05 picture display", import05, "CHostToArmFrame001c05 groupIdx"},
    {"0x001c/0x04 background", import04, "CHostToArmFrame001c04 import backGround file"},
    {"0x001c/0x11 picture display", import11, "CHostToArmFrame001c11 groupIdx"},
    {"0x001c/0x10 background", import10, "CHostToArmFrame001c10 import backGround file"},
};

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A progressive JPEG of `side` x `side`, colour at full resolution, at quality 100 and of noisy
// pixels, as a camera's large photograph: some 19 MB for 2560 x 2560. Checking it reads every
// coefficient, long enough (0.4 s in an optimised build) that a check on the thread that takes the
// hosts' commands shows in another host's answer; what it holds stays within the drawing budget.
void writeNoisyJpeg(const fs::path& path, int side)
{
    uint32_t noise = 12345;
    photojpeg::writeJpegOf(path, side, side, true, false, 100, [&noise](unsigned, std::vector<uint8_t>& row) {
        for (uint8_t& value : row) {
            noise = noise * 1664525u + 1013904223u;
            value = static_cast<uint8_t>(noise >> 24);
        }
    });
}

// A host's time to get the answer to `request`; the answer goes to `answer`.
std::chrono::milliseconds timedAnswer(HostConnection& host, const Bytes& request, Bytes& answer)
{
    const Clock::time_point sent = Clock::now();
    answer = host.send(request) ? receiveFrame(host) : Bytes{};
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
}

// A host's heartbeat. A host that sends nothing for 10 s is let go, its answers with it: a host
// waiting for an answer that a check holds back keeps talking, as a real one does.
const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};

bool isHeartbeat(const Bytes& frame)
{
    return frame.size() >= 2 && frame[0] == 0x99 && frame[1] == 0x99;
}

// The length of the frame that starts with `head` (8 bytes at least).
std::size_t frameLength(const Bytes& head)
{
    return isHeartbeat(head) ? 8u : std::max<std::size_t>(8u, le(head, 3, 2));
}

// The next answer (heartbeats' answers skipped) of each of `hosts`, however long the service takes
// to send it (a check waits its turn in the drawing budget); each waiting host sends a heartbeat
// every 2 s. An empty answer for a host that got none by `bound`.
std::vector<Bytes> answersWhileTalking(const std::vector<HostConnection*>& hosts, std::chrono::milliseconds bound)
{
    std::vector<Bytes> answers(hosts.size());
    std::vector<Bytes> partial(hosts.size());
    std::vector<Clock::time_point> beaten(hosts.size(), Clock::now());
    const Clock::time_point end = Clock::now() + bound;
    const auto waiting = [&] {
        return std::any_of(answers.begin(), answers.end(), [](const Bytes& answer) { return answer.empty(); });
    };
    while (waiting() && Clock::now() < end) {
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            if (!answers[i].empty()) {
                continue;
            }
            if (Clock::now() - beaten[i] >= 2s) {
                hosts[i]->send(kHeartbeat);
                beaten[i] = Clock::now();
            }
            Bytes& got = partial[i];
            const std::size_t whole = got.size() < 8u ? 8u : frameLength(got);
            const Bytes more = hosts[i]->receive(whole - got.size(), 100ms);
            got.insert(got.end(), more.begin(), more.end());
            if (got.size() >= 8u && got.size() == frameLength(got)) {
                if (!isHeartbeat(got)) {
                    answers[i] = got;
                }
                got.clear();
            }
        }
    }
    return answers;
}

// 0x1030/0x33: a new text display on screen `id`: `text` at font size 100 % drawn vertically, in a
// display of `width` x `height` kept at its size.
Bytes createText(uint8_t id, const std::string& text, uint16_t width, uint16_t height)
{
    Bytes p(8, 0);
    p[0] = id;
    for (const std::string& field : {std::string("big"), std::string("none.ttf"), text}) {
        osdroad::putString(p, field);
    }
    Bytes t(72, 0);
    put(t, 6, 100, 2);
    t[8] = 8;  // font colour: 8 bits, red
    put(t, 10, 255, 2);
    put(t, 24, 0x0003, 2);  // custom display size, vertical
    put(t, 60, width, 2);
    put(t, 62, height, 2);
    p.insert(p.end(), t.begin(), t.end());
    return osdroad::utf8Frame(0x1030, 0x33, 0x0406, p);
}

// 0x1030/0x09: text display 0 of screen `id` on (taken without an answer).
Bytes switchTextOn(uint8_t id)
{
    return osdroad::utf8Frame(0x1030, 0x09, 0x0409, Bytes{id, 0, 0, 0, 0, 1});
}

// An interlaced 4000 x 4000 grey PNG cut at 95 % of its bytes: its header is whole, and decoding
// it fails in its last pass, after the whole bitmap has been filled by the six before.
Bytes cutInterlacedPng()
{
    constexpr int kSide = 4000;
    Bytes grey(static_cast<std::size_t>(kSide) * kSide);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::size_t x = i % kSide;
        const std::size_t y = i / kSide;
        grey[i] = static_cast<uint8_t>((x * 7 + y * 13 + x * y / 97) & 0xFF);
    }
    Bytes png = pngbytes::encodeInterlaced(kSide, kSide, grey.data());
    png.resize(png.size() * 95 / 100);
    return png;
}

class PictureImportCheckRoad : public netportroad::DemoChassisRoad {};

// A 2560 x 2560 progressive JPEG (all its coefficients held while it is checked): while one host's
// import of it is checked, another host's query is answered within 200 ms and its own import of any
// picture is refused as busy (13) within 50 ms; the first import is then answered 0. Over the four
// imports.
TEST_F(PictureImportCheckRoad, ACheckRunningHoldsNoOtherHostAndKeepsTheImportClaimed)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    // The pictures are made before the hosts connect: a host silent for 10 s is closed, and making
    // the large one takes longer than that in a sanitizer build.
    const fs::path upload = service.rootPath("/system/web/upload");
    writeNoisyJpeg(upload / "photo.jpg", 2560);
    std::printf("2560 x 2560 progressive JPEG of %ju bytes\n",
                static_cast<std::uintmax_t>(fs::file_size(upload / "photo.jpg")));
    // Not a picture: refused (12) at its header once the import is free, busy (13) while one runs.
    writeBytes(upload / "junk.png", Bytes(64, 'x'));
    ASSERT_FALSE(HasFailure());
    HostConnection importer(port);
    HostConnection other(port);
    const uint8_t id = netportroad::createScreenWithArea(importer, service);
    ASSERT_FALSE(HasFailure());

    for (const SImport& import : kImports) {
        SCOPED_TRACE(import.name);
        const std::string file = std::string("photo-") + std::to_string(&import - kImports) + ".jpg";
        fs::copy_file(upload / "photo.jpg", upload / file);
        // The import before it has ended.
        Bytes idle;
        ASSERT_TRUE(waitFor(
            [&] {
                idle = other.send(import.request(id, "junk.png", upload.string())) ? receiveFrame(other) : Bytes{};
                return statusOf(idle) != 13u;
            },
            sanitizer::stretched(120s)));
        ASSERT_EQ(statusOf(idle), 12u) << service.output();

        // Asked as soon as the service has taken the import: whatever the import does on the thread
        // that takes the hosts' commands holds the query back.
        const std::size_t takenBefore = countOf(service.output(), import.taken);
        ASSERT_TRUE(importer.send(import.request(id, file, upload.string())));
        ASSERT_TRUE(
            waitFor([&] { return countOf(service.output(), import.taken) > takenBefore; }, sanitizer::stretched(10s)))
            << service.output();
        const Clock::time_point checking = Clock::now();
        Clock::time_point asked = Clock::now();
        const Bytes basic = netportroad::ask(other, 0x0060, 0);
        const auto queried = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
        EXPECT_FALSE(basic.empty()) << "0x0060 answered";
        EXPECT_LT(queried, sanitizer::stretched(200ms));
        Bytes second;
        const auto refused = timedAnswer(other, import.request(id, "junk.png", upload.string()), second);
        EXPECT_EQ(statusOf(second), 13u) << "busy while the check runs";
        EXPECT_LT(refused, sanitizer::stretched(50ms));
        const Bytes answer = answersWhileTalking({&importer}, sanitizer::stretched(60s)).front();
        ASSERT_EQ(statusOf(answer), 0u) << service.output();
        EXPECT_NE(service.output().find("picture " + (upload / file).string() + " is checked on a worker"),
                  std::string::npos);
        std::printf("%s: query %lld ms, second import %lld ms, check answered after %lld ms\n", import.name,
                    static_cast<long long>(queried.count()), static_cast<long long>(refused.count()),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - checking).count()));
    }
    EXPECT_EQ(service.stop(), 0);
}

// Nine screens' longest vertical texts (2048 x 65535: a one-bit picture of 16 MiB and a band of
// colour each) switched on at once fill the device's drawing budget (64 MiB). Four imports of an
// interlaced 4000 x 4000 PNG cut at 95 % follow, two at a time (one picture display's and one
// background's run at once). Each check holds the picture's whole bitmap (61 MiB) while it decodes,
// so it waits for room in the budget behind the texts: the service grows by the budget and a margin
// (16 MiB) at most, counted from a peak set back before the switch-ons; every cut file is refused
// (12) and every text still reaches its end.
TEST_F(PictureImportCheckRoad, CutInterlacedImportsBesideNineTextsDrawingStayWithinTheDrawingBudget)
{
    constexpr std::size_t kScreens = 9;
    constexpr uint64_t kBudgetAndMargin = sanitizer::stretchedMemory((64ull << 20) + (16ull << 20));
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    std::optional<HostConnection> host;
    host.emplace(port);
    // The nine screens of the texts, and a tenth that the imports go to: a screen drawing its
    // text is busy for a picture display's import.
    std::vector<uint8_t> screens;
    for (std::size_t i = 0; i <= kScreens; ++i) {
        ASSERT_TRUE(host->send(netportroad::createScreen()));
        const Bytes created = receiveFrame(*host);
        ASSERT_EQ(created.size(), 36u) << service.output();
        ASSERT_EQ(le(created, 20, 2), 0u) << "screen " << i << " created";
        screens.push_back(static_cast<uint8_t>(le(created, 16, 4)));
    }
    const uint8_t importScreen = screens.back();
    screens.pop_back();
    std::string thousand;
    for (int i = 0; i < 1000; ++i) {
        thousand += static_cast<char>('A' + i % 26);
    }
    const std::string ended = "end process osd groupIdx=";
    for (const uint8_t id : screens) {
        // Each screen's command waits for the one before it to end (busy, 13, meanwhile).
        host.emplace(port);
        Bytes made;
        ASSERT_TRUE(waitFor(
            [&] {
                made = host->send(createText(id, thousand, 2048, 65535)) ? receiveFrame(*host) : Bytes{};
                return statusOf(made) != 13u;
            },
            sanitizer::stretched(120s)));
        ASSERT_EQ(statusOf(made), 0u) << "text of screen " << int(id) << " created\n" << service.output();
    }
    ASSERT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= kScreens; }, sanitizer::stretched(300s)))
        << service.output();
    const fs::path upload = service.rootPath("/system/web/upload");
    const Bytes cut = cutInterlacedPng();
    ASSERT_FALSE(HasFailure());
    for (std::size_t i = 0; i < std::size(kImports); ++i) {
        writeBytes(upload / ("cut-" + std::to_string(i) + ".png"), cut);
    }
    std::printf("interlaced 4000 x 4000 PNG cut to %zu bytes\n", cut.size());

    const pid_t pid = service.pid();
    const uint64_t before = peakmemory::resetPeak(pid);
    ASSERT_GT(before, 0u) << "the peak can be set back";
    host.emplace(port);
    // The texts' drawings are queued before the imports are sent.
    const std::string switched = "CHostToArmFrame103009 groupIdx";
    const std::size_t switchedBefore = countOf(service.output(), switched);
    for (const uint8_t id : screens) {
        ASSERT_TRUE(host->send(switchTextOn(id)));
    }
    ASSERT_TRUE(waitFor([&] { return countOf(service.output(), switched) >= switchedBefore + kScreens; },
                        sanitizer::stretched(30s)))
        << service.output();
    HostConnection pictures(port);
    HostConnection backgrounds(port);
    for (std::size_t round = 0; round < 2; ++round) {
        const SImport& picture = kImports[2 * round];
        const SImport& background = kImports[2 * round + 1];
        const std::string pictureFile = "cut-" + std::to_string(2 * round) + ".png";
        const std::string backgroundFile = "cut-" + std::to_string(2 * round + 1) + ".png";
        ASSERT_TRUE(pictures.send(picture.request(importScreen, pictureFile, upload.string())));
        ASSERT_TRUE(backgrounds.send(background.request(importScreen, backgroundFile, upload.string())));
        const std::vector<Bytes> answers = answersWhileTalking({&pictures, &backgrounds}, sanitizer::stretched(300s));
        EXPECT_EQ(statusOf(answers[0]), 12u) << picture.name << "\n" << service.output();
        EXPECT_EQ(statusOf(answers[1]), 12u) << background.name << "\n" << service.output();
        if (round == 0) {
            // The first checks were queued while the texts drew, so they waited for room beside them.
            const std::string output = service.output();
            std::size_t lastText = std::string::npos;
            for (std::size_t n = 0, at = output.find(ended); at != std::string::npos; at = output.find(ended, at + 1)) {
                lastText = ++n == 2 * kScreens ? at : lastText;
            }
            const std::size_t queued = output.find((upload / pictureFile).string() + " is checked on a worker");
            ASSERT_NE(queued, std::string::npos) << "checked: the picture's bitmap fits the budget\n" << output;
            EXPECT_LT(queued, lastText) << "checked while the texts drew";
        }
    }
    ASSERT_TRUE(waitFor([&] { return countOf(service.output(), ended) >= 2 * kScreens; }, sanitizer::stretched(600s)))
        << service.output();
    const uint64_t after = peakmemory::peakResidentBytes(pid);
    std::printf("nine texts and four cut interlaced imports: resident %llu before, peak %llu (%.1f MiB more)\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
                static_cast<double>(after - before) / (1 << 20));
    EXPECT_LT(after - before, kBudgetAndMargin);
    EXPECT_EQ(service.stop(), 0) << service.output();
}

}  // namespace
