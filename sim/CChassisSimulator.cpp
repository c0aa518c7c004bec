/*
 * Plays the FPGA end of a chassis. Each frame the peer receives reaches respond on the peer's
 * thread: a board-information request is answered from the current chassis state, and other frames
 * lose their link header and are offered to the card flash, the fans, the back board's flash and
 * the IP cards, in that order. What those models take in shows up in later answers, as status bits
 * or speeds laid over the chip records. m_mutex guards the chassis, the firmware and flash maps
 * and the request count, since other threads may change cards meanwhile.
 */
#include "sim/CChassisSimulator.h"

#include <algorithm>
#include <iostream>
#include <utility>

CChassisSimulator::CChassisSimulator(CChassis chassis, uint16_t port) : m_chassis(std::move(chassis)), m_peer(port)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        syncIpCards();
    }
    // Installed last, once the IP cards have their firmware. The peer already receives by now, so
    // a frame that comes earlier is recorded but gets no answer.
    m_peer.setResponder([this](const CFpgaLinkPeer::Frame& frame) { return respond(frame); });
}

CChassisSimulator::~CChassisSimulator()
{
    // Stops later frames from calling into this object. A call already under way ends when m_peer,
    // the last member and so the first destroyed, joins its thread.
    m_peer.setResponder(nullptr);
}

bool CChassisSimulator::isBoardInfoRequest(const CFpgaLinkPeer::Bytes& frame)
{
    // The command byte is at 32 + 16 = 48, so a frame needs at least 49 bytes to count as a
    // request.
    return frame.size() > kCommandOffset && frame[kCommandOffset] == kBoardInfoRequest;
}

void CChassisSimulator::syncIpCards()
{
    std::map<uint16_t, std::shared_ptr<CIpCardFirmware>> cards;
    for (const auto& [slot, card] : m_chassis.slots) {
        if (card.boardType != CIpCardFirmware::kBoardType) {
            continue;
        }
        const auto kept = m_ipCards.find(slot);
        // A slot that still holds an IP card keeps its firmware object and state, even if the card
        // is pulled or replaced by another IP card. Slots without one drop out with the old map,
        // though a caller holding the shared pointer keeps that object alive.
        cards[slot] = kept != m_ipCards.end() ? kept->second : std::make_shared<CIpCardFirmware>(slot);
    }
    m_ipCards = std::move(cards);
}

std::shared_ptr<CIpCardFirmware> CChassisSimulator::ipCard(uint16_t slot) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_ipCards.find(slot);
    return found != m_ipCards.end() ? found->second : nullptr;
}

std::vector<CFpgaLinkPeer::Bytes> CChassisSimulator::respond(const CFpgaLinkPeer::Frame& frame)
{
    if (!isBoardInfoRequest(frame.bytes)) {
        if (frame.bytes.size() <= CFpgaLinkPeer::kHeaderSize) {
            return {};
        }
        const CFpgaLinkPeer::Bytes fpga(frame.bytes.begin() + CFpgaLinkPeer::kHeaderSize, frame.bytes.end());
        // Both models act without replying on the link, so a frame they claim ends here with no
        // packets.
        if (playFlash(fpga) || m_fans.receive(fpga)) {
            return {};
        }
        std::vector<CFpgaLinkPeer::Bytes> flashAnswers;
        // Without a back board in place, the frame passes on to the IP cards instead.
        if (backBoardInPlace() && m_backBoardFlash.receive(fpga, flashAnswers)) {
            showBackBoardFlashStatus();
            return flashAnswers;
        }
        std::vector<std::shared_ptr<CIpCardFirmware>> cards;
        {
            // Only the pointers are collected under the lock. The cards then run without it, and
            // the shared ownership keeps them alive if setChassis drops them meanwhile.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& [slot, card] : m_ipCards) {
                const auto in = m_chassis.slots.find(slot);
                if (in != m_chassis.slots.end() && in->second.inPlace) {
                    cards.push_back(card);
                }
            }
        }
        std::vector<CFpgaLinkPeer::Bytes> reports;
        for (const auto& card : cards) {
            for (CFpgaLinkPeer::Bytes& report : card->receive(fpga)) {
                reports.push_back(std::move(report));
            }
        }
        return reports;
    }
    // answer takes m_mutex itself, and the mutex is not recursive, so the call must stay outside
    // the locked block below.
    std::vector<CFpgaLinkPeer::Bytes> packets = answer();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the peer sends the packets, so a waiter can wake slightly ahead of the
        // answer's arrival.
        ++m_requests;
    }
    m_requestSeen.notify_all();
    return packets;
}

bool CChassisSimulator::playFlash(const CFpgaLinkPeer::Bytes& fpga)
{
    constexpr std::size_t kSlot = 1;
    constexpr std::size_t kBoardType = 6;
    constexpr std::size_t kBody = 16;
    if (fpga.size() <= kBody || fpga[kBody] != CCardFlash::kCommand) {
        return false;
    }
    // The slot is stored low byte first: 0x00 0x10 is 0x1000, slot 4096.
    const auto slot = static_cast<uint16_t>(fpga[kSlot] | (fpga[kSlot + 1] << 8));
    const uint8_t boardType = fpga[kBoardType];
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [cardSlot, card] : m_chassis.slots) {
        if ((slot != 0xFFFF && cardSlot != slot) || card.boardType != boardType || !card.inPlace) {
            continue;
        }
        // The first matching frame creates an empty flash for the slot. It is keyed by slot alone,
        // so it outlasts a change of card.
        CCardFlash& flash = m_flashes[cardSlot];
        if (!flash.apply(fpga.data() + kBody, fpga.size() - kBody)) {
            continue;
        }
        for (CChassis::SChip& chip : card.chips) {
            // Replaces just the three flash bits and leaves the chip's other upgrade flags as they
            // were.
            chip.upgradeStatus = static_cast<uint8_t>(
                (chip.upgradeStatus &
                 ~(CCardFlash::kStatusEraseDone | CCardFlash::kStatusCheckDone | CCardFlash::kStatusCheckSuccess)) |
                flash.status());
        }
    }
    // The command alone decides, so the frame is used up even when no card matched.
    return true;
}

void CChassisSimulator::showBackBoardFlashStatus()
{
    constexpr uint8_t kFlashBits =
        CCardFlash::kStatusEraseDone | CCardFlash::kStatusCheckDone | CCardFlash::kStatusCheckSuccess;
    const uint8_t status = m_backBoardFlash.status();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [slot, card] : m_chassis.slots) {
        if (card.boardType != CBackBoardFlash::kBoardType || !card.inPlace) {
            continue;
        }
        for (CChassis::SChip& chip : card.chips) {
            chip.upgradeStatus = static_cast<uint8_t>((chip.upgradeStatus & ~kFlashBits) | status);
        }
    }
}

bool CChassisSimulator::backBoardInPlace() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_chassis.slots.begin(), m_chassis.slots.end(), [](const auto& entry) {
        return entry.second.boardType == CBackBoardFlash::kBoardType && entry.second.inPlace;
    });
}

CCardFlash CChassisSimulator::cardFlash(uint16_t slot) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_flashes.find(slot);
    return found != m_flashes.end() ? found->second : CCardFlash{};
}

std::vector<CFpgaLinkPeer::Bytes> CChassisSimulator::answer() const
{
    std::vector<CBoardInfoPacketBuilder::SRecord> records;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        records = m_chassis.records();
        // An IP card shows its firmware's status flags in the first byte of its chip-3 data.
        for (CBoardInfoPacketBuilder::SRecord& record : records) {
            // Takes the fan firmware's lock while m_mutex is held. Fan code must therefore not
            // call back into this class under its own lock.
            m_fans.overlay(record);
            const auto card = m_ipCards.find(record.slot);
            if (card != m_ipCards.end() && record.chipIdx == 3 && !record.extension.empty()) {
                // Flags are added to the bits the chassis description already sets: 0x01 with flag
                // 0x04 gives 0x05.
                record.extension[0] = static_cast<uint8_t>(record.extension[0] | card->second->statusFlags());
            }
        }
    }
    std::vector<CFpgaLinkPeer::Bytes> packets = CBoardInfoPacketBuilder::burst(records);
    // An empty burst for existing records means they did not fit. The request then gets no
    // packets, so the message is the only sign.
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
    syncIpCards();
}

void CChassisSimulator::plugCard(uint16_t slot, CChassis::SCard card)
{
    // Set whatever the caller passed, so a card copied from a pulled one still reports as present.
    card.inPlace = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chassis.slots[slot] = std::move(card);
    syncIpCards();
}

bool CChassisSimulator::pullCard(uint16_t slot)
{
    // The entry stays in the map, so the slot is still reported and a second pull also returns
    // true.
    return changeCard(slot, [](CChassis::SCard& card) { card.inPlace = false; });
}

bool CChassisSimulator::changeCard(uint16_t slot, const std::function<void(CChassis::SCard&)>& change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_chassis.slots.find(slot);
    if (it == m_chassis.slots.end()) {
        return false;
    }
    // Runs under m_mutex: a `change` that calls a locking method of this simulator would deadlock.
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
    // The count runs from the start of the simulator. To wait for a new request, pass
    // boardInfoRequests() + 1.
    return m_requestSeen.wait_for(lock, timeout, [&] { return m_requests >= count; });
}
