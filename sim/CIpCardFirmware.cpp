#include "sim/CIpCardFirmware.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kOffsetPackets = 34;
constexpr std::size_t kOffsetIndex = 36;
constexpr std::size_t kOffsetType = 38;
constexpr std::size_t kOffsetDataLength = 47;
constexpr std::size_t kData = 49;
constexpr std::size_t kListHead = 8;
constexpr std::size_t kVerifyHead = 10;
constexpr std::size_t kReportHeader = 42;
constexpr std::size_t kReportHead = 8;
constexpr std::size_t kStatusItem = 14;
constexpr std::size_t kUrlField = 128;

uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void put16(CIpCardFirmware::Bytes& b, std::size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

std::string urlOf(const uint8_t* field)
{
    const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, kUrlField));
    return std::string(reinterpret_cast<const char*>(field), end != nullptr ? end - field : kUrlField);
}

std::size_t entrySize(uint8_t type)
{
    switch (type) {
        case 2: return 136;
        case 3: return 134;
        case 4: return 2;
        case 8: return 12;
        default: return 0;
    }
}
}  // namespace

bool CIpCardFirmware::addressedToMe(const Bytes& frame) const
{
    if (frame.size() < kData || frame[16] != kCommand || frame[17] != kSubCommand || frame[6] != kBoardType) {
        return false;
    }
    const uint16_t slot = get16(frame.data() + 1);
    return slot == kAllSlots || slot == m_slot;
}

std::vector<CIpCardFirmware::Bytes> CIpCardFirmware::receive(const Bytes& frame)
{
    if (!addressedToMe(frame)) {
        return {};
    }
    SMessage message;
    message.slot = get16(frame.data() + 1);
    message.packets = get16(frame.data() + kOffsetPackets);
    message.index = get16(frame.data() + kOffsetIndex);
    message.type = frame[kOffsetType];
    // The data length is the frame's word; never more than the frame holds.
    const std::size_t length = std::min<std::size_t>(get16(frame.data() + kOffsetDataLength), frame.size() - kData);
    message.data.assign(frame.begin() + kData, frame.begin() + static_cast<std::ptrdiff_t>(kData + length));

    std::lock_guard lock(m_mutex);
    if (m_messages.size() < kMaxMessages) {
        m_messages.push_back(message);
    }
    const uint8_t type = message.type;
    const Bytes& data = message.data;
    switch (type) {
        case 1: m_network = data; break;
        case 6: m_searchReady = true; break;
        case 2:
        case 3:
        case 4:
        case 8: {
            const std::size_t head = type == 2 ? kVerifyHead : kListHead;
            if (message.index == 0) {
                if (data.size() < head) {
                    break;
                }
                SList list;
                list.type = type;
                list.total = get16(data.data());
                m_lists[type] = list;
                if (type == 4 && list.total == kAllSlots) {
                    m_statusChanged = m_statusChanged || !m_cameras.empty();
                    m_cameras.clear();
                    break;
                }
                if (type == 2) {
                    m_verifyList.clear();
                    m_verifyReady = true;
                }
                if (type == 8) {
                    m_windowsInProgress.clear();
                }
                takeEntries(type, data.data() + head, data.size() - head);
            } else {
                takeEntries(type, data.data(), data.size());
            }
            if (type == 8 && message.index + 1 == message.packets) {
                m_windows = m_windowsInProgress;
            }
            break;
        }
        case 5: {
            m_verifyReady = false;
            Bytes items;
            for (uint16_t id : m_verifyList) {
                Bytes item(kStatusItem, 0);
                put16(item, 0, id);
                item[5] = 0;
                put16(item, 6, kDecodedWidth);
                put16(item, 10, kDecodedHeight);
                items.insert(items.end(), item.begin(), item.end());
            }
            return report(1, static_cast<uint16_t>(m_verifyList.size()), items);
        }
        case 7: {
            m_searchReady = false;
            Bytes items;
            for (uint32_t value : m_searchResults) {
                for (int i = 0; i < 4; ++i) {
                    items.push_back(static_cast<uint8_t>(value >> (8 * i)));
                }
            }
            return report(2, static_cast<uint16_t>(m_searchResults.size()), items);
        }
        case 9: {
            m_statusChanged = false;
            Bytes items;
            for (const auto& [id, camera] : m_cameras) {
                Bytes item(kStatusItem, 0);
                put16(item, 0, id);
                item[5] = 1;
                put16(item, 6, kDecodedWidth);
                put16(item, 10, kDecodedHeight);
                items.insert(items.end(), item.begin(), item.end());
            }
            return report(3, static_cast<uint16_t>(m_cameras.size()), items);
        }
        default: break;
    }
    return {};
}

void CIpCardFirmware::takeEntries(uint8_t type, const uint8_t* data, std::size_t size)
{
    const std::size_t entry = entrySize(type);
    auto found = m_lists.find(type);
    if (entry == 0 || found == m_lists.end()) {
        return;
    }
    SList& list = found->second;
    for (std::size_t at = 0; at + entry <= size && list.received < list.total; at += entry, ++list.received) {
        const uint8_t* e = data + at;
        const uint16_t id = get16(e);
        switch (type) {
            case 2:
                if (m_verifyList.size() < kMaxCameras) {
                    m_verifyList.push_back(id);
                }
                break;
            case 3:
                if (id != 0 && (m_cameras.size() < kMaxCameras || m_cameras.count(id) != 0)) {
                    m_cameras[id] = SCamera{e[2], urlOf(e + 6)};
                    m_statusChanged = true;
                }
                break;
            case 4: m_statusChanged = m_cameras.erase(id) != 0 || m_statusChanged; break;
            case 8:
                if (m_windowsInProgress.size() < kMaxWindows) {
                    m_windowsInProgress.push_back(SWindow{id, get16(e + 4), get16(e + 6), get16(e + 8), get16(e + 10)});
                }
                break;
            default: break;
        }
    }
}

std::vector<CIpCardFirmware::Bytes> CIpCardFirmware::report(uint8_t kind, uint16_t count, const Bytes& items) const
{
    Bytes payload(kReportHead, 0);
    put16(payload, 0, count);
    payload.insert(payload.end(), items.begin(), items.end());
    const std::size_t packets = std::max<std::size_t>(1, (payload.size() + kReportChunk - 1) / kReportChunk);
    std::vector<Bytes> frames;
    for (std::size_t k = 0; k < packets; ++k) {
        const std::size_t from = k * kReportChunk;
        const std::size_t n = std::min(kReportChunk, payload.size() - from);
        Bytes frame(kReportHeader + n, 0);
        frame[0] = 1;
        put16(frame, 1, m_slot);
        frame[6] = kBoardType;
        frame[7] = 3;
        put16(frame, 14, static_cast<uint16_t>(frame.size() - 16));
        frame[16] = 0x08;
        frame[17] = 0x01;
        put16(frame, 22, static_cast<uint16_t>(frame.size() - 24));
        frame[24] = 2;
        put16(frame, 32, static_cast<uint16_t>(packets));
        put16(frame, 34, static_cast<uint16_t>(k));
        frame[36] = kind;
        put16(frame, 40, static_cast<uint16_t>(n));
        std::copy(payload.begin() + static_cast<std::ptrdiff_t>(from),
                  payload.begin() + static_cast<std::ptrdiff_t>(from + n), frame.begin() + kReportHeader);
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<CIpCardFirmware::SMessage> CIpCardFirmware::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::map<uint16_t, CIpCardFirmware::SCamera> CIpCardFirmware::cameras() const
{
    std::lock_guard lock(m_mutex);
    return m_cameras;
}

std::vector<CIpCardFirmware::SWindow> CIpCardFirmware::windows() const
{
    std::lock_guard lock(m_mutex);
    return m_windows;
}

CIpCardFirmware::Bytes CIpCardFirmware::network() const
{
    std::lock_guard lock(m_mutex);
    return m_network;
}

std::string CIpCardFirmware::maskUrl(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(url.find('/', start), url.size());
    const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) {
        return url;
    }
    const std::size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at) {
        return url;
    }
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

CIpCardFirmware::Bytes CIpCardFirmware::maskedForRecord(const Bytes& frame, std::size_t offset)
{
    Bytes copy = frame;
    if (frame.size() < offset + kData || frame[offset + 16] != kCommand || frame[offset + 17] != kSubCommand) {
        return copy;
    }
    const uint8_t type = frame[offset + kOffsetType];
    if (type != 2 && type != 3) {
        return copy;
    }
    const std::size_t entry = entrySize(type);
    const std::size_t urlAt = type == 2 ? 8 : 6;
    const bool first = get16(frame.data() + offset + kOffsetIndex) == 0;
    std::size_t at = offset + kData + (first ? (type == 2 ? kVerifyHead : kListHead) : 0);
    for (; at + entry <= copy.size(); at += entry) {
        uint8_t* field = copy.data() + at + urlAt;
        const std::string masked = maskUrl(urlOf(field)).substr(0, kUrlField);
        std::fill(field, field + kUrlField, 0);
        std::copy(masked.begin(), masked.end(), field);
    }
    return copy;
}

uint8_t CIpCardFirmware::statusFlags() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<uint8_t>((m_verifyReady ? 0x01 : 0x00) | (m_searchReady ? 0x02 : 0x00) |
                                (m_statusChanged ? 0x04 : 0x00));
}

void CIpCardFirmware::setSearchResults(std::vector<uint32_t> values)
{
    std::lock_guard lock(m_mutex);
    if (values.size() > kMaxCameras) {
        values.resize(kMaxCameras);
    }
    m_searchResults = std::move(values);
}
