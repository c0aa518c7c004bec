/*
 * Remembers the speeds that fan frames set and writes them into the chassis' board records.
 * receive decodes a frame and stores one speed per fan under its slot and chip; overlay later
 * looks up a record's slot and chip and patches its extension bytes. A fan that a later frame does
 * not list keeps its last speed. Both take m_mutex, as frames and answers may come from different
 * threads.
 */
#include "sim/CFanFirmware.h"

namespace {
constexpr uint8_t kBackBoard = 0xF1;
constexpr uint8_t kSubHeartBeat = 2;
constexpr uint16_t kMaxSpeed = 4500;
constexpr uint16_t kRpmPerDuty = 45;
constexpr std::size_t kRecordAt = 2;  // fan records in the record extension
constexpr std::size_t kRecordSize = 8;

uint16_t u16(const CFanFirmware::Bytes& bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
}  // namespace

uint16_t CFanFirmware::nominalSpeed(uint8_t level)
{
    static constexpr uint16_t kSpeeds[] = {1250, 1900, 2300, 2600, 3200, 3800, 4200, 4500};
    return level >= 2 && level <= 9 ? kSpeeds[level - 2] : 0;
}

bool CFanFirmware::receive(const Bytes& fpga)
{
    // At least 20 bytes, which covers the fixed fields read below, up to byte 19.
    if (fpga.size() < kHeader + 4 || fpga[kHeader] != kCommand) {
        return false;
    }
    const uint16_t slot = u16(fpga, 1);
    const uint8_t board = fpga[6];
    const uint8_t chip = fpga[7];
    const uint8_t sub = fpga[17];
    const std::size_t n = fpga[19];
    std::lock_guard lock(m_mutex);
    if (sub == kSubHeartBeat) {
        ++m_heartBeats[slot];
        return true;
    }
    const bool external = board == kBackBoard && chip == 0 && fpga[18] == 1;
    if (external) {
        // With n = 6 the sum sits at 40 + 24 = 64, so the frame needs 66 bytes. Bytes 0 to 63,
        // header included, are added up and compared modulo 65536.
        const std::size_t sumAt = 40 + 4 * n;
        uint32_t sum = 0;
        for (std::size_t i = 0; i < sumAt && i < fpga.size(); ++i) {
            sum += fpga[i];
        }
        // More than six fans are refused too, as the record has six speed positions. A refused
        // frame still counts as a fan frame, so the caller offers it to nobody else.
        if (fpga.size() < sumAt + 2 || u16(fpga, sumAt) != static_cast<uint16_t>(sum) || n > 6) {
            ++m_refused;
            return true;
        }
    } else if (fpga.size() < kHeader + 4 + 4 * n) {
        // The list must fit: three fans need 16 + 4 + 12 = 32 bytes.
        ++m_refused;
        return true;
    }
    ++m_controls[slot];
    std::map<uint8_t, uint16_t>& speeds = m_speeds[{slot, chip}];
    for (std::size_t k = 0; k < n; ++k) {
        const uint8_t b0 = fpga[20 + 4 * k];
        const uint8_t b1 = fpga[21 + 4 * k];
        if (sub == 1) {
            // Bits 1 to 5 of the first byte are the fan number, the second byte the duty: 0x06 and
            // 50 set fan 3 to 2250 rpm.
            speeds[static_cast<uint8_t>((b0 >> 1) & 0x1F)] = static_cast<uint16_t>(b1 * kRpmPerDuty);
        } else {
            // Here the position in the list is the fan number. A first byte of 1 means full speed
            // whatever the level says.
            speeds[static_cast<uint8_t>(k)] = b0 == 1 ? kMaxSpeed : nominalSpeed(b1);
        }
    }
    return true;
}

void CFanFirmware::overlay(CBoardInfoPacketBuilder::SRecord& record) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_speeds.find({record.slot, record.chipIdx});
    if (found == m_speeds.end()) {
        return;
    }
    Bytes& ext = record.extension;
    for (const auto& [fan, speed] : found->second) {
        if (record.boardType == kBackBoard && record.chipIdx == 0) {
            if (fan < 6 && kLocateSpeedAt[fan] + 4 <= ext.size()) {
                const std::size_t at = kLocateSpeedAt[fan];
                // Four bytes, low byte first: 4500 rpm is 0x1194, written as 94 11 00 00.
                ext[at] = static_cast<uint8_t>(speed);
                ext[at + 1] = static_cast<uint8_t>(speed >> 8);
                ext[at + 2] = 0;
                ext[at + 3] = 0;
            }
            continue;
        }
        // Fan records: the firmware writes fan k at position k.
        const std::size_t count = ext.empty() ? 0 : ext[0];
        // Fans beyond the record's own count, or whose bytes would pass its end, are left out. Fan
        // 2 starts at 2 + 16 = 18 and has its speed in bytes 20 and 21.
        if (fan < count && kRecordAt + kRecordSize * fan + 4 <= ext.size()) {
            const std::size_t at = kRecordAt + kRecordSize * fan;
            ext[at + 1] = speed != 0 ? 1 : 0;
            ext[at + 2] = static_cast<uint8_t>(speed);
            ext[at + 3] = static_cast<uint8_t>(speed >> 8);
        }
    }
}

std::size_t CFanFirmware::heartBeats(uint16_t slot) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_heartBeats.find(slot);
    return it != m_heartBeats.end() ? it->second : 0;
}

std::size_t CFanFirmware::controlFrames(uint16_t slot) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_controls.find(slot);
    return it != m_controls.end() ? it->second : 0;
}

std::size_t CFanFirmware::refusedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}
