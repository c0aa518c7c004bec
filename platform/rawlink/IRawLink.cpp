/*
 * Chooses which kind of raw link to open from environment settings. An empty setting counts as
 * "packet", whose interface name can be overridden; a "udp:" setting has to parse as a peer
 * address, and everything else is refused.
 */
#include "platform/rawlink/IRawLink.h"
#include "platform/CEnvironment.h"

#include "platform/rawlink/CPacketRawLink.h"
#include "platform/rawlink/CUdpRawLink.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>

namespace {
std::string environment(const char* name)
{
    return CEnvironment::text(name);
}
}  // namespace

std::string IRawLink::effectiveInterface(const std::string& interfaceName)
{
    const std::string moved = environment("VORA_FPGA_IFACE");
    return moved.empty() ? interfaceName : moved;
}

std::unique_ptr<IRawLink> IRawLink::open(const std::string& interfaceName, OpenResult* result)
{
    const std::string setting = environment("VORA_FPGA_LINK");
    if (setting.empty() || setting == "packet") {
        return CPacketRawLink::open(effectiveInterface(interfaceName), result);
    }
    static constexpr const char kUdpPrefix[] = "udp:";
    sockaddr_in peer{};
    if (setting.rfind(kUdpPrefix, 0) != 0 || !CUdpRawLink::parsePeer(setting.substr(sizeof(kUdpPrefix) - 1), peer)) {
        spdlog::error("VORA_FPGA_LINK not understood: {} (expected udp:<IPv4>:<port> or packet)", setting);
        if (result != nullptr) {
            result->error = EOpenError::BadSetting;
            // No system call failed here, so the number is set by hand.
            result->errorNumber = EINVAL;
        }
        return nullptr;
    }
    return CUdpRawLink::open(peer, result);
}
