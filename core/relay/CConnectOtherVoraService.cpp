/*
 * Carries traffic to one peer over two paths. Raw bytes are copied into a frame addressed to the
 * peer's connection and handed to the output link; whole frames are wrapped by makeEnvelope and
 * sent by UDP to the stored peer address. The UDP path stays closed until
 * parseOtherVoraServiceData has stored an address and the connected flag is set, which the byte
 * chunk that finds the peer's connection does. Connection, generation and flag share m_lock, while
 * the address is atomic.
 */
#include "core/relay/CConnectOtherVoraService.h"

#include "core/interface/CDataManager.h"
#include "core/libevent/CLibevent.h"
#include "core/udp/CUdpServer.h"
#include "runtime/app/CCenterManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
void writeU16(uint8_t* out, uint16_t value)
{
    // Low byte first: 0x0082 is written as 82 00.
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
}

void writeU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(value >> (8 * i));
    }
}
}  // namespace

std::string tagUIPV4::toString() const
{
    char text[16] = {};
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
    return text;
}

CConnectOtherVoraService::CConnectOtherVoraService(event_base* base) : CConnectOtherVoraService(base, Links{}) {}

CConnectOtherVoraService::CConnectOtherVoraService(event_base* base, Links links)
    : m_base(base), m_links(std::move(links))
{
    // The default links look up their singletons at each call, not at construction, so a data
    // manager or UDP server that appears later is picked up.
    if (!m_links.findPeerConnection) {
        m_links.findPeerConnection = [] { return CLibevent::getInstance()->getTcpClientBySource(kPeerSource); };
    }
    if (!m_links.output) {
        m_links.output = [](const std::shared_ptr<SFrameWrapper>& frame) {
            if (CDataManager* dataManager = CCenterManager::getInstance()->getDataManager()) {
                dataManager->setOutputFrame(frame);
            }
        };
    }
    if (!m_links.udpSocket) {
        m_links.udpSocket = [] {
            CUdpServer* server = CLibevent::getInstance()->getUdpServer();
            return server != nullptr ? server->getUdpContext().socket : -1;
        };
    }
}

CConnectOtherVoraService::~CConnectOtherVoraService()
{
    deleteThread();
}

void CConnectOtherVoraService::ThreadRun()
{
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

bool CConnectOtherVoraService::parseOtherVoraServiceData(const std::string& text)
{
    // A unit never relays to itself.
    if (text.find("127.0.0.1") != std::string::npos) {
        return false;
    }
    in_addr address{};
    // inet_pton accepts just a complete dotted address; extra text such as a port makes it fail,
    // and the earlier peer address stays in force.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
        return false;
    }
    m_peerAddress = address.s_addr;
    spdlog::info("tarvik parseRecvData ip {}", peerAddress().toString());
    return true;
}

tagUIPV4 CConnectOtherVoraService::peerAddress() const
{
    tagUIPV4 result;
    // The value is in network order, so copying its bytes puts the first octet first on any host.
    const uint32_t address = m_peerAddress.load();
    std::memcpy(result.octets, &address, sizeof(result.octets));
    return result;
}

void CConnectOtherVoraService::SendToOtherVoraService(const uint8_t* bytes, std::size_t count, bufferevent*)
{
    bufferevent* peer = nullptr;
    uint64_t generation = 0;
    bool connected = false;
    {
        // The three fields are copied together so that handle and generation match. The lock is
        // released before the link calls and before SetBev, which takes this non-recursive mutex
        // again.
        std::lock_guard<std::mutex> lock(m_lock);
        peer = m_bev;
        generation = m_generation;
        connected = m_connected;
    }
    if (peer != nullptr) {
        if (!connected || count == 0) {
            return;
        }
        auto frame = std::make_shared<SFrameWrapper>();
        frame->setData(bytes, count);
        frame->interface.bev = peer;
        frame->interface.generation = generation;
        frame->channelType = FrameChannelType_HTA_LAN;
        m_links.output(frame);
        return;
    }
    // The chunk that finds the peer only links the relay.
    if (const std::optional<SHostConnection> found = m_links.findPeerConnection()) {
        SetBev(found->bev, found->generation);
        SetIsConnectedOtherVoraService(true);
        spdlog::info("tarvik bufferevent_write tmpBev = bev;");
    }
}

void CConnectOtherVoraService::SendToOtherVoraService(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr || frame->data == nullptr) {
        return;
    }
    const std::vector<uint8_t> envelope = makeEnvelope(frame->data.get(), frame->bufferSize);
    UdpSendData(envelope.data(), envelope.size());
}

std::vector<uint8_t> CConnectOtherVoraService::makeEnvelope(const uint8_t* frame, std::size_t count)
{
    // Bytes not set below stay zero. Both lengths are written low byte first: for a frame of 100
    // bytes, offset 3 holds the total of 130 as 82 00 and offset 26 holds 100 as 64 00 00 00.
    std::vector<uint8_t> envelope(kEnvelopeSize + count, 0);
    writeU16(envelope.data(), 0x0082);
    envelope[2] = 0x01;
    writeU16(envelope.data() + 3, uint16_t(count + kEnvelopeSize));
    writeU16(envelope.data() + 5, 0);
    writeU16(envelope.data() + 7, 0xFFFF);
    envelope[16] = 1;
    writeU32(envelope.data() + 26, uint32_t(count));
    if (count != 0) {
        std::memcpy(envelope.data() + kEnvelopeSize, frame, count);
    }
    return envelope;
}

// False means not connected, no address yet or a failed sendto; without a UDP socket nothing is
// sent and the answer is true.
bool CConnectOtherVoraService::UdpSendData(const uint8_t* bytes, std::size_t count)
{
    if (!GetIsConnectedOtherVoraService()) {
        return false;
    }
    const uint32_t address = m_peerAddress.load();
    // Until a peer has named itself there is nobody to send to.
    if (address == 0) {
        return false;
    }
    const int socket = m_links.udpSocket();
    if (socket < 0) {
        return true;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The address is already in network order, so just the port is converted.
    to.sin_addr.s_addr = address;
    to.sin_port = htons(m_links.peerPort);
    if (sendto(socket, bytes, count, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) < 0) {
        spdlog::info("tarvik Failed to send data {}", "UdpSendData");
        return false;
    }
    return true;
}

bufferevent* CConnectOtherVoraService::GetBev()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bev;
}

uint64_t CConnectOtherVoraService::GetGeneration()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_generation;
}

void CConnectOtherVoraService::SetBev(bufferevent* connection, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bev = connection;
    m_generation = generation;
}

void CConnectOtherVoraService::releaseConnection(bufferevent* connection, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (connection == nullptr || m_bev != connection || m_generation != generation) {
        return;
    }
    // With no handle left, the next byte chunk searches for the peer again. The stored address is
    // kept, so UDP sending resumes once the relay is linked.
    m_bev = nullptr;
    m_generation = 0;
    m_connected = false;
}

bool CConnectOtherVoraService::GetIsConnectedOtherVoraService()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connected;
}

void CConnectOtherVoraService::SetIsConnectedOtherVoraService(bool connected)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_connected = connected;
}
