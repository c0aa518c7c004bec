// The check of an imported picture through the whole program: it decodes the file on a worker,
// after the cheap refusals, so that every other host is answered while it runs and a second import
// is refused as busy at once.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PhotoJpeg.h"
#include "support/PushFrames.h"
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    Bytes p(16, 0);
    p[0] = id;
    put(p, 12, static_cast<uint32_t>(file.size()), 4);
    p.insert(p.end(), file.begin(), file.end());
    const std::size_t dirAt = p.size();
    p.resize(dirAt + 4, 0);
    put(p, dirAt, static_cast<uint32_t>(dir.size()), 4);
    p.insert(p.end(), dir.begin(), dir.end());
    Bytes settings(36, 0);
    put(settings, 5, 64, 2);
    put(settings, 7, 32, 2);
    put(settings, 19, 64, 2);
    put(settings, 21, 32, 2);
    p.insert(p.end(), settings.begin(), settings.end());
    Bytes frame = hostFrame(0x001c, 0x11, 0x0502, p, kAnswerWanted);
    frame[10] = 1;
    return frame;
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
    const std::string name = "Back";
    const std::string path = dir + "/" + file;
    Bytes p(16, 0);
    p[0] = id;
    put(p, 12, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    const std::size_t pathAt = p.size();
    p.resize(pathAt + 4, 0);
    put(p, pathAt, static_cast<uint32_t>(path.size()), 4);
    p.insert(p.end(), path.begin(), path.end());
    Bytes frame = hostFrame(0x001c, 0x10, 0x0504, p, kAnswerWanted);
    frame[10] = 1;
    return frame;
}

struct SImport {
    const char* name;
    Bytes (*request)(uint8_t, const std::string&, const std::string&);
};
const SImport kImports[] = {
    {"0x001c/0x05 picture display", import05},
    {"0x001c/0x04 background", import04},
    {"0x001c/0x11 picture display", import11},
    {"0x001c/0x10 background", import10},
};

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A host's time to get the answer to `request`; the answer goes to `answer`.
std::chrono::milliseconds timedAnswer(HostConnection& host, const Bytes& request, Bytes& answer)
{
    const Clock::time_point sent = Clock::now();
    answer = host.send(request) ? receiveFrame(host) : Bytes{};
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
}

// One 36-byte answer, however long the service takes to send it (a check waits its turn in the
// drawing budget); fewer bytes when none came by `bound`.
Bytes answerWithin(HostConnection& host, std::chrono::milliseconds bound)
{
    const Clock::time_point end = Clock::now() + bound;
    Bytes answer;
    while (answer.size() < 36u && Clock::now() < end) {
        const Bytes more = host.receive(36 - answer.size(), 1s);
        answer.insert(answer.end(), more.begin(), more.end());
    }
    return answer;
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
    HostConnection importer(port);
    HostConnection other(port);
    const uint8_t id = netportroad::createScreenWithArea(importer, service);
    ASSERT_FALSE(HasFailure());
    const fs::path upload = service.rootPath("/system/web/upload");
    photojpeg::writeJpeg(upload / "photo.jpg", 2560, 2560, true, false);
    // Not a picture: refused (12) at its header once the import is free, busy (13) while one runs.
    writeBytes(upload / "junk.png", Bytes(64, 'x'));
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

        ASSERT_TRUE(importer.send(import.request(id, file, upload.string())));
        ASSERT_TRUE(service.waitForOutput("picture " + (upload / file).string() + " is checked on a worker",
                                          sanitizer::stretched(10s)))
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
        const Bytes answer = answerWithin(importer, sanitizer::stretched(60s));
        ASSERT_EQ(statusOf(answer), 0u) << service.output();
        std::printf("%s: query %lld ms, second import %lld ms, check answered after %lld ms\n", import.name,
                    static_cast<long long>(queried.count()), static_cast<long long>(refused.count()),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - checking).count()));
    }
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
