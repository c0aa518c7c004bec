// Whole-program start-up and shutdown of VoraService.
#include "support/FileText.h"
#include "support/ServiceProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using filetext::readFile;
}  // namespace

TEST(Startup, ListensWritesLogsAndExitsCleanlyOnSigint)
{
    // The test picks the port itself, so it can check that the service binds exactly the one it
    // was given.
    const uint16_t port = ServiceProcess::freePort();
    ServiceProcess service(ServiceProcess::Options{{}, port, true});
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.waitListening(), port) << service.output();
    HostConnection host(port);
    EXPECT_TRUE(host.connected());

    EXPECT_EQ(service.stop(), 0) << service.output();
    // Read after the stop, so that the lines written during shutdown are in it.
    const std::string console = service.output();
    EXPECT_NE(console.find("Caught an interrupt signal"), std::string::npos);
    EXPECT_NE(console.find("libevent loop exit:"), std::string::npos);
    EXPECT_NE(console.find("VoraService exited!!!"), std::string::npos);

    const std::string logs = service.rootPath("/data/local/videoProcessor/logs");
    // The build stamp goes through the system log calls: every named file and rotating.log.
    for (const char* file : {"/syslog.txt", "/applog.txt", "/devlog.txt", "/rotating.log"}) {
        EXPECT_NE(readFile(logs + file).find("rk-ver: build time"), std::string::npos) << file;
    }
    EXPECT_TRUE(std::filesystem::exists(logs + "/pushlog.log"));
    EXPECT_NE(readFile(logs + "/rotating.log").find("VoraService exited!!!"), std::string::npos);
}

TEST(Startup, BusyPortMovesToTheNextOne)
{
    // Hold a listener on a port and on its neighbour check that the service binds above both.
    const uint16_t port = ServiceProcess::freePort();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_ANY);
    sin.sin_port = htons(port);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)), 0);
    ASSERT_EQ(listen(fd, 1), 0);

    ServiceProcess service(ServiceProcess::Options{{}, port, true});
    ASSERT_TRUE(service.start());
    const uint16_t bound = service.waitListening();
    // A higher port is enough: the direct neighbour may be in use by another program on the
    // machine, and then the service ends up further on.
    EXPECT_GT(bound, port) << service.output();
    HostConnection host(bound);
    EXPECT_TRUE(host.connected());
    EXPECT_EQ(service.stop(), 0);
    // Kept open until the service has stopped, so the port stays busy for the whole run.
    close(fd);
}

TEST(Startup, HeldLockParksTheProcessWithoutOpeningThePort)
{
    const uint16_t port = ServiceProcess::freePort();
    ServiceProcess service(ServiceProcess::Options{{}, port, true});
    const std::string lockPath = service.rootPath("/tmp/my_program.lock");
    std::filesystem::create_directories(service.rootPath("/tmp"));
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    // flock ties the lock to this open file, so the service, which opens the file itself, meets a
    // conflict. The descriptor must stay open until the service is gone, as closing it releases
    // the lock. LOCK_NB makes the test fail instead of hang if the lock is already taken.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.waitForOutput("running selfcheck,wait....")) << service.output();
    const std::string console = service.output();
    EXPECT_NE(console.find("lock file have lock,can not use"), std::string::npos);
    EXPECT_EQ(console.find("host listener"), std::string::npos);
    HostConnection host(port);
    EXPECT_FALSE(host.connected());
    // The parked process is killed rather than stopped, and no exit status is checked.
    service.kill();
    close(fd);
}

TEST(Startup, UnopenableLockFileIsLoggedAndStartUpGoesOn)
{
    ServiceProcess service;
    // Opening a directory for writing fails even for root, whom missing permission bits would not
    // hold back, so the test works under either kind of user.
    std::filesystem::create_directories(service.rootPath("/tmp/my_program.lock"));  // a directory
    ASSERT_TRUE(service.start());
    EXPECT_NE(service.waitListening(), 0) << service.output();
    EXPECT_NE(service.output().find("can not open lock file:" + service.rootPath("/tmp/my_program.lock")),
              std::string::npos);
    EXPECT_EQ(service.stop(), 0);
}

TEST(Startup, TwoInstancesInTurnBothPassTheLockCheckOfOneLockFile)
{
    // The lock is only tested, never held: a second instance that checks the very same lock file
    // passes too. The second root's tmp/ is the first root's, so both use one lock file.
    ServiceProcess first;
    // With the last option false the root starts without a tmp folder. The link below needs that,
    // because creating a symlink throws when the path exists.
    ServiceProcess second(ServiceProcess::Options{{}, std::nullopt, false});
    std::filesystem::create_directory_symlink(first.rootPath("/tmp"), second.rootPath("/tmp"));
    ASSERT_TRUE(first.start());
    // The first instance must be listening before the second starts, so its own lock check is over
    // and its lock file is there. It keeps running while the second one checks.
    ASSERT_NE(first.waitListening(), 0) << first.output();
    ASSERT_TRUE(std::filesystem::exists(first.rootPath("/tmp/my_program.lock")));
    // Compares the files themselves, not their paths, which differ: this proves that the link
    // leads both instances to one lock file.
    ASSERT_TRUE(
        std::filesystem::equivalent(first.rootPath("/tmp/my_program.lock"), second.rootPath("/tmp/my_program.lock")));

    ASSERT_TRUE(second.start());
    EXPECT_NE(second.waitListening(), 0) << second.output();
    EXPECT_EQ(second.output().find("lock file have lock,can not use"), std::string::npos);
    EXPECT_EQ(second.stop(), 0);
    EXPECT_EQ(first.stop(), 0);
}

TEST(Startup, AFreshRootGetsItsTmpFolderAndTheLockCheckRuns)
{
    ServiceProcess service(ServiceProcess::Options{{}, std::nullopt, false});
    ASSERT_FALSE(std::filesystem::exists(service.rootPath("/tmp")));
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    EXPECT_EQ(service.output().find("can not open lock file"), std::string::npos) << service.output();
    // The root had no tmp folder before the start, so both the folder and the file were made
    // during this run.
    EXPECT_TRUE(std::filesystem::is_regular_file(service.rootPath("/tmp/my_program.lock")));
    EXPECT_EQ(service.stop(), 0);
}

TEST(Startup, TheLoopHandsOnTheDeviceStartUpAndStartsTheUDiskThreadAfterLoadingParameters)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    // The USB-disk manager's detection thread.
    const std::string diskThread = "Thread start . 9CUDiskMng";
    ASSERT_TRUE(service.waitForOutput(diskThread)) << service.output();
    ASSERT_TRUE(service.waitForOutput("CDeviceStarting updateProcessInfo: waiting for the device parameters"))
        << service.output();
    // Taken after both waits, so the two awaited lines are certain to be in this copy and their
    // positions can be compared.
    const std::string console = service.output();
    const auto loaded = console.find("setDevicesStartUpStepStatus, step:1, status:0");
    ASSERT_NE(loaded, std::string::npos) << console;
    // The start-up operation runs on a pool thread: after the parameters were loaded, in any order
    // with the loop's own later steps.
    const auto starting = console.find("CWorkerManager::process class:15CDeviceStarting start");
    // A missing line gives npos, the largest position, which would pass this check. The next one
    // then fails, as no position is greater than npos, so the two together also prove that the
    // start line was logged.
    EXPECT_GT(starting, loaded);
    EXPECT_GT(console.find("CDeviceStarting updateProcessInfo"), starting);
    EXPECT_GT(console.find(diskThread), loaded);
    // Without the FPGA link the parameters never become ready; the end of the loop ends the wait.
    EXPECT_EQ(service.stop(), 0);
    EXPECT_TRUE(service.waitForOutput("CDeviceStarting updateProcessInfo: stopped before the parameters were ready"))
        << service.output();
}
