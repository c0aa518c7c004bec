/*
 * Simulates a single device, index 0, from a JSON file. A search parses the file into ports, each
 * holding its mark and a list of ready-made byte writes per receiver, and swaps the result in
 * under the mutex. Later calls answer from that snapshot, so port and card queries fail until a
 * search has found a port. A receiver query replays one card's writes over a zeroed block that all
 * queries share. Parsing is all or nothing: a value of the wrong type or range throws, and the
 * whole file then yields no ports.
 */
#include "platform/device/CKVODeviceLibrary.h"

#include "platform/CPlatformPaths.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace {

namespace layout = KVORcvCardLayout;

enum class Kind { Int32, Uint32, Uint16, Float, Flag };

// Ties a JSON key to its offset in the block. The kind decides how the value is checked and how
// many bytes it takes: 4 for Int32, Uint32 and Float, 2 for Uint16, 1 for Flag.
struct SKey {
    const char* name;
    std::size_t offset;
    Kind kind;
};

// The card keys of the file and where the library puts each of them.
constexpr SKey kCardKeys[] = {
    {"model", layout::kModel, Kind::Int32},
    {"armMajorVersion", layout::kArmMajorVersion, Kind::Int32},
    {"armMinorVersion", layout::kArmMinorVersion, Kind::Int32},
    {"temperature", layout::kTemperature, Kind::Float},
    {"isNoTemperatureSensor", layout::kNoTemperatureSensor, Kind::Flag},
    {"isNoHumiditySensor", layout::kNoHumiditySensor, Kind::Flag},
    {"humidity", layout::kHumidity, Kind::Float},
    {"runTime", layout::kRunTime, Kind::Uint32},
    {"voltage", layout::kVoltage, Kind::Float},
    {"externalVoltage1", layout::kExternalVoltage1, Kind::Float},
    {"externalVoltage2", layout::kExternalVoltage2, Kind::Float},
    {"batteryVoltage", layout::kBatteryVoltage, Kind::Float},
    {"bSmokeDetected", layout::kSmokeDetected, Kind::Flag},
    {"bFan1On", layout::kFan1On, Kind::Flag},
    {"bFan2On", layout::kFan2On, Kind::Flag},
    {"bCableOK", layout::kCableOk, Kind::Flag},
    {"networkPackets", layout::kNetworkPackets, Kind::Uint32},
    {"errorPackets", layout::kErrorPackets, Kind::Uint32},
    {"boardTemperature", layout::kBoardTemperature, Kind::Float},
    {"fan1Speed", layout::kFan1Speed, Kind::Uint16},
    {"fan2Speed", layout::kFan2Speed, Kind::Uint16},
    {"avatarDoorLockStatus", layout::kAvatarDoorLockStatus, Kind::Flag},
    {"qlDoorLockStatus", layout::kQlDoorLockStatus, Kind::Flag},
};

constexpr std::pair<const char*, std::size_t> kAreaKeys[] = {
    {"x", layout::kControlAreaX},
    {"y", layout::kControlAreaY},
    {"width", layout::kControlAreaWidth},
    {"height", layout::kControlAreaHeight},
};

int32_t int32Of(const nlohmann::json& value, const char* name)
{
    // The type test comes first, so 1.0 is refused as a float. The range is compared in 64 bits
    // before narrowing: 2147483648 throws instead of wrapping to a negative number.
    if (!value.is_number_integer() || value.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
        value.get<int64_t>() > std::numeric_limits<int32_t>::max()) {
        throw std::invalid_argument(std::string("\"") + name + "\" is not a 32-bit integer");
    }
    return value.get<int32_t>();
}

uint32_t unsignedOf(const nlohmann::json& value, const char* name, uint64_t max)
{
    // The parser stores a plain non-negative integer as unsigned and a negative one as signed, so
    // -1 fails the first test. With a max of 0xFFFF, 65536 fails the second.
    if (!value.is_number_unsigned() || value.get<uint64_t>() > max) {
        throw std::invalid_argument(std::string("\"") + name + "\" is out of range");
    }
    return static_cast<uint32_t>(value.get<uint64_t>());
}

// The member `name` of an object; a missing one reads as `missing`.
const nlohmann::json& member(const nlohmann::json& object, const char* name, const nlohmann::json& missing)
{
    // The result refers into `object` or to `missing`, so both must outlive it.
    if (!object.is_object()) {
        throw std::invalid_argument(std::string("a \"") + name + "\" holder is not an object");
    }
    const auto found = object.find(name);
    return found == object.end() ? missing : *found;
}

bool flagOf(const nlohmann::json& value, const std::string& name)
{
    // Numbers are not converted: 1 in place of true makes the file unusable.
    if (!value.is_boolean()) {
        throw std::invalid_argument("\"" + name + "\" is not true or false");
    }
    return value.get<bool>();
}

// Writes the low `width` bytes of `bits`, lowest first, whatever the host's byte order: 3000
// (0x0BB8) with width 2 becomes B8 0B. The caller keeps offset + width within the block.
void put(std::array<uint8_t, layout::kSize>& block, std::size_t offset, std::size_t width, uint32_t bits)
{
    for (std::size_t i = 0; i < width; ++i) {
        block[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

}  // namespace

int32_t CKVODeviceLibrary::KVOSetIsUseLoopbackIP(int32_t)
{
    // There is no connection to route, so either setting succeeds.
    return 0;
}

int32_t CKVODeviceLibrary::KVOSearchAllDeviceWithObject(int32_t)
{
    // The file is read before the lock is taken, so other threads wait only for the swap. A failed
    // read gives an empty list, which also removes the device of an earlier search.
    std::vector<SPort> ports = readPorts(CPlatformPaths::rootPath(kCardsFile));
    std::lock_guard lock(m_mutex);
    m_ports = std::move(ports);
    return static_cast<int32_t>(m_ports.empty() ? 0 : 1);
}

int32_t CKVODeviceLibrary::KVOGetDeviceCounts()
{
    std::lock_guard lock(m_mutex);
    return m_ports.empty() ? 0 : 1;
}

int32_t CKVODeviceLibrary::KVOProcessorVDetectBoardCountInfo(int32_t device)
{
    std::lock_guard lock(m_mutex);
    // The search has already loaded everything, so detection only confirms the device index.
    return found(device) ? 0 : -1;
}

int32_t CKVODeviceLibrary::KVOProcessorVDetectAllOutputPortInfo(int32_t device)
{
    std::lock_guard lock(m_mutex);
    return found(device) ? 0 : -1;
}

int32_t CKVODeviceLibrary::KVOProcessorVGetPortCount(int32_t device, int32_t)
{
    std::lock_guard lock(m_mutex);
    return found(device) ? static_cast<int32_t>(m_ports.size()) : -1;
}

int32_t CKVODeviceLibrary::KVOReceiverDetectOneFast(int32_t device, int32_t port, int32_t receiver,
                                                    const uint8_t** cardInfo)
{
    std::lock_guard lock(m_mutex);
    if (cardInfo != nullptr) {
        *cardInfo = nullptr;
    }
    // Negative values are ruled out before the casts, which would turn -1 into a huge index, and
    // the port is checked before it is used to reach its receivers.
    if (cardInfo == nullptr || !found(device) || port < 0 || static_cast<std::size_t>(port) >= m_ports.size() ||
        receiver < 0 || static_cast<std::size_t>(receiver) >= m_ports[port].receivers.size()) {
        return -1;
    }
    // The previous card's bytes are still here; without the clearing they would show through
    // wherever this card has no key.
    m_block.fill(0);
    put(m_block, layout::kAbsolutePortIndex, 4, static_cast<uint32_t>(port));
    put(m_block, layout::kReceiverIndex, 4, static_cast<uint32_t>(receiver));
    for (const SField& field : m_ports[port].receivers[receiver]) {
        put(m_block, field.offset, field.width, field.bits);
    }
    *cardInfo = m_block.data();
    return 0;
}

int32_t CKVODeviceLibrary::KVOProcessorVGetPortMarkByAbsPortIndex(int32_t device, int32_t absolutePort,
                                                                  KVOPortMark& mark)
{
    std::lock_guard lock(m_mutex);
    // On failure `mark` keeps what the caller had in it.
    if (!found(device) || absolutePort < 0 || static_cast<std::size_t>(absolutePort) >= m_ports.size()) {
        return -1;
    }
    mark = m_ports[absolutePort].mark;
    return 0;
}

std::vector<CKVODeviceLibrary::SPort> CKVODeviceLibrary::readPorts(const std::string& path)
{
    // With an error code a missing file does not throw; it returns quietly as no device.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return {};
    }
    // Checked before parsing, so an oversized file is not loaded; exactly 16 MiB still passes.
    if (size > kMaxFileBytes) {
        spdlog::error("receiving-card file {} has {} bytes, more than {}: no device", path, size, kMaxFileBytes);
        return {};
    }
    std::vector<SPort> ports;
    try {
        std::ifstream in(path, std::ios::binary);
        const nlohmann::json root = nlohmann::json::parse(in);
        // Fallbacks for member, kept as named locals because it returns a reference to them. A
        // missing "ports" reads as 0 and fails the array test, while missing "receivers" read as
        // an empty array and give a port without cards.
        const nlohmann::json zero = 0;
        const nlohmann::json none = nlohmann::json::array();
        const nlohmann::json& list = member(root, "ports", zero);
        if (!list.is_array()) {
            throw std::invalid_argument("\"ports\" is not an array");
        }
        if (list.size() > kMaxPorts) {
            spdlog::warn("receiving-card file {}: {} ports, only the first {} are used", path, list.size(), kMaxPorts);
        }
        for (const nlohmann::json& entry : list) {
            // Entries past the limit are not examined, so a bad value there does not spoil the
            // file.
            if (ports.size() == kMaxPorts) {
                break;
            }
            SPort port;
            // Elements 2 and 4 of the mark are unused and keep their initial 0.
            port.mark[0] = int32Of(member(entry, "boardId", zero), "boardId");
            port.mark[1] = int32Of(member(entry, "boardType", zero), "boardType");
            port.mark[3] = int32Of(member(entry, "interfaceId", zero), "interfaceId");
            const nlohmann::json& receivers = member(entry, "receivers", none);
            if (!receivers.is_array()) {
                throw std::invalid_argument("\"receivers\" is not an array");
            }
            if (receivers.size() > kMaxReceiversPerPort) {
                spdlog::warn("receiving-card file {}: port {} has {} receivers, only the first {} are used", path,
                             ports.size(), receivers.size(), kMaxReceiversPerPort);
            }
            for (const nlohmann::json& card : receivers) {
                if (port.receivers.size() == kMaxReceiversPerPort) {
                    break;
                }
                if (!card.is_object()) {
                    throw std::invalid_argument("a receiver is not an object");
                }
                std::vector<SField> fields;
                for (const SKey& key : kCardKeys) {
                    const auto found = card.find(key.name);
                    // No write is stored for a missing key; the zeroed block supplies its value.
                    if (found == card.end()) {
                        continue;
                    }
                    switch (key.kind) {
                        case Kind::Int32:
                            fields.push_back({key.offset, 4, static_cast<uint32_t>(int32Of(*found, key.name))});
                            break;
                        case Kind::Uint32:
                            fields.push_back({key.offset, 4, unsignedOf(*found, key.name, 0xFFFFFFFFU)});
                            break;
                        case Kind::Uint16:
                            fields.push_back({key.offset, 2, unsignedOf(*found, key.name, 0xFFFF)});
                            break;
                        case Kind::Float:
                            // The size is tested as a double because converting one beyond float's
                            // range is undefined; 1e39 throws. An accepted value is kept as its
                            // bit pattern, so 35.5 becomes 0x420E0000.
                            if (!found->is_number() ||
                                std::abs(found->get<double>()) > std::numeric_limits<float>::max()) {
                                throw std::invalid_argument(std::string("\"") + key.name +
                                                            "\" is not a single-precision number");
                            }
                            fields.push_back(
                                {key.offset, 4, std::bit_cast<uint32_t>(static_cast<float>(found->get<double>()))});
                            break;
                        case Kind::Flag: fields.push_back({key.offset, 1, flagOf(*found, key.name) ? 1U : 0U}); break;
                    }
                }
                // Gathers five flags into one byte, supply n at bit n + 1: supplies 1 and 3 set
                // bits 2 and 4, giving 0x14. A missing or false flag leaves its bit clear.
                uint32_t power = 0;
                for (int supply = 1; supply <= 5; ++supply) {
                    const std::string name = "bPower" + std::to_string(supply) + "Normal";
                    if (const auto found = card.find(name); found != card.end() && flagOf(*found, name)) {
                        power |= 1U << layout::powerNormalBit(supply);
                    }
                }
                fields.push_back({layout::kPowerStatus, 1, power});
                // The area may be left out, but when present it must be an object; its missing
                // members read as 0. Negative numbers keep their two's complement bits through the
                // cast.
                if (const auto area = card.find("controlArea"); area != card.end()) {
                    for (const auto& [name, offset] : kAreaKeys) {
                        fields.push_back({offset, 4, static_cast<uint32_t>(int32Of(member(*area, name, zero), name))});
                    }
                }
                port.receivers.push_back(std::move(fields));
            }
            ports.push_back(std::move(port));
        }
    } catch (const std::exception& failure) {
        spdlog::error("receiving-card file {} is unusable: {}: no device", path, failure.what());
        // Ports read before the failure are dropped too, so a partly valid file does not produce a
        // partial device.
        return {};
    }
    return ports;
}
