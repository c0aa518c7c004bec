// The whole program at the edges of its saves: a screen made in the first seconds after a start,
// long before the device parameters are ready, survives a stop by SIGTERM and a restart; a screen
// file that cannot be written (a folder in its place, a full file system, a folder that cannot be
// made for want of inodes or on a read-only file system) fails quietly for as long as it lasts and
// is written within a second or two once it can be written again.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ScreenQueries.h"
#include "support/ServiceProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using lebytes::le;
using lebytes::put;
using netportroad::receiveFrame;
using pushframes::hostFrame;
using screenqueries::ask;
using screenqueries::namesOf;
using screenqueries::rename07;
using screenqueries::screenCommand;

const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint16_t kCardSlot = 4096;
constexpr uint8_t kCardType = 0x11;
constexpr uint16_t kStatusCardBusy = 13;

// 0x100c/0x08: a screen of 1920 x 1080 named `name`.
Bytes create08(const std::string& name)
{
    Bytes p(32, 0);
    put(p, 6, 6000, 2);
    put(p, 8, 1920, 4);
    put(p, 12, 1080, 4);
    put(p, 28, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    return p;
}

// 0x1027/0x01 (layers added): one layer of 132 bytes on screen `screen`, showing port 0 of the
// demo's input card, `width` wide.
Bytes oneLayer(uint8_t screen, uint32_t width)
{
    Bytes p(24, 0);
    p[0] = screen;
    put(p, 8, 132, 4);
    put(p, 20, 1, 4);
    Bytes item(132, 0);
    put(item, 44, kCardSlot, 2);
    item[46] = kCardType;
    put(item, 80, width, 4);
    put(item, 84, width / 2, 4);
    p.insert(p.end(), item.begin(), item.end());
    return hostFrame(0x1027, 0x01, 0x0103, p, kAnswerWanted);
}

// The lines of `text` at error level that speak of a parameter file.
std::vector<std::string> fileErrorLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find("[error]") == std::string::npos) {
            continue;
        }
        for (const char* about : {"ogParam.json", "CParamFile", "CDualBackupParamStore", "CSaveProcessorParamThread",
                                  "tarvik test load open error"}) {
            if (line.find(about) != std::string::npos) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

class SaveEdgesE2E : public ::testing::Test {
protected:
    SaveEdgesE2E() : m_link("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())) {}

    static uint16_t startAndLoad(ServiceProcess& service)
    {
        EXPECT_TRUE(service.start());
        const uint16_t port = service.waitListening();
        EXPECT_NE(port, 0) << service.output();
        EXPECT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();
        return port;
    }

    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link;
};

// Hosts are served from the first second, the parameters are ready some twenty seconds later: a
// screen made, given a layer and renamed as soon as the port answers, then a SIGTERM, comes back
// after a restart as the host left it (or its creation was refused as busy, and it is not there).
TEST_F(SaveEdgesE2E, AScreenMadeInTheFirstSecondsSurvivesASigtermAndARestart)
{
    ASSERT_TRUE(m_sim.valid());
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(host.send(screenCommand(0x08, 0x0101, create08("Early"))));
    const Bytes created = receiveFrame(host);
    ASSERT_EQ(created.size(), 36u) << service.output();
    const unsigned status = le(created, 20, 2);
    ASSERT_TRUE(status == 0 || status == kStatusCardBusy) << status;
    const auto id = static_cast<uint8_t>(le(created, 16, 4));
    if (status == 0) {
        ASSERT_TRUE(host.send(oneLayer(id, 1234)));
        ASSERT_TRUE(host.send(screenCommand(0x07, 0x0102, rename07(id, "Early named"))));
    }
    // Answered after the commands on the same connection: they have been handled.
    ASSERT_FALSE(ask(host, 0x004A, 0x0104).empty()) << service.output();
    ASSERT_EQ(service.output().find("SetDeviceParamReady, bReady=1"), std::string::npos)
        << "the stop must come before the parameters are ready";
    EXPECT_EQ(service.stop(sanitizer::stretched(std::chrono::milliseconds(20s)), SIGTERM), 0) << service.output();

    ServiceProcess restarted;
    fs::copy(service.rootPath("/data"), restarted.rootPath("/data"), fs::copy_options::recursive);
    HostConnection again(startAndLoad(restarted));
    const Bytes list = ask(again, 0x004A, 0x0201);
    ASSERT_GE(list.size(), 32u) << restarted.output();
    const Bytes ids(list.begin() + 32, list.end());
    if (status == kStatusCardBusy) {
        EXPECT_TRUE(ids.empty());
    } else {
        EXPECT_EQ(ids, Bytes{id});
        EXPECT_EQ(namesOf(ask(again, 0x01B9, 0x0202, {id})), std::vector<std::string>{"Early named"});
        // The layer answer lists only layers of a screen on output ports; the restarted program
        // loads the layer from its file.
        const fs::path layers = fs::path(restarted.rootPath(kGroups)) / ("og" + std::to_string(id)) / "oglayer.json";
        EXPECT_NE(filetext::readFile(layers).find(R"("width":1234)"), std::string::npos) << filetext::readFile(layers);
    }
    EXPECT_EQ(restarted.stop(), 0);
    if (HasFailure()) {
        ADD_FAILURE() << service.output();
    }
}

// A way of keeping a screen's file from being written for a while, and of ending it; `seen` is
// where the test finds a path of the service's.
struct SBlockade {
    std::function<fs::path(const fs::path&)> seen;
    std::function<void(const fs::path& file)> block;
    std::function<void(const fs::path& file)> release;
};

// A screen's file kept from being written for 80 s while the host renames the screen: a few error
// lines in all (its start and one a minute), and once the blockade ends the file is written at the
// next probe of its path, with no host command to wake it.
void blockedForAWhile(ServiceProcess& service, uint16_t port, const SBlockade& blockade)
{
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(host.send(screenCommand(0x08, 0x0301, create08("First"))));
    const Bytes created = receiveFrame(host);
    ASSERT_EQ(created.size(), 36u) << service.output();
    ASSERT_EQ(le(created, 20, 2), 0u);
    const auto id = static_cast<uint8_t>(le(created, 16, 4));
    const fs::path file = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id)) / "ogParam.json";
    ASSERT_TRUE(filetext::fileHolds(blockade.seen(file), "First")) << service.output();

    blockade.block(file);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    const std::size_t mark = service.output().size();
    const auto began = std::chrono::steady_clock::now();
    int renames = 0;
    int queries = 0;
    // A rename every 4 s for the first 10 s, then a query every 4 s (the connection, which is
    // closed after 10 s of silence, stays): some 70 s without a change, so that a write left to
    // the doubling back-off would next be tried about a minute after the blockade ends, and only
    // a probe of the path writes it soon.
    while (std::chrono::steady_clock::now() - began < 80s) {
        if (std::chrono::steady_clock::now() - began < 10s) {
            ASSERT_TRUE(host.send(screenCommand(0x07, static_cast<uint16_t>(0x0310 + renames),
                                                rename07(id, "Blocked " + std::to_string(renames)))))
                << service.output().substr(mark);
            ++renames;
        } else {
            ASSERT_FALSE(ask(host, 0x004A, static_cast<uint16_t>(0x0340 + queries++)).empty())
                << service.output().substr(mark);
        }
        std::this_thread::sleep_for(4s);
    }
    ASSERT_FALSE(ask(host, 0x004A, 0x0380).empty()) << service.output();
    const std::string during = service.output().substr(mark);
    const std::vector<std::string> errors = fileErrorLines(during);
    EXPECT_GE(errors.size(), 1u) << "the failure is said";
    EXPECT_LE(errors.size(), 3u) << ::testing::PrintToString(errors);
    const std::string last = "Blocked " + std::to_string(renames - 1);
    // What the file holds; nothing while a folder stands in its place.
    const auto held = [&] {
        return fs::is_regular_file(blockade.seen(file)) ? filetext::readFile(blockade.seen(file)) : "";
    };
    EXPECT_EQ(held().find(last), std::string::npos) << "written while blocked";

    blockade.release(file);
    const auto freed = std::chrono::steady_clock::now();
    bool written = false;
    while (!written && std::chrono::steady_clock::now() - freed < sanitizer::stretched(std::chrono::seconds(10))) {
        written = held().find(last) != std::string::npos;
        if (!written) {
            std::this_thread::sleep_for(20ms);
        }
    }
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - freed).count();
    EXPECT_TRUE(written) << service.output().substr(mark);
    std::cout << "[ measured ] " << errors.size() << " error lines in 80 s, written " << tookMs
              << " ms after the blockade ended\n";
    ::testing::Test::RecordProperty("writtenAfterReleaseMs", static_cast<int>(tookMs));
    // One info line ends the failure.
    EXPECT_TRUE(service.waitForOutput(file.string() + " saved again"));
    EXPECT_EQ(service.stop(), 0);
    if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << service.output().substr(mark);
    }
}

// A folder in place of the file: it cannot be written until the folder goes.
TEST_F(SaveEdgesE2E, AFileThatCannotBeWrittenFailsQuietlyAndIsWrittenSoonOnceItCanBe)
{
    ASSERT_TRUE(m_sim.valid());
    ServiceProcess service;
    const uint16_t port = startAndLoad(service);
    blockedForAWhile(service, port,
                     {[](const fs::path& path) { return path; },
                      [](const fs::path& file) {
                          fs::remove(file);
                          fs::create_directories(file / "in-the-way");
                      },
                      [](const fs::path& file) { fs::remove_all(file); }});
}

// Runs `step` on a thread of its own inside the mount namespace of process `pid`; false when it
// cannot enter it.
bool inMountNamespaceOf(pid_t pid, const std::function<void()>& step)
{
    bool entered = false;
    std::thread([&] {
        const int ns = ::open(("/proc/" + std::to_string(pid) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
        // A thread that shares its file-system information with others cannot change its mounts.
        entered = ns >= 0 && ::unshare(CLONE_FS) == 0 && ::setns(ns, CLONE_NEWNS) == 0;
        if (ns >= 0) {
            ::close(ns);
        }
        if (entered) {
            step();
        }
    }).join();
    return entered;
}

// Removes a folder the service may be writing into at that moment: a file it makes between the
// listing and the removal of the folder leaves it "not empty", and the removal is tried again.
void removeFolderInUse(const fs::path& folder)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::error_code error;
        fs::remove_all(folder, error);
        if (!error && !fs::exists(folder)) {
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << folder << " could not be removed";
}

// Fills `folder` with empty files until its file system has no inode left; they are `fillers`.
void useUpInodes(const fs::path& folder, std::vector<fs::path>& fillers)
{
    int error = 0;
    while (error == 0) {
        const fs::path filler = folder / ("filler" + std::to_string(fillers.size()));
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = errno;
        } else {
            ::close(fd);
            fillers.push_back(filler);
        }
    }
    ASSERT_EQ(error, ENOSPC) << std::strerror(error);
}

// How the screens' folder, on a small file system of the service's own, keeps a screen's file from
// being written.
enum class ESmallFolderBlock {
    Full,              // no room for the file's bytes
    NoInodeForFolder,  // the screen's folder is gone and no inode is left to make it again
    ReadOnlyParent,    // the screen's folder is gone and the screens' folder is read-only
};
struct SSmallFolderCase {
    const char* name;
    ESmallFolderBlock block;
};

class SaveEdgesSmallFolder : public SaveEdgesE2E, public ::testing::WithParamInterface<SSmallFolderCase> {};

// The screens' folder on a small file system of the service's own (a mount namespace of its own,
// made before it starts): a write that fails there for want of room, or for a folder it cannot
// make, is probed each second and written within a second of the room or the rights coming back.
TEST_P(SaveEdgesSmallFolder, FailsQuietlyAndIsWrittenWithinASecondOfItComingBack)
{
    ASSERT_TRUE(m_sim.valid());
    ServiceProcess service;
    const std::string folder = service.rootPath(kGroups);
    std::string failure;
    // unshare() moves only the calling thread: the service it starts inherits the namespace, the
    // test's own threads keep the machine's mounts, and the small file system goes with the service.
    std::thread([&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            failure = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = std::string("mounts not made private: ") + std::strerror(errno);
            return;
        }
        fs::create_directories(folder);
        if (::mount("vora-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,nr_inodes=400") != 0) {
            failure = std::string("no small file system: ") + std::strerror(errno);
            return;
        }
        if (!service.start()) {
            failure = "the service did not start";
        }
    }).join();
    if (!failure.empty()) {
        GTEST_SKIP() << failure;
    }
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();
    // The service's files as its mount namespace shows them.
    const auto seen = [pid = service.pid()](const fs::path& path) {
        return fs::path("/proc/" + std::to_string(pid) + "/root") / path.relative_path();
    };
    const auto remount = [&](unsigned long readOnly) {
        int error = 0;
        ASSERT_TRUE(inMountNamespaceOf(service.pid(), [&] {
            if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV | readOnly, nullptr) != 0) {
                error = errno;
            }
        })) << std::strerror(errno);
        ASSERT_EQ(error, 0) << std::strerror(error);
    };
    std::vector<fs::path> fillers;
    SBlockade blockade{seen, nullptr, [&](const fs::path&) {
                           for (const fs::path& filler : fillers) {
                               ASSERT_TRUE(fs::remove(filler));
                           }
                       }};
    switch (GetParam().block) {
        case ESmallFolderBlock::Full:
            blockade.block = [&](const fs::path&) {
                const fs::path filler = seen(fs::path(folder) / "filler");
                fillers.push_back(filler);
                const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0) << std::strerror(errno);
                const std::string block(4096, 'x');
                int error = 0;
                while (error == 0) {
                    if (::write(fd, block.data(), block.size()) < 0) {
                        error = errno;
                    }
                }
                ::close(fd);
                ASSERT_EQ(error, ENOSPC) << std::strerror(error);
            };
            break;
        case ESmallFolderBlock::NoInodeForFolder:
            blockade.block = [&](const fs::path& file) {
                removeFolderInUse(seen(file.parent_path()));
                useUpInodes(seen(folder), fillers);
            };
            break;
        case ESmallFolderBlock::ReadOnlyParent:
            blockade.block = [&](const fs::path& file) {
                removeFolderInUse(seen(file.parent_path()));
                remount(MS_RDONLY);
            };
            blockade.release = [&](const fs::path&) { remount(0); };
            break;
    }
    blockedForAWhile(service, port, blockade);
}

INSTANTIATE_TEST_SUITE_P(
    Blockades, SaveEdgesSmallFolder,
    ::testing::Values(SSmallFolderCase{"FullFolder", ESmallFolderBlock::Full},
                      SSmallFolderCase{"FolderCannotBeMadeOutOfInodes", ESmallFolderBlock::NoInodeForFolder},
                      SSmallFolderCase{"FolderCannotBeMadeReadOnlyParent", ESmallFolderBlock::ReadOnlyParent}),
    [](const ::testing::TestParamInfo<SSmallFolderCase>& info) { return std::string(info.param.name); });

}  // namespace
