/*
 * Saves the device's network settings to a JSON file of their own and loads them back. The
 * settings themselves live in the owning basic data: saving reads them from the owner, and loading
 * builds a complete record and sets it there. Addresses are kept in the file as plain numbers,
 * converted by the two little-endian helpers, which must stay exact opposites.
 */
#include "module/base/simulator/CIpData.h"

#include "module/base/simulator/BasicDataJson.h"
#include "module/base/simulator/CBasicData.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cstring>

using namespace basicdatajson;

namespace {
// Byte 0 ends up lowest: the bytes 192, 168, 1, 10 give 0x0A01A8C0, which the file shows as
// 167880896.
uint32_t le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void putLe32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
}  // namespace

// The owner is used at once and its pointer is kept, so it must not be null and must outlive this
// object.
CIpData::CIpData(CBasicData* owner) : m_owner(owner)
{
    // The product directory without the product's name: the save root for the device's own layout.
    m_storeDir = owner->getStoreDir();
    const std::string deviceName = CDifferenceTypeFactory::getInstance()->getDeviceName();
    // An empty device name is treated as not found, which leaves the directory as it is. Otherwise
    // only the first occurrence is cut out.
    const std::size_t at = deviceName.empty() ? std::string::npos : m_storeDir.find(deviceName);
    if (at != std::string::npos) {
        m_storeDir.erase(at, deviceName.size());
    }
    CFileHandler::CreatedFolder(m_storeDir);
    m_storePath = m_storeDir + "/ipConfig.json";
    spdlog::info("CIpData::CIpData m_savePath:{}", m_storePath);
}

bool CIpData::paramToJson(nlohmann::json& json)
{
    const tagSNetworkSetting setting = m_owner->GetDeviceNetWork();
    // The record is packed: its port is copied out rather than bound to a reference, which would be
    // misaligned.
    const uint16_t port = setting.port;
    json["network"] = {{"nw_bdhcp", setting.dhcp},
                       {"nw_ipAddr", le32(setting.ip)},
                       {"nw_mask", le32(setting.mask)},
                       {"nw_gateway", le32(setting.gateway)},
                       {"nw_port", port}};
    return true;
}

bool CIpData::loadParamFromJson(const nlohmann::json& json)
{
    const nlohmann::json* network = member(json, "network");
    // Without a network section nothing is set, and the owner keeps its current settings.
    if (network == nullptr) {
        return false;
    }
    const tagSNetworkSetting current = m_owner->GetDeviceNetWork();
    tagSNetworkSetting setting;
    // The MAC address is not part of the file, so it is carried over from the current settings;
    // the new record replaces them as a whole.
    std::memcpy(setting.mac, current.mac, sizeof(setting.mac));
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    // Read through a local: the packed record's port is not aligned for a reference.
    uint16_t port = 0;
    readNumber(*network, "nw_bdhcp", setting.dhcp);
    readNumber(*network, "nw_ipAddr", ip);
    readNumber(*network, "nw_mask", mask);
    readNumber(*network, "nw_gateway", gateway);
    readNumber(*network, "nw_port", port);
    setting.port = port;
    putLe32(setting.ip, ip);
    putLe32(setting.mask, mask);
    putLe32(setting.gateway, gateway);
    m_owner->SetDeviceNetwork(setting);
    spdlog::debug("LoadNetwork");
    return true;
}
