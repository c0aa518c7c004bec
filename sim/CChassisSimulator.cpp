#include "sim/CChassisSimulator.h"

#include <iostream>
#include <utility>

CChassisSimulator::CChassisSimulator(CChassis chassis, uint16_t port) : m_chassis(std::move(chassis)), m_peer(port)
{
    m_peer.setResponder([this](const CFpgaLinkPeer::Frame& frame) { return respond(frame); });
}

CChassisSimulator::~CChassisSimulator()
{
    m_peer.setResponder(nullptr);
}

bool CChassisSimulator::isBoardInfoRequest(const CFpgaLinkPeer::Bytes& frame)
{
    return frame.size() > kCommandOffset && frame[kCommandOffset] == kBoardInfoRequest;
}

std::vector<CFpgaLinkPeer::Bytes> CChassisSimulator::respond(const CFpgaLinkPeer::Frame& frame)
{
    if (!isBoardInfoRequest(frame.bytes)) {
        return {};
    }
    std::vector<CFpgaLinkPeer::Bytes> packets = answer();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requests;
    }
    m_requestSeen.notify_all();
    return packets;
}

std::vector<CFpgaLinkPeer::Bytes> CChassisSimulator::answer() const
{
    std::vector<CBoardInfoPacketBuilder::SRecord> records;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        records = m_chassis.records();
    }
    std::vector<CFpgaLinkPeer::Bytes> packets = CBoardInfoPacketBuilder::burst(records);
    if (packets.empty() && !records.empty()) {
        std::cerr << "vora_sim: the chassis' " << records.size() << " records do not fit one answer" << std::endl;
    }
    return packets;
}

CChassis CChassisSimulator::chassis() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chassis;
}

void CChassisSimulator::setChassis(CChassis chassis)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chassis = std::move(chassis);
}

void CChassisSimulator::plugCard(uint16_t slot, CChassis::SCard card)
{
    card.inPlace = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chassis.slots[slot] = std::move(card);
}

bool CChassisSimulator::pullCard(uint16_t slot)
{
    return changeCard(slot, [](CChassis::SCard& card) { card.inPlace = false; });
}

bool CChassisSimulator::changeCard(uint16_t slot, const std::function<void(CChassis::SCard&)>& change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_chassis.slots.find(slot);
    if (it == m_chassis.slots.end()) {
        return false;
    }
    change(it->second);
    return true;
}

std::size_t CChassisSimulator::boardInfoRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool CChassisSimulator::waitForBoardInfoRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_requestSeen.wait_for(lock, timeout, [&] { return m_requests >= count; });
}
