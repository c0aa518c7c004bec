#include "sim/CChassis.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace {
using nlohmann::json;

// A number, or "0x" hexadecimal text, that fits T; throws otherwise.
template <typename T>
T number(const json& object, const char* key, T fallback)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    long long value = 0;
    if (it->is_number_integer()) {
        value = it->get<long long>();
    } else if (it->is_string()) {
        const std::string text = it->get<std::string>();
        std::size_t used = 0;
        try {
            value = std::stoll(text, &used, 0);
        } catch (const std::exception&) {
            used = 0;  // stoll names itself, not the field: the message below does
        }
        if (used == 0 || used != text.size()) {
            throw std::runtime_error(std::string(key) + ": not a number: " + text);
        }
    } else {
        throw std::runtime_error(std::string(key) + ": not a number");
    }
    if (value < 0 || static_cast<unsigned long long>(value) > std::numeric_limits<T>::max()) {
        throw std::runtime_error(std::string(key) + ": out of range: " + std::to_string(value));
    }
    return static_cast<T>(value);
}

// The data of an input card's video chip: the port count, the serial-link
// byte and one 96-byte record per port, the whole `dataLength` bytes long.
//   "videoInput": {"dataLength": 560, "link": 1,
//                  "ports": [{"signal": 1, "width": 1920, "height": 1080, "frameRateHz": 60,
//                             "format": 3, "sampleRate": 48012, "chipPort": 1}]}
// "chipPort" (the port's number on its chip) is written only when given: the
// cards that read it (DVI x4) need it, the others leave that byte 0.
std::vector<uint8_t> videoInputData(const json& v)
{
    constexpr std::size_t kFirstPort = 27;
    constexpr std::size_t kPortLength = 96;
    constexpr double kTicksPerSecond = 1.25e8;
    const json& ports = v.at("ports");
    const std::size_t needed = kFirstPort + kPortLength * ports.size();
    const std::size_t length = std::max<std::size_t>(number<uint16_t>(v, "dataLength", 0), needed);
    std::vector<uint8_t> data(length, 0);
    data[0] = static_cast<uint8_t>(ports.size());
    data[12] = number<uint8_t>(v, "link", 1);
    auto put = [&data](std::size_t at, uint32_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            data[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    std::size_t at = kFirstPort;
    for (const json& port : ports) {
        const uint32_t hz = number<uint32_t>(port, "frameRateHz", 0);
        put(at + 0, number<uint8_t>(port, "signalType", 17), 1);
        if (port.contains("chipPort")) {
            put(at + 1, number<uint8_t>(port, "chipPort", 0), 1);
        }
        put(at + 2, number<uint8_t>(port, "signal", 1), 1);
        put(at + 3, hz != 0 ? static_cast<uint32_t>(kTicksPerSecond / hz) : 0, 4);
        put(at + 11, number<uint16_t>(port, "height", 0), 2);
        put(at + 13, number<uint16_t>(port, "width", 0), 2);
        put(at + 15, number<uint8_t>(port, "format", 0), 1);
        const uint32_t rate = number<uint32_t>(port, "sampleRate", 0);
        put(at + 17, rate != 0 ? 1 : 0, 1);
        put(at + 18, rate != 0 ? 2 : 0, 1);
        put(at + 21, rate, 3);
        at += kPortLength;
    }
    return data;
}

// The data of a chip of a net-port or fibre output card, in the layout that card reads:
//   "outputChip": {"record": "a10", "link": 7}
//       228 bytes, the link byte at 12 (chip 0 of the RJ45 x20, RJ45 x8 and 10G fibre cards);
//   "outputChip": {"record": "a7", "link": 1, "ports": 10, "linkMask": "0x3FF"}
//       295 bytes: port count at 0, 32-bit port link mask at 7, link byte at 12 (RJ45 x20 A7s);
//   "outputChip": {"record": "c10", "link": 1, "fibres": 4, "netportLinks": "0xFFFFFFFFFF",
//                  "fibreLinks": "0xF", "fibreStates": 0}
//       456 bytes: link byte at 12, 40-bit net-port link mask at 231, fibre count at 239, fibre
//       link bits at 241, fibre state bits at 242 (chip 0 of the fibre cards on a C10);
//   "outputChip": {"record": "arm"}
//       50 zero bytes (the ARM of the RJ45 x20);
//   "outputChip": {"record": "video", "size": 319, "link": 1, "portsAt": 30, "ports": 4,
//                  "portType": "0xA3", "connected": "0xF"}
//       `size` bytes of a video-output card's chip: the port count at 0, the link byte at 12 and
//       from `portsAt` on one 64-byte entry per port (type, the port's index, bit 0 of byte 2
//       from bit p of "connected"); without "ports" no entries (an FPGA's record).
std::vector<uint8_t> outputChipData(const json& v)
{
    const std::string record = v.value("record", std::string());
    std::vector<uint8_t> data;
    auto put = [&data](std::size_t at, uint64_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            data[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    if (record == "a10") {
        data.assign(228, 0);
    } else if (record == "a7") {
        data.assign(295, 0);
        put(0, number<uint8_t>(v, "ports", 0), 1);
        put(7, number<uint32_t>(v, "linkMask", 0), 4);
    } else if (record == "c10") {
        data.assign(456, 0);
        put(231, number<uint64_t>(v, "netportLinks", 0), 5);
        put(239, number<uint8_t>(v, "fibres", 0), 1);
        put(241, number<uint8_t>(v, "fibreLinks", 0), 1);
        put(242, number<uint8_t>(v, "fibreStates", 0), 1);
    } else if (record == "arm") {
        // Read by nobody; long enough not to be reported short.
        data.assign(50, 0);
        return data;
    } else if (record == "video") {
        constexpr std::size_t kEntrySize = 64;
        data.assign(number<uint16_t>(v, "size", 0), 0);
        const uint8_t ports = number<uint8_t>(v, "ports", 0);
        const std::size_t first = number<uint16_t>(v, "portsAt", 0);
        if (data.size() <= 12 || first + kEntrySize * ports > data.size()) {
            throw std::runtime_error("outputChip: video record too short for its ports");
        }
        const uint8_t type = number<uint8_t>(v, "portType", 0);
        const uint32_t connected = number<uint32_t>(v, "connected", 0);
        put(0, ports, 1);
        for (uint8_t p = 0; p < ports; ++p) {
            put(first + kEntrySize * p, type, 1);
            put(first + kEntrySize * p + 1, p, 1);
            put(first + kEntrySize * p + 2, p < 32 ? (connected >> p) & 0x01 : 0, 1);
        }
    } else {
        throw std::runtime_error("outputChip: unknown record: " + record);
    }
    put(12, number<uint8_t>(v, "link", 1), 1);
    return data;
}

// The data of chip 0 of the preview card (board type 0xC1):
//   "previewChip": {"link": 1, "ports": [{"type": "0xB0", "port": 0, "link": 1}, ...]}
//       893 bytes: the link byte at 12, the port count at 421 and from 422 one 32-byte entry per
//       port (type, index on the chip, bit 0 of byte 2 the link); at most 14 entries fit.
std::vector<uint8_t> previewChipData(const json& v)
{
    constexpr std::size_t kSize = 893;
    constexpr std::size_t kFirstEntry = 422;
    constexpr std::size_t kEntrySize = 32;
    std::vector<uint8_t> data(kSize, 0);
    data[12] = number<uint8_t>(v, "link", 1);
    const json ports = v.value("ports", json::array());
    if (kFirstEntry + kEntrySize * ports.size() > kSize) {
        throw std::runtime_error("previewChip: more ports than the record holds");
    }
    data[421] = static_cast<uint8_t>(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::size_t at = kFirstEntry + kEntrySize * i;
        data[at] = number<uint8_t>(ports[i], "type", 0xB0);
        data[at + 1] = number<uint8_t>(ports[i], "port", 0);
        data[at + 2] = static_cast<uint8_t>(number<uint8_t>(ports[i], "link", 0) & 0x01);
    }
    return data;
}

// The data of the first chip of an audio card: 300 bytes, the sample rates of input interfaces 0-1
// and 2-3 (24 bits) at 46 and 49, the levels of inputs 0-3 at 56 and of outputs 4-7 at 84:
//   "audioChip": {"inputRates": [47995, 44100], "levels": [10, 20, 30, 40, 50, 60, 70, 80]}
std::vector<uint8_t> audioChipData(const json& v)
{
    std::vector<uint8_t> data(300, 0);
    const json rates = v.value("inputRates", json::array());
    for (std::size_t i = 0; i < 2 && i < rates.size(); ++i) {
        const json wrapped = {{"rate", rates[i]}};
        const uint32_t rate = number<uint32_t>(wrapped, "rate", 0);
        for (std::size_t b = 0; b < 3; ++b) {
            data[46 + 3 * i + b] = static_cast<uint8_t>(rate >> (8 * b));
        }
    }
    const json levels = v.value("levels", json::array());
    for (std::size_t i = 0; i < 8 && i < levels.size(); ++i) {
        const json wrapped = {{"level", levels[i]}};
        data[i < 4 ? 56 + i : 80 + i] = number<uint8_t>(wrapped, "level", 0);
    }
    return data;
}

// The card data of an IP input card's status chip (chip 3): the status byte, the port count, one
// 30-byte port record per video network port from byte 8 and the 36-byte SIP server record at 128,
// 164 bytes unless "dataLength" asks for more (the FPGA chip 0 reports 528). The addresses are data
// the card reports, written as IPv4 text:
//   "ipCard": {"status": 0, "ports": [{"chipPort": 0, "type": 40, "ip": "127.0.0.2",
//              "mask": "255.0.0.0", "gateway": "127.0.0.1", "mac": "02:00:00:00:00:01"}]}
std::vector<uint8_t> ipCardData(const json& v)
{
    const std::size_t kLength = std::max<std::size_t>(164, number<uint16_t>(v, "dataLength", 0));
    constexpr std::size_t kPorts = 8;
    constexpr std::size_t kPortRecord = 30;
    constexpr std::size_t kMaxPorts = 6;
    std::vector<uint8_t> data(kLength, 0);
    data[0] = number<uint8_t>(v, "status", 0);
    const json ports = v.value("ports", json::array());
    if (ports.size() > kMaxPorts) {
        throw std::runtime_error("ipCard: more than 6 ports");
    }
    data[1] = static_cast<uint8_t>(ports.size());
    const auto octets = [](const json& port, const char* key, std::size_t count, char separator, int base) {
        std::vector<uint8_t> bytes;
        const std::string text = port.value(key, std::string());
        std::size_t at = 0;
        while (bytes.size() < count && at <= text.size()) {
            const std::size_t end = std::min(text.find(separator, at), text.size());
            const std::string part = text.substr(at, end - at);
            std::size_t used = 0;
            unsigned long value = 256;
            try {
                value = std::stoul(part, &used, base);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != part.size() || value > 255) {
                throw std::runtime_error(std::string("ipCard: bad ") + key + ": " + text);
            }
            bytes.push_back(static_cast<uint8_t>(value));
            at = end + 1;
        }
        if (bytes.size() != count) {
            throw std::runtime_error(std::string("ipCard: bad ") + key + ": " + text);
        }
        return bytes;
    };
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const json& port = ports[i];
        const std::size_t at = kPorts + kPortRecord * i;
        data[at] = number<uint8_t>(port, "type", 40);
        data[at + 1] = number<uint8_t>(port, "chipPort", static_cast<uint8_t>(i));
        data[at + 2] = number<uint8_t>(port, "linked", 1);
        const std::vector<uint8_t> ip = octets(port, "ip", 4, '.', 10);
        const std::vector<uint8_t> mask = octets(port, "mask", 4, '.', 10);
        const std::vector<uint8_t> gateway = octets(port, "gateway", 4, '.', 10);
        const std::vector<uint8_t> mac = octets(port, "mac", 6, ':', 16);
        std::copy(ip.begin(), ip.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 4));
        std::copy(mask.begin(), mask.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 8));
        std::copy(gateway.begin(), gateway.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 12));
        std::copy(mac.begin(), mac.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 16));
    }
    return data;
}

// The fan records of a fan-control board's chip 0, or of the back board's chip 3 where the back
// board drives the fans: the count at 0, from 2 one 8-byte record per fan (bit 0 of byte 0 the
// setting mode, bits 1-5 the fan number, byte 1 turning, bytes 2-3 the speed); after 17 spare
// bytes the board temperature's status byte and the temperature as a float:
//   "fanRecords": {"fans": 10, "speed": 1900, "settingMode": 0, "status": 1, "temperature": 36.5}
// At most 31 fans (the fan number has five bits).
std::vector<uint8_t> fanRecordData(const json& v)
{
    const uint8_t fans = number<uint8_t>(v, "fans", 0);
    if (fans > 31) {
        throw std::runtime_error("fanRecords: more than 31 fans");
    }
    const uint16_t speed = number<uint16_t>(v, "speed", 0);
    const uint8_t mode = number<uint8_t>(v, "settingMode", 0) & 0x01;
    std::vector<uint8_t> data(24 + 8 * std::size_t{fans}, 0);
    data[0] = fans;
    for (std::size_t k = 0; k < fans; ++k) {
        const std::size_t at = 2 + 8 * k;
        data[at] = static_cast<uint8_t>((k << 1) | mode);
        data[at + 1] = speed != 0 ? 1 : 0;
        data[at + 2] = static_cast<uint8_t>(speed);
        data[at + 3] = static_cast<uint8_t>(speed >> 8);
    }
    const std::size_t temperatureAt = 19 + 8 * std::size_t{fans};
    data[temperatureAt] = number<uint8_t>(v, "status", 1);
    const auto temperature = static_cast<float>(v.value("temperature", 0.0));
    std::memcpy(&data[temperatureAt + 1], &temperature, sizeof temperature);
    return data;
}

// The payload of a back-board chip (0, 1 or 2), as long as the service reads it (359, 664, 566
// bytes, or "size"). Chip 0: the run speeds of the switch-board and front-chamber fans at 202,
// 225, 233, 256, 260, 264 (u32) and the two sensor temperatures (whole degrees, i16) at 206 and
// 238; chip 1: the two environment sensors at 22 and 24 (high byte whole degrees, low byte
// sixteenths):
//   "backBoardChip": {"chip": 0, "fanSpeed": 1900, "temperature": 35}
std::vector<uint8_t> backBoardChipData(const json& v)
{
    const uint8_t chip = number<uint8_t>(v, "chip", 0);
    static constexpr std::size_t kSizes[] = {359, 664, 566};
    if (chip > 2) {
        throw std::runtime_error("backBoardChip: chip 0, 1 or 2");
    }
    std::vector<uint8_t> data(std::max<std::size_t>(kSizes[chip], number<uint16_t>(v, "size", 0)), 0);
    auto put = [&data](std::size_t at, uint32_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            data[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    const uint8_t temperature = number<uint8_t>(v, "temperature", 0);
    if (chip == 0) {
        const uint32_t speed = number<uint32_t>(v, "fanSpeed", 0);
        for (const std::size_t at : {202, 225, 233, 256, 260, 264}) {
            put(at, speed, 4);
        }
        put(206, temperature, 2);
        put(238, temperature, 2);
    } else if (chip == 1) {
        put(22, static_cast<uint32_t>(temperature) << 8, 2);
        put(24, static_cast<uint32_t>(temperature) << 8, 2);
    }
    return data;
}

CChassis::SChip chipFrom(const json& j)
{
    CChassis::SChip chip;
    chip.chipIdx = number<uint8_t>(j, "chipIdx", 0);
    chip.chipType = number<uint8_t>(j, "chipType", 0);
    chip.majorVersion = number<uint8_t>(j, "majorVersion", 0);
    chip.minorVersion = number<uint8_t>(j, "minorVersion", 0);
    chip.pcbVersion = number<uint8_t>(j, "pcbVersion", 0);
    chip.temperature = number<uint16_t>(j, "temperature", 0);
    chip.upgradeStatus = number<uint8_t>(j, "upgradeStatus", 0);
    chip.capabilities = number<uint8_t>(j, "capabilities", 0);
    if (j.contains("extension")) {
        for (const json& byte : j.at("extension")) {
            const std::string key = "extension[" + std::to_string(chip.extension.size()) + "]";
            const json wrapped = {{key, byte}};
            chip.extension.push_back(number<uint8_t>(wrapped, key.c_str(), 0));
        }
    }
    if (j.contains("videoInput")) {
        chip.extension = videoInputData(j.at("videoInput"));
    }
    if (j.contains("outputChip")) {
        chip.extension = outputChipData(j.at("outputChip"));
    }
    if (j.contains("previewChip")) {
        chip.extension = previewChipData(j.at("previewChip"));
    }
    if (j.contains("audioChip")) {
        chip.extension = audioChipData(j.at("audioChip"));
    }
    if (j.contains("ipCard")) {
        chip.extension = ipCardData(j.at("ipCard"));
    }
    if (j.contains("fanRecords")) {
        chip.extension = fanRecordData(j.at("fanRecords"));
    }
    if (j.contains("backBoardChip")) {
        chip.extension = backBoardChipData(j.at("backBoardChip"));
    }
    return chip;
}
}  // namespace

std::vector<CBoardInfoPacketBuilder::SRecord> CChassis::records() const
{
    std::vector<CBoardInfoPacketBuilder::SRecord> out;
    for (const auto& [slot, card] : slots) {
        if (!card.inPlace || card.chips.empty()) {
            CBoardInfoPacketBuilder::SRecord r;
            r.slot = slot;
            r.inPlace = false;
            r.boardType = card.inPlace ? card.boardType : 0;
            out.push_back(r);
            continue;
        }
        for (const SChip& chip : card.chips) {
            CBoardInfoPacketBuilder::SRecord r;
            r.slot = slot;
            r.inPlace = true;
            r.boardType = card.boardType;
            r.chipIdx = chip.chipIdx;
            r.chipType = chip.chipType;
            r.majorVersion = chip.majorVersion;
            r.minorVersion = chip.minorVersion;
            r.pcbVersion = chip.pcbVersion;
            r.temperature = chip.temperature;
            r.upgradeStatus = chip.upgradeStatus;
            r.capabilities = chip.capabilities;
            r.extension = chip.extension;
            out.push_back(r);
        }
    }
    return out;
}

std::optional<CChassis> CChassis::fromJson(const std::string& text, std::string* error)
{
    try {
        const json j = json::parse(text);
        CChassis chassis;
        chassis.deviceId = number<uint8_t>(j, "deviceId", 0);
        std::size_t index = 0;
        for (const json& s : j.at("slots")) {
            // Every error names the slot (or, before its number is known, its
            // place in the list) and the chip, so that a hand-edited file
            // can be mended without guessing.
            std::string where = "slots[" + std::to_string(index++) + "]";
            try {
                const uint16_t slot = number<uint16_t>(s, "slot", 0);
                where = "slot " + std::to_string(slot);
                SCard card;
                card.boardType = number<uint8_t>(s, "boardType", 0);
                const auto inPlace = s.find("inPlace");
                if (inPlace != s.end() && !inPlace->is_boolean()) {
                    throw std::runtime_error("inPlace: not true or false");
                }
                card.inPlace = inPlace == s.end() || inPlace->get<bool>();
                if (s.contains("chips")) {
                    for (const json& c : s.at("chips")) {
                        try {
                            card.chips.push_back(chipFrom(c));
                        } catch (const std::exception& e) {
                            throw std::runtime_error("chip " + std::to_string(card.chips.size()) + ": " + e.what());
                        }
                    }
                }
                if (!chassis.slots.emplace(slot, std::move(card)).second) {
                    throw std::runtime_error("given twice");
                }
            } catch (const std::exception& e) {
                throw std::runtime_error(where + ": " + e.what());
            }
        }
        return chassis;
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = e.what();
        }
    }
    return std::nullopt;
}

std::optional<CChassis> CChassis::loadFile(const std::string& path, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error != nullptr) {
            *error = "cannot read " + path;
        }
        return std::nullopt;
    }
    std::string text(kMaxFileSize + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxFileSize) {
        if (error != nullptr) {
            *error = path + " is larger than 1 MiB";
        }
        return std::nullopt;
    }
    return fromJson(text, error);
}
