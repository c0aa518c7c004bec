// Picture displays through the whole program: a PNG placed in an upload folder is imported by
// command 0x001c/0x11 (its id answered, the picture copied, JPEG thumbnails and their web copies
// made, the list saved, answers 0x0042 and 0x04B9 report it); after a restart with the saved
// display switched on, its picture reaches the chassis' card at power-on. A display rectangle
// beyond the screen's canvas, or larger than one picture may be, is refused by command and left out
// at start-up, and the service stays small.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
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

#include <gtest/gtest.h>

// libjpeg's header needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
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
using netportroad::addArea;
using netportroad::createScreen;
using netportroad::createScreenWithArea;
using netportroad::receiveFrame;
using osdroad::writePng;

const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

// 0x001c/0x11: import `name` from `dir` into screen `id`, its crop of `width` x `height` shown at
// (0, 0) in `shownWidth` x `shownHeight` (1:1 when not given).
Bytes importPicture(uint8_t id, const std::string& name, const std::string& dir, uint16_t width, uint16_t height,
                    uint16_t shownWidth = 0, uint16_t shownHeight = 0)
{
    return osdroad::importPicture(id, name, dir, width, height, shownWidth != 0 ? shownWidth : width,
                                  shownHeight != 0 ? shownHeight : height, 0x0304);
}

// Answer `answerId` for display 0 of screen `id`, header taken off.
Bytes askPictures(HostConnection& host, uint16_t answerId, uint8_t id)
{
    return osdroad::askDisplay(host, answerId, id, 0x0305);
}

bool jpegFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    return in && static_cast<uint8_t>(magic[0]) == 0xFF && static_cast<uint8_t>(magic[1]) == 0xD8;
}

std::size_t imagePacketsToCard(CChassisSimulator& sim, std::size_t from)
{
    std::size_t packets = 0;
    for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, from)) {
        if (f.size() > 54 && f[16] == 0x65 && f[17] == 0x02) {
            ++packets;
        }
    }
    return packets;
}

// Counts the picture packets the card gets from now on, as they arrive: the simulator keeps only
// the latest frames. Ended by setting an empty recorder. The count belongs to the recorder too: a
// recorder call still running after it was replaced never counts into a test's ended scope.
std::shared_ptr<const std::atomic<std::size_t>> countPicturePackets(CChassisSimulator& sim)
{
    auto packets = std::make_shared<std::atomic<std::size_t>>(0);
    sim.peer().setRecorder([packets](const CFpgaLinkPeer::Frame& frame) {
        const Bytes& b = frame.bytes;
        const std::size_t at = CFpgaLinkPeer::kHeaderSize;
        if (b.size() > at + 54 && b[at + 16] == 0x65 && b[at + 17] == 0x02) {
            packets->fetch_add(1);
        }
    });
    return packets;
}

// 0x1030/0x14: every setting of display `osd` of screen `id`: crop of `cropWidth` x `cropHeight`
// from (0, 0), shown at (0, 0) in `width` x `height`, switched on.
Bytes changeAll(uint8_t id, uint8_t osd, uint16_t width, uint16_t height, uint16_t cropWidth = 64,
                uint16_t cropHeight = 32)
{
    return osdroad::changeAll(id, osd, width, height, cropWidth, cropHeight, 0x0306);
}

using peakmemory::kMemoryBound;
using peakmemory::peakResidentBytes;
using peakmemory::resetPeak;

class PictureOsdRoad : public netportroad::DemoChassisRoad {};

TEST_F(PictureOsdRoad, ImportedPictureIsStoredReportedAndShownAfterARestart)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    const uint8_t id = createScreenWithArea(host, service);
    ASSERT_FALSE(HasFailure());

    const fs::path upload = service.rootPath("/system/web/upload");
    writePng(upload / "pic.png", 64, 32);
    ASSERT_TRUE(host.send(importPicture(id, "pic.png", upload.string(), 64, 32)));
    const Bytes accepted = receiveFrame(host);
    ASSERT_EQ(accepted.size(), 36u) << service.output();
    EXPECT_EQ(le(accepted, 20, 2), 0u) << "status";
    EXPECT_EQ(le(accepted, 16, 4), 0u) << "the new display's id";

    const fs::path screenDir = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id));
    const fs::path web =
        service.rootPath("/data/local/masterControl/osdPic/outputGroup" + std::to_string(id) + "/osdID0");
    EXPECT_TRUE(
        waitFor([&] { return filetext::fileHolds(screenDir / "ogOsdPIc.json", R"("fileName":"pic.png")"); }, 30s))
        << service.output();
    EXPECT_TRUE(fs::is_regular_file(screenDir / "osd/pic/id0/src/pic.png"));
    // The thumbnails and the web copies are made after the file names the picture.
    const auto webCopies = [&] {
        std::size_t copies = 0;
        if (fs::is_directory(web)) {
            for (const auto& entry : fs::directory_iterator(web)) {
                copies += jpegFile(entry.path()) ? 1 : 0;
            }
        }
        return copies;
    };
    EXPECT_TRUE(waitFor([&] { return webCopies() == 2; }, 30s)) << "two web copies, JPEG";
    EXPECT_TRUE(jpegFile(screenDir / "osd/pic/id0/thumb/srcOsdThumbnail.png")) << "thumbnails are JPEG";
    EXPECT_TRUE(jpegFile(screenDir / "osd/pic/id0/thumb/tailorOsdThumbnail.png"));

    const Bytes blocks = askPictures(host, 0x0042, id);
    ASSERT_EQ(blocks.size(), 32u + 427) << service.output();
    EXPECT_EQ(blocks[12], 1);
    EXPECT_EQ(std::string(blocks.begin() + 32 + 8, blocks.begin() + 32 + 15), "pic.png");
    EXPECT_EQ(le(blocks, 32 + 45, 2), 64u) << "source width";
    const Bytes records = askPictures(host, 0x04B9, id);
    ASSERT_GE(records.size(), 32u + 105 + 7) << service.output();
    EXPECT_EQ(records[12], 1);
    EXPECT_EQ(le(records, 32 + 6, 4), 7u);
    EXPECT_EQ(service.stop(), 0);

    // The saved display, switched on in its file, goes to the card at power-on.
    ServiceProcess second;
    fs::copy(service.rootPath("/data"), second.rootPath("/data"), fs::copy_options::recursive);
    const fs::path secondFile = fs::path(second.rootPath(kGroups)) / ("og" + std::to_string(id)) / "ogOsdPIc.json";
    std::ifstream in(secondFile);
    nlohmann::json saved = nlohmann::json::parse(in, nullptr, false);
    in.close();
    ASSERT_TRUE(saved.is_object() && saved["osdPic_og"].is_array() && saved["osdPic_og"].size() == 1u);
    saved["osdPic_og"][0]["osdPic_enable"] = 1;
    // Paths of the first run's folder: the load keeps them and the pictures are found by id.
    filetext::writeFile(secondFile, saved.dump());
    const std::size_t before = m_sim.peer().frames().size();
    startReady(second);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(waitFor([&] { return imagePacketsToCard(m_sim, before) >= 32; }, 60s))
        << "one packet a row of the 64 x 32 picture\n"
        << second.output();
    EXPECT_EQ(second.stop(), 0);
}

}  // namespace

namespace {

TEST_F(PictureOsdRoad, DisplayBeyondTheCanvasIsRefusedAndLeftOutAtStart)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    ASSERT_TRUE(host.send(createScreen()));  // a canvas of 1920 x 540
    const Bytes created = receiveFrame(host);
    ASSERT_EQ(created.size(), 36u) << service.output();
    const auto id = static_cast<uint8_t>(le(created, 16, 4));
    ASSERT_TRUE(host.send(addArea(id)));
    const fs::path upload = service.rootPath("/system/web/upload");
    writePng(upload / "pic.png", 64, 32);
    ASSERT_TRUE(host.send(importPicture(id, "pic.png", upload.string(), 64, 32)));
    const Bytes imported = receiveFrame(host);
    ASSERT_EQ(imported.size(), 36u) << service.output();
    ASSERT_EQ(le(imported, 20, 2), 0u) << service.output();
    const fs::path screenFile = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id)) / "ogOsdPIc.json";
    ASSERT_TRUE(waitFor([&] { return filetext::fileHolds(screenFile, R"("fileName":"pic.png")"); }, 30s));

    // The import's operation keeps the screen busy (status 13) for a while after its answer.
    const auto answerWhenIdle = [&](const Bytes& request) {
        Bytes answer;
        waitFor(
            [&] {
                answer = host.send(request) ? receiveFrame(host) : Bytes{};
                return answer.size() != 36u || le(answer, 20, 2) != 13u;
            },
            30s);
        return answer;
    };
    const Bytes refused = answerWhenIdle(changeAll(id, 0, 16000, 16000));
    ASSERT_EQ(refused.size(), 36u) << service.output();
    EXPECT_EQ(le(refused, 20, 2), 12u) << "status: resource exceeded";
    // A new size that fits is drawn and sent (one packet a row); once its picture is at the card,
    // no earlier picture work of the screen is left.
    const std::size_t before = m_sim.peer().frames().size();
    const Bytes accepted = answerWhenIdle(changeAll(id, 0, 64, 16));
    ASSERT_EQ(accepted.size(), 36u) << service.output();
    EXPECT_EQ(le(accepted, 20, 2), 0u);
    EXPECT_TRUE(waitFor([&] { return imagePacketsToCard(m_sim, before) >= 16; }, 60s)) << service.output();
    const uint64_t peak = peakResidentBytes(service.pid());
    std::printf("peak resident after the refused display: %llu bytes\n", static_cast<unsigned long long>(peak));
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, kMemoryBound);
    EXPECT_EQ(service.stop(), 0);

    // A list saved with such a display switched on: the start leaves it out.
    ServiceProcess second;
    fs::copy(service.rootPath("/data"), second.rootPath("/data"), fs::copy_options::recursive);
    const fs::path secondFile = fs::path(second.rootPath(kGroups)) / ("og" + std::to_string(id)) / "ogOsdPIc.json";
    std::ifstream in(secondFile);
    nlohmann::json saved = nlohmann::json::parse(in, nullptr, false);
    in.close();
    ASSERT_TRUE(saved.is_object() && saved["osdPic_og"].is_array() && saved["osdPic_og"].size() == 1u);
    saved["osdPic_og"][0]["osdPic_enable"] = 1;
    saved["osdPic_og"][0]["osdPic_display"]["osdPic_display_width"] = 16000;
    saved["osdPic_og"][0]["osdPic_display"]["osdPic_display_height"] = 16000;
    filetext::writeFile(secondFile, saved.dump());
    startReady(second);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(second.waitForOutput("outside the 1920 x 540 canvas", 30s)) << second.output();
    const uint64_t secondPeak = peakResidentBytes(second.pid());
    std::printf("peak resident after the start: %llu bytes\n", static_cast<unsigned long long>(secondPeak));
    EXPECT_GT(secondPeak, 0u);
    EXPECT_LT(secondPeak, kMemoryBound);
    EXPECT_EQ(second.stop(), 0);
}

}  // namespace

namespace {

// 0x1073/0x00: the canvas of screen `id`; it answers nothing, and a canvas larger than one picture
// (16,777,216 pixels, sides at most 16384) is refused.
Bytes setCanvas(uint8_t id, uint32_t width, uint32_t height)
{
    return osdroad::setCanvas(id, width, height, 0x0307);
}

// A display's picture is one bitmap of at most 64 MiB, and so is a canvas: a 16000 x 16000 canvas
// is refused, and so is a 16000 x 16000 display; 4096 x 4096, the most there is, is sent to the
// card a piece at a time, and costs the service less than the bound of one picture.
TEST_F(PictureOsdRoad, DisplayLargerThanOnePictureIsRefusedAndTheLargestIsSentWithinTheBound)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    const uint8_t id = createScreenWithArea(host, service);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(host.send(setCanvas(id, 16000, 16000)));  // refused
    ASSERT_TRUE(host.send(setCanvas(id, 4096, 4096)));    // the largest canvas
    const fs::path upload = service.rootPath("/system/web/upload");
    writePng(upload / "pic.png", 64, 32);

    ASSERT_TRUE(host.send(importPicture(id, "pic.png", upload.string(), 64, 32, 16000, 16000)));
    const Bytes refused = receiveFrame(host);
    ASSERT_EQ(refused.size(), 36u) << service.output();
    EXPECT_EQ(le(refused, 20, 2), 12u) << "status: resource exceeded";

    ASSERT_TRUE(host.send(importPicture(id, "pic.png", upload.string(), 64, 32)));
    const Bytes imported = receiveFrame(host);
    ASSERT_EQ(imported.size(), 36u) << service.output();
    ASSERT_EQ(le(imported, 20, 2), 0u) << service.output();
    const fs::path screenFile = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id)) / "ogOsdPIc.json";
    ASSERT_TRUE(waitFor([&] { return filetext::fileHolds(screenFile, R"("fileName":"pic.png")"); }, 30s));

    // Counted as they arrive: the simulator keeps only the latest frames.
    const auto packets = countPicturePackets(m_sim);
    const uint64_t before = resetPeak(service.pid());
    ASSERT_GT(before, 0u) << "the peak can be set back";
    Bytes answer;
    waitFor(
        [&] {
            answer = host.send(changeAll(id, 0, 4096, 4096)) ? receiveFrame(host) : Bytes{};
            return answer.size() != 36u || le(answer, 20, 2) != 13u;  // 13: the import still runs
        },
        30s);
    ASSERT_EQ(answer.size(), 36u) << service.output();
    EXPECT_EQ(le(answer, 20, 2), 0u);
    // 4096 rows of 12 packets (342 pixels each, the last 334).
    EXPECT_TRUE(waitFor([&] { return packets->load() >= 4096u * 12; }, sanitizer::stretched(120s))) << packets->load();
    const uint64_t after = peakResidentBytes(service.pid());
    m_sim.peer().setRecorder({});
    std::printf("resident at the 4096 x 4096 display: %llu bytes, peak after: %llu bytes (%.1f MiB more)\n",
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
                static_cast<double>(after - before) / (1 << 20));
    // The shown pixels are looked up in the small picture as the packets are made: no 4096 x 4096
    // copy of it is drawn, and what the display costs stays within the bound of one picture.
    EXPECT_LT(after - before, kMemoryBound);
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace

namespace {

using photojpeg::writeJpeg;

// A JPEG in several scans is decoded through all its coefficients beside its bitmap. A picture
// whose decoding would pass the bound of one picture (64 MiB) could never be shown: its import is
// refused (12) and makes no display, as it would otherwise be answered 0 and fail later. One that
// fits is imported, and then shown, each within the bound, counted from a peak set back before
// each: a picture is decoded a row at a time as its packets are made, its file read as it
// decodes, so that even the largest, shown whole at its own size, holds neither its bitmap nor
// its file, and no copy of the shown size is drawn.
TEST_F(PictureOsdRoad, JpegIsImportedAndShownWithinTheBoundOrRefusedAtImport)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    std::optional<HostConnection> host;
    host.emplace(port);
    const uint8_t id = createScreenWithArea(*host, service);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(host->send(setCanvas(id, 4096, 4096)));  // room for the largest display
    const fs::path upload = service.rootPath("/system/web/upload");
    const pid_t pid = service.pid();

    struct Case {
        const char* name;
        int side;
        bool progressive;
        bool halfColour;
        uint16_t status;
        bool ownSize;  // shown whole at its own size, else its crop of 64 x 32 at 960 x 540
    };
    const Case cases[] = {
        // 4096 x 4096 x 4 bytes of bitmap = 64 MiB, and beside it 512 x 512 + 2 x 256 x 256 blocks of
        // 128 bytes = 48 MiB of coefficients.
        {"progressive 4096 x 4096, 4:2:0", 4096, true, true, 12, false},
        // 3 x 512 x 512 blocks = 96 MiB of coefficients alone.
        {"progressive 4096 x 4096, 4:4:4", 4096, true, false, 12, false},
        // 16 MiB of bitmap and 12 MiB of coefficients.
        {"progressive 2048 x 2048, 4:2:0", 2048, true, true, 0, true},
        // One scan: a bitmap of 64 MiB at the most, decoded a row of blocks at a time.
        {"sequential 4096 x 4096, 4:2:0", 4096, false, true, 0, true},
        {"sequential 2048 x 2048, 4:2:0", 2048, false, true, 0, false},
    };
    uint32_t displays = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::to_string(c.side) + (c.progressive ? "-progressive" : "-sequential") +
                                 (c.halfColour ? "-420" : "-444") + ".jpg";
        writeJpeg(upload / file, c.side, c.side, c.progressive, c.halfColour);
        ASSERT_FALSE(HasFailure());
        const uint64_t before = resetPeak(pid);
        ASSERT_GT(before, 0u) << "the peak can be set back";
        // Answered 13 while the display before it is still being sent.
        Bytes answer;
        waitFor(
            [&] {
                host.emplace(port);
                answer = host->send(importPicture(id, file, upload.string(), static_cast<uint16_t>(c.side),
                                                  static_cast<uint16_t>(c.side), 960, 540))
                             ? receiveFrame(*host)
                             : Bytes{};
                return answer.size() != 36u || le(answer, 20, 2) != 13u;
            },
            sanitizer::stretched(60s));
        ASSERT_EQ(answer.size(), 36u) << service.output();
        ASSERT_EQ(le(answer, 20, 2), c.status) << service.output();
        if (c.status != 0) {
            continue;
        }
        const auto osd = static_cast<uint8_t>(le(answer, 16, 4));
        EXPECT_EQ(osd, displays++) << "the refused imports made no display";
        const fs::path screenFile = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id)) / "ogOsdPIc.json";
        ASSERT_TRUE(waitFor([&] { return filetext::fileHolds(screenFile, "\"fileName\":\"" + file + "\""); },
                            sanitizer::stretched(60s)))
            << service.output();
        // Switched on once the import is done (13 while it runs): its crop of 64 x 32 at 960 x 540,
        // of which only the part is decoded, or the whole picture at its own size.
        const auto side = static_cast<uint16_t>(c.ownSize ? c.side : 0);
        const Bytes change = c.ownSize ? changeAll(id, osd, side, side, side, side) : changeAll(id, osd, 960, 540);
        const auto packets = countPicturePackets(m_sim);
        Bytes shown;
        uint64_t imported = 0;
        uint64_t displayFrom = 0;
        waitFor(
            [&] {
                // The import's work (decoding, thumbnails) is done once its display is saved.
                imported = imported != 0 ? imported : peakResidentBytes(pid);
                displayFrom = resetPeak(pid);
                host.emplace(port);
                shown = host->send(change) ? receiveFrame(*host) : Bytes{};
                return shown.size() != 36u || le(shown, 20, 2) != 13u;
            },
            sanitizer::stretched(60s));
        ASSERT_EQ(shown.size(), 36u) << service.output();
        EXPECT_EQ(le(shown, 20, 2), 0u);
        // 540 rows of 3 packets, or a row's pixels in packets of 342 at most: 6 for 2048, 12 for 4096.
        const std::size_t expected = c.ownSize ? std::size_t(c.side) * ((c.side + 341) / 342) : 540u * 3;
        EXPECT_TRUE(waitFor([&] { return packets->load() >= expected; }, sanitizer::stretched(120s)))
            << packets->load();
        m_sim.peer().setRecorder({});
        const uint64_t after = peakResidentBytes(pid);
        // The kernel counts a process's pages per thread and adds them up late: an import that costs
        // next to nothing (its check reads a row at a time) can read a little below its start.
        const uint64_t importCost = imported > before ? imported - before : 0;
        std::printf("%s: import %.1f MiB more than the %llu bytes before it, display%s %.1f MiB more\n", c.name,
                    static_cast<double>(importCost) / (1 << 20), static_cast<unsigned long long>(before),
                    c.ownSize ? " at its own size" : "", static_cast<double>(after - displayFrom) / (1 << 20));
        EXPECT_LT(importCost, kMemoryBound);
        EXPECT_LT(after - displayFrom, kMemoryBound);
    }
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace

namespace {

// 0x001c/0x10: `path` imported as screen `id`'s background, stretched.
Bytes importBackground(uint8_t id, const std::string& path)
{
    return osdroad::importBackground(id, "Bad", path, 0x0308);
}

uint32_t crc32Of(const Bytes& bytes, std::size_t from, std::size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < from + count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The 33 bytes a PNG starts with: its signature and an IHDR of `width` x `height`, 8-bit RGBA, and
// nothing after it.
Bytes pngHeaderOnly(uint32_t width, uint32_t height)
{
    Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const uint32_t side : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            b.push_back(static_cast<uint8_t>(side >> shift));
        }
    }
    b.insert(b.end(), {8, 6, 0, 0, 0});
    const uint32_t crc = crc32Of(b, 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<uint8_t>(crc >> shift));
    }
    return b;
}

Bytes fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A picture that cannot be decoded whole is refused with status 12 by every picture import, before
// anything is kept: a PNG header with no picture behind it, a PNG cut short, a JPEG cut short
// (libjpeg would make its missing rows up). The screen lists no display and no background after
// them, and a whole picture is still taken.
TEST_F(PictureOsdRoad, PictureThatCannotBeDecodedWholeIsRefusedAtEveryImport)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    const fs::path upload = service.rootPath("/system/web/upload");
    fs::create_directories(upload);
    writeBytes(upload / "header-65535.png", pngHeaderOnly(65535, 65535));
    writeBytes(upload / "header-4096.png", pngHeaderOnly(4096, 4096));
    writePng(upload / "whole.png", 512, 512);
    const Bytes png = fileBytes(upload / "whole.png");
    ASSERT_GT(png.size(), 1000u);
    writeBytes(upload / "cut.png", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)));
    writeJpeg(upload / "whole.jpg", 1024, 1024, false, true);
    const Bytes jpeg = fileBytes(upload / "whole.jpg");
    ASSERT_GT(jpeg.size(), 10000u);
    writeBytes(upload / "cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)));
    ASSERT_FALSE(HasFailure());

    HostConnection host(port);
    const uint8_t id = createScreenWithArea(host, service);
    ASSERT_FALSE(HasFailure());
    struct SImport {
        const char* name;
        std::function<Bytes(const std::string&)> request;
    };
    const SImport imports[] = {
        {"picture display", [&](const std::string& file) { return importPicture(id, file, upload.string(), 64, 32); }},
        {"background", [&](const std::string& file) { return importBackground(id, (upload / file).string()); }},
    };
    for (const SImport& import : imports) {
        for (const char* file : {"header-65535.png", "header-4096.png", "cut.png", "cut.jpg"}) {
            SCOPED_TRACE(std::string(import.name) + ": " + file);
            ASSERT_TRUE(host.send(import.request(file)));
            const Bytes answer = receiveFrame(host);
            ASSERT_EQ(answer.size(), 36u) << service.output();
            EXPECT_EQ(le(answer, 20, 2), 12u) << "status: refused";
        }
    }
    // Nothing was kept: no display, no background.
    const Bytes displays = askPictures(host, 0x04B9, id);
    ASSERT_GE(displays.size(), 32u) << service.output();
    EXPECT_EQ(displays[12], 0u) << "no display listed";
    const Bytes backgrounds = askPictures(host, 0x06B9, id);
    ASSERT_GE(backgrounds.size(), 32u) << service.output();
    EXPECT_EQ(backgrounds[12], 0u) << "no background listed";

    // The whole pictures are taken by both.
    for (const SImport& import : imports) {
        SCOPED_TRACE(import.name);
        Bytes answer;
        // Answered 13 while the import before it still runs.
        waitFor(
            [&] {
                answer = host.send(import.request("whole.jpg")) ? receiveFrame(host) : Bytes{};
                return answer.size() != 36u || le(answer, 20, 2) != 13u;
            },
            sanitizer::stretched(60s));
        ASSERT_EQ(answer.size(), 36u) << service.output();
        EXPECT_EQ(le(answer, 20, 2), 0u) << service.output();
    }
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
