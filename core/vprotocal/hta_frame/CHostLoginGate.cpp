#include "core/vprotocal/hta_frame/CHostLoginGate.h"

#include "core/vprotocal/hta_frame/CHostFrameHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <spdlog/spdlog.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

using H = CHostFrameHeader;

constexpr uint16_t kCmdLinkSearch = 0x0001;
constexpr uint16_t kCmdLinkInfo = 0x0002;
constexpr uint16_t kCmdSetAccount = 0x0013;
constexpr uint16_t kCmdLogin = 0x0014;
constexpr uint16_t kCmdSubscribe = 0x0082;
constexpr uint16_t kCmdNetworkInfo = 0x00EB;
constexpr uint16_t kCmdEcho = 0x9999;

struct SPeer {
    bool tcp = false;
    const void* bev = nullptr;
    uint64_t generation = 0;
    std::array<uint8_t, 16> address{};

    bool operator==(const SPeer& other) const
    {
        return tcp == other.tcp && bev == other.bev && generation == other.generation && address == other.address;
    }
};

struct SState {
    std::mutex mutex;
    std::function<uint8_t()> loginFlag;
    std::deque<SPeer> passed;
};

SState& state()
{
    static SState s;
    return s;
}

SPeer peerOf(const SFrameWrapper& frame)
{
    SPeer peer;
    peer.tcp = frame.interface.bev != nullptr;
    if (peer.tcp) {
        peer.bev = frame.interface.bev;
        peer.generation = frame.interface.generation;
    } else {
        std::memcpy(peer.address.data(), frame.interface.peerAddress, peer.address.size());
    }
    return peer;
}

// From the peer address the frame carries (a sockaddr_in: both host ports are IPv4): the TCP
// channel copies it in at accept and the UDP channel per datagram. The connection itself is never
// looked at: this runs on the host-frame thread, and the connection may be gone (its handle even
// given to a later host).
bool isLoopbackPeer(const SFrameWrapper& frame)
{
    sockaddr_in address{};
    static_assert(sizeof(frame.interface.peerAddress) >= sizeof(sockaddr_in));
    std::memcpy(&address, frame.interface.peerAddress, sizeof(address));
    return address.sin_family == AF_INET && (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

// Only the host network (TCP and UDP) reaches the device from afar; the serial lines, USB, the
// front panel and the light board are wired to the device itself and are never asked to log in.
bool isNetworkChannel(EFrameChannelType channel)
{
    return channel == FrameChannelType_HTA_LAN;
}

bool alwaysAdmitted(uint16_t command)
{
    switch (command) {
        case kCmdLinkSearch:
        case kCmdLinkInfo:
        case kCmdLogin:
        case kCmdSubscribe:
        case kCmdNetworkInfo:
        case kCmdEcho: return true;
        default: return false;
    }
}

}  // namespace

void CHostLoginGate::setLoginFlagHook(std::function<uint8_t()> hook)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().loginFlag = std::move(hook);
}

bool CHostLoginGate::admits(const SFrameWrapper& frame, uint16_t command)
{
    std::function<uint8_t()> loginFlag;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        loginFlag = state().loginFlag;
    }
    if (!loginFlag || loginFlag() == 0 || alwaysAdmitted(command) || !isNetworkChannel(frame.channelType) ||
        isLoopbackPeer(frame)) {
        return true;
    }
    const SPeer peer = peerOf(frame);
    std::lock_guard<std::mutex> lock(state().mutex);
    const auto& passed = state().passed;
    return std::find(passed.begin(), passed.end(), peer) != passed.end();
}

void CHostLoginGate::setPeerPassed(const SFrameWrapper& frame, bool passed)
{
    const SPeer peer = peerOf(frame);
    std::lock_guard<std::mutex> lock(state().mutex);
    auto& peers = state().passed;
    peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end());
    if (!passed) {
        return;
    }
    if (peers.size() >= kMaxPassedPeers) {
        spdlog::warn("login gate: {} peers passed, the oldest must log in again", peers.size());
        peers.pop_front();
    }
    peers.push_back(peer);
}

void CHostLoginGate::forgetConnection(const bufferevent* bev, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    auto& peers = state().passed;
    peers.erase(
        std::remove_if(peers.begin(), peers.end(),
                       [&](const SPeer& peer) { return peer.tcp && peer.bev == bev && peer.generation == generation; }),
        peers.end());
}

bool CHostLoginGate::carriesPassword(uint16_t command)
{
    return command == kCmdSetAccount || command == kCmdLogin;
}

std::vector<uint8_t> CHostLoginGate::withoutCredentials(const uint8_t* data, std::size_t length)
{
    std::vector<uint8_t> bytes;
    if (data == nullptr) {
        return bytes;
    }
    bytes.assign(data, data + length);
    maskUrlPasswords(bytes);
    if (length < H::kHeaderLength) {
        return bytes;
    }
    const uint16_t command = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    if (!carriesPassword(command)) {
        return bytes;
    }
    const std::size_t header =
        (bytes[H::kOffsetFlags] & H::kFlagUnitBitmap) ? H::kHeaderLengthWithBitmap : H::kHeaderLength;
    // The account and the password follow each other: one run of stars covers both.
    const std::size_t from = header + kAccountOffset;
    const std::size_t to = header + kPasswordOffset + kPasswordLength;
    if (from < length) {
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, to)), '*');
    }
    return bytes;
}

void CHostLoginGate::maskUrlPasswords(std::vector<uint8_t>& bytes)
{
    // "scheme://user:password@host...": the password runs from the first ':' behind "://" to the
    // last '@' before the host part ends ('/', a zero byte, a blank or the end of the bytes).
    const auto ends = [](uint8_t c) { return c == '/' || c == 0 || c == ' ' || c == '"'; };
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i + 3 <= n; ++i) {
        if (bytes[i] != ':' || bytes[i + 1] != '/' || i + 2 >= n || bytes[i + 2] != '/') {
            continue;
        }
        const std::size_t start = i + 3;
        std::size_t end = start;
        while (end < n && !ends(bytes[end])) {
            ++end;
        }
        std::size_t at = end;
        while (at > start && bytes[at - 1] != '@') {
            --at;
        }
        if (at == start) {
            i = end;
            continue;
        }
        --at;  // the '@'
        std::size_t colon = start;
        while (colon < at && bytes[colon] != ':') {
            ++colon;
        }
        if (colon < at) {
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(colon + 1),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>('*'));
        }
        i = end;
    }
}
