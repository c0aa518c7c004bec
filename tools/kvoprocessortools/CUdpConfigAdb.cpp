/*
 * Answers text commands that arrive as UDP datagrams. The constructor fills a table from command
 * text to actions; udpServerRun() receives a datagram and passes it to answer(), which looks it up
 * through doFuncByIndex() and words the reply from the combined result. Actions take no arguments,
 * so the sender's origin reaches them through m_senderIsLoopback, set just before the lookup. That
 * member carries no lock, so calls to answer() on one object must not overlap.
 */
#include "CUdpConfigAdb.h"

#include "CMainProgramInstaller.h"
#include "DebugPrint.h"

#include "platform/CPlatformPaths.h"
#include "platform/fd/UniqueFd.h"
#include "platform/file/CAtomicFile.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "platform/process/IInitServiceController.h"
#include "platform/properties/CSystemProperties.h"
#include "platform/system/CMachineActions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <spdlog/spdlog.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Product variants by their device id.
constexpr int kMoraine = 35;
constexpr int kTessel = 38;
constexpr int kQuillon = 39;

}  // namespace

CUdpConfigAdb::CUdpConfigAdb()
{
    CMainProgramInstaller::restore();
    registerCommand(kAdbOn, [this] { return adbOn(); });
    registerCommand(kUpgradeDone, [this] { return upgradeDone(); });
    registerCommand("start Moraine VoraService", [this] { return selectVariant(kMoraine); });
    registerCommand("start Tessel VoraService", [this] { return selectVariant(kTessel); });
    registerCommand("start Quillon VoraService", [this] { return selectVariant(kQuillon); });
    registerCommand("clear all data", [this] { return clearAllData(); });
}

void CUdpConfigAdb::registerCommand(const std::string& text, Action action)
{
    // The first use of a text creates its list; registering the same text again appends, and the
    // actions later run in that order.
    m_commands[text].push_back(std::move(action));
}

int CUdpConfigAdb::port()
{
    const std::optional<long> setting = CPlatformPaths::envNumber("VORA_TOOLS_PORT");
    // A value such as 70000 or -1 falls back to the default port. 0 is accepted and lets the
    // system choose a free port at bind.
    if (setting && *setting >= 0 && *setting <= 65535) {
        return static_cast<int>(*setting);
    }
    return kDefaultPort;
}

std::uint8_t CUdpConfigAdb::adbOn()
{
    const bool set = CSystemProperties::set("service.adb.tcp.port", "5555");
    const auto services = CProcessPlatform::initServices();
    // adbd reads the port property when it starts, so the property is set first and the service
    // restarted after it. Only the property's result decides the status.
    services->stopService("adbd");
    services->startService("adbd");
    spdlog::info("start adbd");
    return set ? 1 : 0;
}

std::uint8_t CUdpConfigAdb::upgradeDone()
{
    // The main program reports its upgrade over loopback; from elsewhere the
    // command would let anyone on the network install and run a package.
    if (!m_senderIsLoopback) {
        spdlog::warn("{} refused from a sender that is not local", kUpgradeDone);
        return 0;
    }
    return CMainProgramInstaller::upgradeOnRequest() ? 1 : 0;
}

std::uint8_t CUdpConfigAdb::selectVariant(int deviceId)
{
    const std::string file = CPlatformPaths::rootPath(kDeviceIdFile);
    // For Tessel the file becomes {"deviceId":38}. The program is killed only after a successful
    // write; on failure it keeps running and the command reports 0.
    if (!CAtomicFile::write(file, "{\"deviceId\":" + std::to_string(deviceId) + "}")) {
        spdlog::error("device id {} not written to {}", deviceId, file);
        return 0;
    }
    CMachineActions::killProcessByName(CMainProgramInstaller::kProgramName);
    return 1;
}

std::uint8_t CUdpConfigAdb::clearAllData()
{
    const fs::path folder = CPlatformPaths::rootPath(kSaveParamDir);
    bool cleared = true;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A missing folder counts as already cleared; any other error on opening it makes the command
    // fail.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        cleared = false;
    }
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code keeps one entry that cannot be removed from ending the loop, which
        // stops on ec.
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
        if (removeError) {
            spdlog::error("{} not removed: {}", it->path().string(), removeError.message());
            cleared = false;
        }
    }
    // The program is killed even when some entries could not be removed.
    CMachineActions::killProcessByName(CMainProgramInstaller::kProgramName);
    return cleared ? 1 : 0;
}

bool CUdpConfigAdb::doFuncByIndex(const std::string& text, bool* succeeded)
{
    const auto entry = m_commands.find(text);
    if (entry == m_commands.end()) {
        KVO_DEBUG("Get Message  %s\n", text.c_str());
        return false;
    }
    bool allDone = true;
    for (const Action& action : entry->second) {
        const std::uint8_t status = action();
        KVO_DEBUG("status  %d\n", status);
        // The action has already run when its status is combined, so a failure does not skip the
        // later ones. Only a status of exactly 1 counts as success.
        allDone = allDone && status == 1;
    }
    // Runs after failed actions too, and its own result does not change the reply.
    CProcessPlatform::commandRunner()->run({"sync"});
    if (succeeded != nullptr) {
        *succeeded = allDone;
    }
    return true;
}

std::optional<std::string> CUdpConfigAdb::answer(const char* data, std::size_t size, bool fromLoopback)
{
    if (size == 0) {
        return std::nullopt;
    }
    const std::size_t kept = std::min(size, kMaxCommand);
    // The text ends at the first zero byte, so a sender may include a terminator. The lookup is
    // exact: "kvo adb on" followed by a newline is not a command.
    const std::string text(data, ::strnlen(data, kept));
    // Must precede the lookup, because upgradeDone() reads it while the command runs.
    m_senderIsLoopback = fromLoopback;
    bool succeeded = false;
    if (!doFuncByIndex(text, &succeeded)) {
        return std::string("cmd str is invalid");
    }
    if (!succeeded) {
        return text + " is failed";
    }
    return text == kAdbOn ? std::string("set adb ok") : text + " is ok";
}

void CUdpConfigAdb::udpServerRun()
{
    const int listenPort = port();
    KVO_DEBUG("UDP adb config Server Start, port:%d\n", listenPort);
    UniqueFd socketFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketFd) {
        KVO_DEBUG("Failed to create socket\n");
        return;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<std::uint16_t>(listenPort));
    if (::bind(socketFd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        KVO_DEBUG("bind sockfd failed\n");
        return;
    }
    // The extra byte holds the terminator: a full read of 1023 bytes puts it at index 1023, the
    // last one. recvfrom cuts longer datagrams to that size.
    char buffer[kMaxCommand + 1];
    for (;;) {
        sockaddr_in sender{};
        // recvfrom overwrites the length, so it is set afresh on each pass.
        socklen_t senderLength = sizeof sender;
        const ssize_t received =
            ::recvfrom(socketFd.get(), buffer, kMaxCommand, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        // Covers both an error (-1) and an empty datagram (0); neither gets a reply.
        if (received < 1) {
            KVO_DEBUG("rcv timeout %d\n", static_cast<int>(received));
            continue;
        }
        buffer[received] = '\0';
        const bool fromLoopback = sender.sin_family == AF_INET && (ntohl(sender.sin_addr.s_addr) >> 24) == 127;
        const std::optional<std::string> reply = answer(buffer, static_cast<std::size_t>(received), fromLoopback);
        if (reply) {
            ::sendto(socketFd.get(), reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&sender),
                     senderLength);
        }
    }
}
