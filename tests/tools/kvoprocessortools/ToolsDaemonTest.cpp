/*
 * Checks the tools daemon at three levels: its main function called in this process, the libraries
 * its program file asks for, and the program running as a child process. For the last, the fixture
 * fills a root folder and a kernel tree, picks a port, and starts the child with an environment
 * that points to them. Tests then talk to it by UDP over loopback or by signal, and compare its
 * replies with the files it leaves in those trees. Replies carry no mark of their request, so each
 * has to be read before the next exchange. The child shares no memory with the test, so its
 * commands are seen through a log file instead of the recorder.
 */
#include "CPowerOn.h"
#include "CProgramRun.h"
#include "CThread.h"
#include "ToolsDaemonMain.h"

#include "ToolsTestRoot.h"

#include <arpa/inet.h>
#include <elf.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

// Read by startDaemon() to hand this process's environment on to the child.
extern char** environ;

namespace kvotest {
namespace {

using namespace std::chrono_literals;

// Bounds reached only by a failing test: a sanitizer build beside other test programs runs the
// daemon many times slower, and a loaded machine answers late, not never.
constexpr std::chrono::milliseconds kWaitBound = KVO_TOOLS_SANITIZED ? 150s : 30s;

// Polls about every 50 ms and looks once more after the deadline, so a condition that came true
// during the last sleep still counts, and a limit of 0 still gives one check. The condition runs
// many times and may itself take time, which can stretch the wait beyond the limit.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitBound)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

std::size_t threadCount()
{
    // Linux keeps one folder per thread here, the calling thread included, and the iterator leaves
    // out "." and "..".
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Gives an empty list for a file that does not exist yet, so it can be polled while the daemon is
// still starting. A last line without a line end is returned too.
std::vector<std::string> fileLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A thread that cannot be created: its stack would not fit in any address space.
class CUnstartableThread : public CThread {
public:
    // Never runs, as creating the thread fails first.
    void ThreadProc() override {}
    pthread_attr_t* ThreadAttr() override
    {
        pthread_attr_init(&m_attributes);
        // Half the address range, rounded down to a multiple of 64 KiB: 0x7FFFFFFFFFFFFFFF becomes
        // 0x7FFFFFFFFFFF0000 on a 64-bit machine. The rounding keeps the size page-aligned, so the
        // attribute call does not refuse it and the failure comes at thread creation.
        pthread_attr_setstacksize(&m_attributes, (SIZE_MAX / 2) & ~static_cast<std::size_t>(0xFFFF));
        return &m_attributes;
    }

private:
    // Kept in the object because ThreadAttr() hands out its address, which must stay valid until
    // the thread is created.
    pthread_attr_t m_attributes{};
};

class ToolsDaemonTest : public ToolsTestRoot {};

TEST_F(ToolsDaemonTest, StartLinesComeFirstAndAMissingUsbThreadEndsTheDaemonWithAnError)
{
    setGpioLevels("/dev/universalGpio", {}, 160);
    setGpioLevels("/dev/gpio_ctrl_power", {}, 64);
    CScopedEnv port("VORA_TOOLS_PORT", "0");

    // The power-on key thread and the log's flush thread live as long as the process, in the
    // daemon as here: made before the count.
    CPowerOn::getInstance();
    spdlog::flush_every(std::chrono::seconds(5));
    // Counted as late as possible, so that only threads made by the daemon's own start can raise
    // the number.
    const std::size_t threadsBefore = threadCount();

    EXPECT_NE(runToolsDaemon(std::make_unique<CUnstartableThread>()), 0);
    // A daemon that could not start leaves no thread behind that logs into the process's exit.
    EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore; })) << threadCount() << " threads";

    const std::vector<std::string> lines = fileLines(inRoot(kToolsLogFile));
    // Stops the test before the two indexed reads below if the log is shorter.
    ASSERT_GE(lines.size(), 2U);
    // Only the line's end is compared; what precedes the logger's name is left open.
    EXPECT_THAT(lines[0], ::testing::EndsWith("[kvoprocessor] [info] main start"));
    EXPECT_THAT(lines[1],
                ::testing::EndsWith("[kvoprocessor] [info] ARM_VERSION_H:1,ARM_VERSION_L:0, SVN Version:889 "));
}

// Reads the program file's own ELF tables, so no outside tool is needed. The section headers lead
// to the dynamic section, its link field to the matching string table, and each DT_NEEDED entry to
// a name in that table.
TEST(ToolsDaemonBinary, NeedsOnlyTheCAndMathsLibrariesAndTheLanguageRuntime)
{
    std::ifstream in(KVO_TOOLS_BIN, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header{};
    // Copied out rather than cast, as the bytes of a string carry no promise of alignment for the
    // ELF types; the same holds for the copies below.
    std::memcpy(&header, image.data(), sizeof header);
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    // The Elf64 types used from here on fit only a 64-bit file.
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);

    // The header gives the table's start and entry size. With a start of 4096 and entries of 64
    // bytes, section 3 is at 4096 + 3 * 64 = 4288.
    auto section = [&](std::size_t index) {
        Elf64_Shdr s{};
        const std::size_t at = header.e_shoff + index * header.e_shentsize;
        EXPECT_LE(at + sizeof s, image.size());
        std::memcpy(&s, image.data() + at, sizeof s);
        return s;
    };
    std::vector<std::string> needed;
    bool dynamic = false;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr s = section(i);
        if (s.sh_type != SHT_DYNAMIC) {
            continue;
        }
        dynamic = true;
        // For a dynamic section, sh_link is the index of the string table that holds its names.
        const Elf64_Shdr strings = section(s.sh_link);
        // Only whole entries are read: in a section of 40 bytes the 16-byte entries at 0 and 16
        // are taken, and one at 32 would end at 48.
        for (std::size_t at = s.sh_offset; at + sizeof(Elf64_Dyn) <= s.sh_offset + s.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            std::memcpy(&entry, image.data() + at, sizeof entry);
            if (entry.d_tag == DT_NEEDED) {
                ASSERT_LT(strings.sh_offset + entry.d_un.d_val, image.size());
                // The entry's value is an offset into the string table, not into the file. With
                // the table at 0x400 and a value of 0x1A the name starts at 0x41A and runs to its
                // zero byte.
                needed.emplace_back(image.c_str() + strings.sh_offset + entry.d_un.d_val);
            }
        }
    }
    // A statically linked program has no dynamic section and an empty list, which the last check
    // would accept.
    ASSERT_TRUE(dynamic);
    EXPECT_THAT(needed, ::testing::Contains("libc.so.6"));
    std::vector<std::string> allowed{"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"};
    if (KVO_TOOLS_SANITIZED) {
        // A sanitizer build links the sanitizer's own runtime as well.
        allowed.insert(allowed.end(), {"libtsan.so.2", "libasan.so.8", "libubsan.so.1"});
    }
    EXPECT_THAT(needed, ::testing::Each(::testing::AnyOfArray(allowed)));
}

// The daemon itself on a root and a kernel tree of its own, with its port moved.
class ToolsDaemonProcessTest : public ToolsTestRoot {
protected:
    // Lays out what the child finds at its start. The zero-filled GPIO files make it come up as
    // running, and the empty display and gpio nodes show later whether it wrote to them.
    ToolsDaemonProcessTest()
    {
        setGpioLevels("/dev/universalGpio", {}, 160);
        setGpioLevels("/dev/gpio_ctrl_power", {}, 64);
        fs::create_directories(inSys("/proc"));
        writeText(inSys("/proc/mounts"), "");
        writeText(inSys("/sys/class/drm/card0-DSI-1/status"), "");
        writeText(inSys("/sys/class/gpio/export"), "");
        for (const int gpio : {89, 90, 91, 92}) {
            writeText(inSys("/sys/class/gpio/gpio" + std::to_string(gpio) + "/direction"), "");
            writeText(inSys("/sys/class/gpio/gpio" + std::to_string(gpio) + "/value"), "");
        }
        // The daemon's configuration, update package and backup are looked for below this folder.
        fs::create_directories(inRoot("/data/local/videoProcessor/update"));
        m_port = freeUdpPort();
    }
    ~ToolsDaemonProcessTest() override
    {
        // The test matters: kill() with -1 would signal every process the user may signal. The
        // child is ended and reaped here, before the base class removes the folders it works in.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_socket >= 0) {
            ::close(m_socket);
        }
    }

    // Binds to port 0 on loopback, which makes the kernel choose a free port, and asks for the
    // number chosen. The socket is closed again so that the daemon can bind the port itself.
    static int freeUdpPort()
    {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
        ::close(s);
        // The port comes back in network byte order: the bytes 0x1F 0x90 stand for 8080.
        return ntohs(local.sin_port);
    }

    // Builds the environment, starts the program with its output sent to a file, and returns once
    // it answers and no stale answer is left on the socket.
    void startDaemon()
    {
        std::vector<std::string> env;
        const std::map<std::string, std::string> settings = {
            {"VORA_ROOT", root().string()},
            {"VORA_SYS_ROOT", sys().string()},
            {"VORA_TOOLS_PORT", std::to_string(m_port)},
            {"VORA_COMMAND_LOG", commandLog().string()},
        };
        // Names set below are left out of the copy, because with two entries of one name it is
        // open which the child would read. VORA_MACHINE_ACTIONS is dropped altogether, so a value
        // from the outer shell does not reach the child.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            if (settings.count(name) == 0 && name != "VORA_MACHINE_ACTIONS") {
                env.push_back(entry);
            }
        }
        for (const auto& [name, value] : settings) {
            env.push_back(name + "=" + value);
        }
        // These pointers lead into the strings of env, so env must be complete before this loop
        // and stay unchanged until the spawn.
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        // The spawn finds the end of the list by this null pointer.
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (root().parent_path() / "daemon.out").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in the order they were added. Standard error copies standard output
        // after that was redirected; the other way round it would go to the test's own output.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        char* argv[] = {const_cast<char*>(KVO_TOOLS_BIN), nullptr};
        // posix_spawn returns the error number itself, and 0 on success.
        ASSERT_EQ(::posix_spawn(&m_pid, KVO_TOOLS_BIN, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);

        // One socket serves the whole test, as the daemon's answers go to the port it sends from.
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        // 300000 microseconds: a single receive gives up after 0.3 s, which lets the loops around
        // it look at their own deadline.
        timeval timeout{0, 300000};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The daemon answers once its workers are up.
        ASSERT_TRUE(waitUntil([&] { return exchange("hello").has_value(); })) << "no answer on port " << m_port;
        // A hello answered after its receive time-out was asked again: its late answers go, so
        // that each later answer is read by the request it belongs to.
        while (receiveOnce()) {
        }
    }

    void send(const std::string& text)
    {
        sockaddr_in daemon{};
        daemon.sin_family = AF_INET;
        daemon.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        daemon.sin_port = htons(static_cast<std::uint16_t>(m_port));
        ::sendto(m_socket, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&daemon), sizeof daemon);
    }
    // One datagram, or nothing within one receive time-out.
    std::optional<std::string> receiveOnce()
    {
        // A datagram beyond 2048 bytes would be cut to that length.
        char reply[2048];
        const ssize_t n = ::recv(m_socket, reply, sizeof reply, 0);
        // Only a failed receive, such as a time-out, gives nothing; a datagram of length 0 is
        // returned as an empty string.
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(reply, static_cast<std::size_t>(n)));
    }
    // The next answer, waited for up to the bound of a failing test.
    std::optional<std::string> receive()
    {
        const auto end = std::chrono::steady_clock::now() + kWaitBound;
        while (std::chrono::steady_clock::now() < end) {
            if (auto reply = receiveOnce()) {
                return reply;
            }
        }
        return std::nullopt;
    }
    // Returns the next datagram in the queue, whatever request it answers, so earlier replies must
    // have been read before.
    std::optional<std::string> exchange(const std::string& text)
    {
        send(text);
        // "hello" only asks whether the daemon is up yet: the start-up wait repeats it.
        return text == "hello" ? receiveOnce() : receive();
    }

    // Placed beside the root folder, not inside it, and removed with the same base folder.
    fs::path commandLog() const { return root().parent_path() / "commands.log"; }

    // Stays -1 until a child is started, which tells the destructor that there is nothing to end.
    pid_t m_pid = -1;
    int m_socket = -1;
    int m_port = 0;
};

TEST_F(ToolsDaemonProcessTest, AnswersItsCommandsInOrderAndLogsItsStartLines)
{
    startDaemon();
    EXPECT_EQ(exchange("start Quillon VoraService"), "start Quillon VoraService is ok");
    EXPECT_EQ(readText(inRoot("/data/local/videoProcessor/defaultConfig.json")), R"({"deviceId":39})");

    // Both requests are on their way before a reply is read, so the replies show that the daemon
    // works through them in order.
    send("kvo adb on");
    send("start Moraine VoraService");
    EXPECT_EQ(receive(), "set adb ok");
    EXPECT_EQ(receive(), "start Moraine VoraService is ok");
    send("");
    EXPECT_EQ(exchange("nothing"), "cmd str is invalid") << "the empty datagram is not answered";

    // Lines reach the file at the logger's periodic flush.
    const fs::path log = inRoot(kToolsLogFile);
    ASSERT_TRUE(waitUntil([&] { return fileLines(log).size() >= 2; }));
    const std::vector<std::string> lines = fileLines(log);
    EXPECT_THAT(lines[0], ::testing::EndsWith("[kvoprocessor] [info] main start"));
    EXPECT_THAT(lines[1], ::testing::EndsWith("ARM_VERSION_H:1,ARM_VERSION_L:0, SVN Version:889 "));
    EXPECT_EQ(property("sys.kvo.boot_VoraService"), "1") << "GPIO 43 at 0: running";

    // On the documented set-up the console holds no raw debug lines and no warning or error but
    // the one the docs name: this machine has no power key.
    std::istringstream console(readText(root().parent_path() / "daemon.out"));
    for (std::string line; std::getline(console, line);) {
        EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("DEBUG")));
        EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("[error]")));
        // The exception covers the warning level only; the same line may still hold neither a
        // debug nor an error mark.
        if (line.find("no /dev/power_key") == std::string::npos) {
            EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("[warning]")));
        }
    }
}

TEST_F(ToolsDaemonProcessTest, PowerKeySignalPutsARunningDeviceInStandby)
{
    startDaemon();
    ASSERT_EQ(property("sys.kvo.boot_VoraService"), "1");

    ASSERT_EQ(::kill(m_pid, SIGUSR1), 0);

    // The signal is handled while the test goes on, so the result is polled. A missing or
    // half-written file reads as some other text and is simply read again.
    ASSERT_TRUE(waitUntil([&] { return readText(inRoot("/data/property/sys.kvo.boot_VoraService")) == "0"; }));
    // The checks below read only once, so the display and line writes must be finished by the time
    // this command appears in the log.
    ASSERT_TRUE(
        waitUntil([&] { return readText(commandLog()).find(R"(["ifconfig","eth0","down"])") != std::string::npos; }));
    EXPECT_EQ(readText(inSys("/sys/class/drm/card0-DSI-1/status")), "off\n");
    EXPECT_EQ(gpioLevel("/dev/gpio_ctrl_power", 43), 1);
    EXPECT_EQ(gpioLevel("/dev/gpio_ctrl_power", 44), 1);
    EXPECT_EQ(readText(inSys("/sys/class/gpio/export")), "89\n90\n91\n92\n");
    EXPECT_EQ(exchange("nothing"), "cmd str is invalid") << "the daemon goes on after the key";
}

TEST_F(ToolsDaemonProcessTest, UpgradeNoticeFromLoopbackInstallsTheWaitingPackage)
{
    // Makes the main program look as if it were running in the fake process tree; without it the
    // notice would only sync and leave the package waiting.
    writeText(inSys("/proc/4242/comm"), "VoraService\n");
    writeText(inRoot("/system/bin/VoraService"), "old program");
    const fs::path source = root().parent_path() / "package";
    writeText(source / "VoraService", "new program");
    // The script names the new program without a folder, so it has to run where the package was
    // unpacked. VORA_ROOT reaches it through the daemon's environment, and the marker proves that
    // it ran.
    writeText(source / "upgrade.sh",
              "cp VoraService \"$VORA_ROOT/system/bin/VoraService\"\nprintf installed > \"$VORA_ROOT/marker\"\n");
    // -C makes tar store the two files by bare name, without the path of the temporary folder.
    ASSERT_EQ(CProgramRun::run({"tar", "-czf", inRoot("/data/local/videoProcessor/update.tar.gz").string(), "-C",
                                source.string(), "VoraService", "upgrade.sh"}),
              0);
    startDaemon();

    // The reply is sent after the installation, so the files are checked below without waiting.
    EXPECT_EQ(exchange("VoraService upgrade done"), "VoraService upgrade done is ok");

    EXPECT_EQ(readText(root() / "marker"), "installed");
    EXPECT_EQ(readText(inRoot("/system/bin/VoraService")), "new program");
    EXPECT_EQ(readText(inRoot("/data/local/videoProcessor/VoraService.backup")), "old program");
    EXPECT_FALSE(fs::exists(inRoot("/data/local/videoProcessor/update.tar.gz")));
    EXPECT_EQ(property("sys.kvo.boot_VoraService"), "1");
}

}  // namespace
}  // namespace kvotest
