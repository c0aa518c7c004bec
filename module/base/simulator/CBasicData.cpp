/*
 * Keeps the device-wide settings in memory behind m_dataMutex and moves them between callers, JSON
 * and disk. Construction fills in defaults, prepares the store directory, brings over older
 * parameter files and only then subscribes to hot-plug messages; destruction ends that
 * subscription. Setters that return a bool compare with the stored value under the lock before
 * they write. Saving and loading are serialised by m_saveMutex, while the JSON section methods
 * take m_dataMutex for short stretches, so neither saveParam nor loadParam may be called with
 * m_dataMutex held.
 */
#include "module/base/simulator/CBasicData.h"

#include "core/interface/SBoardHotPlug.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/simulator/BasicDataJson.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/Cutils.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

using namespace basicdatajson;

namespace {

// The array type fixes the length at 23 bytes: a longer list does not compile, and a shorter one
// is silently filled up with zeros.
constexpr CBasicData::FunctionSupport kFunctionSupport = {0xAD, 0xFF, 0x0D, 0x48, 0x00, 0xF0, 0x90, 0x20,
                                                          0xC4, 0xFA, 0xBF, 0x75, 0x00, 0xEE, 0x0B, 0x00,
                                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::string kHotPlugTopic = "board_hot_plug";
// Bounds both the number of records in a batch and the group index, so it must not exceed the size
// of the groups array that is indexed after the check.
constexpr std::size_t kNetportGroupCount = 16;
constexpr uint16_t kNetportBright = 10000;

// The internal link to the cards: a fixed /24 of its own, apart from any host network.
tagSNetworkSetting eth1Setting()
{
    tagSNetworkSetting setting;
    const uint8_t ip[4] = {192, 168, 100, 10};
    const uint8_t mask[4] = {255, 255, 255, 0};
    const uint8_t gateway[4] = {192, 168, 100, 0};
    std::memcpy(setting.ip, ip, 4);
    std::memcpy(setting.mask, mask, 4);
    std::memcpy(setting.gateway, gateway, 4);
    return setting;
}

// Compares the raw object bytes, padding included, so T must be a plain record. A member that owns
// memory, such as a string, would be compared by its pointer and not by its contents.
template <typename T>
bool sameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Low byte first, read byte by byte, so the record needs no alignment and the host's byte order
// does not matter. The bytes 0x10, 0x27 give 0x2710, which is 10000.
uint16_t le16(const unsigned char* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

// A null hub is accepted: the settings are then stored in the save root instead of a product
// directory.
CBasicData::CBasicData(CDeviceSimulatorHelper* hub)
    : CBasicData(hub, hub != nullptr ? hub->getStoreDir() : CConfigure().getSaveProcessorParamPath())
{
}

// The lambda captures the hub pointer and not a slot count, so each call asks the hub for its
// current number, or gives 0 without a hub. The hub therefore has to outlive this object.
CBasicData::CBasicData(CDeviceSimulatorHelper* hub, const std::string& productDir)
    : IBaseStoreParam(productDir),
      m_ipcListData([hub] { return hub != nullptr ? hub->GetInputSlotCnt() : 0; }),
      m_ipData(this),
      m_hub(hub)
{
    BasicDataInit(0, 0);
    // The directory has to exist before moveLegacyFiles copies into it.
    CConfigure::createDirectorys(m_storeDir);
    // loadParam reads from this path, and a moved file named "basicParam" lands on exactly the
    // same one.
    m_storePath = m_storeDir + "/" + "basicParam";
    spdlog::info("CBasicData::CBasicData m_savePath:{}", m_storePath);
    // Done during construction, so that the first loadParam on this object already finds the
    // settings of an older layout.
    moveLegacyFiles();

    // Subscribing comes last because the callback uses this object and may run on another thread
    // once it is registered; by then the defaults and paths are in place.
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.priority = {2, 2};
    subscription.owner = this;
    subscription.callback = [this](Message::tagSBoardHotPlug& message) { onBoardHotPlug(message); };
    SelfMessager::subcribeObj<Message::tagSBoardHotPlug>(kHotPlugTopic, std::move(subscription));
    spdlog::info("CBasicData subcribeObj<SBoardHotPlug> {}", kHotPlugTopic);
}

CBasicData::~CBasicData()
{
    spdlog::info("CBasicData unSubscribe<SBoardHotPlug> {}", kHotPlugTopic);
    // Waits for a delivery that is running, so no handler outlives the members.
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    // The same topic and owner as in the constructor identify the subscription; priority and
    // callback are not needed here.
    subscription.owner = this;
    SelfMessager::unSubscribe<Message::tagSBoardHotPlug>(kHotPlugTopic, subscription);
}

// Copies each matching file from the save root into the store directory under its own file name,
// flushes it and then deletes the source. A file that fails a step is skipped without stopping the
// others, and because it stays in place, the next construction tries it again.
void CBasicData::moveLegacyFiles()
{
    const std::string saveRoot = CConfigure().getSaveProcessorParamPath();
    for (const std::string& legacy : CFileHandler::getMatchingFiles("basicParam", "", saveRoot)) {
        const std::string target = m_storeDir + "/" + std::filesystem::path(legacy).filename().string();
        // The old file goes only once its copy is on the disk: a failed copy, or a power cut while
        // the copy is still in the page cache, must not lose the settings.
        if (!CFileHandler::CopyFile(legacy, target)) {
            spdlog::error("CBasicData cannot copy the old parameter file {} to {}, it stays", legacy, target);
            continue;
        }
        if (!CFileHandler::SyncTree(target)) {
            spdlog::error("CBasicData cannot flush the copy {} of the old parameter file {}, it stays", target, legacy);
            continue;
        }
        CFileHandler::RemoveFile(legacy);
        spdlog::info("CBasicData moved the old parameter file {} to {}", legacy, target);
    }
}

// Zero resets the item in question and any other value keeps it. The constructor passes 0 for
// both, so a new object starts entirely from defaults.
void CBasicData::BasicDataInit(int keepNetwork, int keepEdid)
{
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        if (keepNetwork == 0) {
            m_network = CNetworkUtils::getDefalutIpAddress();
            // The default setting carries an all-zero MAC, whatever the helper filled in.
            std::fill(std::begin(m_network.mac), std::end(m_network.mac), uint8_t{0});
        }
        m_eth1Network = eth1Setting();
        m_deviceName = "Processor";
        // Bit 4 on and bit 5 off: the two bits that SetColorTemperatureBrightnessConstEable and
        // SetSimpleEDID write.
        m_miscellaneous = 0x10;
        m_functionSupport = kFunctionSupport;
        m_netportGroups.enable = 0;
        for (tagSNetportGroupEntry& entry : m_netportGroups.groups) {
            entry.bright = kNetportBright;
            entry.name = MyString<32>{};
            std::fill(std::begin(entry.content), std::end(entry.content), uint8_t{0});
        }
        m_convertCoefficient.fill(0.0F);
        if (keepEdid == 0) {
            m_edid.freq = 6000;
            m_edid.width = 1920;
            m_edid.height = 1080;
            // The mask keeps bits 2 to 7, 14 and 15 and clears the rest, then bit 8 is set: 0xFFFF
            // becomes 0xC1FC. The EDID data bytes are not touched by the reset.
            m_edid.flag = static_cast<uint16_t>((m_edid.flag & 0xC0FC) | 0x0100);
        }
        m_functionSwitchFlag = 0;
        m_inputBindings.clear();
        m_inputGroups.clear();
    }
    // Runs after m_dataMutex is released. The camera list is an object of its own, and the JSON
    // methods also use it without that lock.
    m_ipcListData.ClearVibIpcList();
}

// ---- Simple settings.

bool CBasicData::SetDeviceName(tagSDeviceName& name)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (m_deviceName == name.name) {
        return false;
    }
    m_deviceName = name.name;
    return true;
}

std::string CBasicData::GetDeviceName()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_deviceName;
}

bool CBasicData::SetDeviceOutputEdid(tagSDeviceEDID& edid)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (sameBytes(m_edid, edid)) {
        return false;
    }
    m_edid = edid;
    return true;
}

tagSDeviceEDID CBasicData::GetDeviceOutputEdid()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_edid;
}

namespace {
// Bit `bit` of `flags` := bit 0 of `value` when `value` differs from that bit.
template <typename T>
bool setFlagBit(T& flags, unsigned bit, unsigned char value)
{
    if (value == ((flags >> bit) & 1U)) {
        return false;
    }
    // Clears the bit and then puts the new one in, leaving the neighbouring bits alone. With flags
    // 0x10, bit 4 and value 0 the result is 0x00, and a second call with 0 returns false.
    flags = static_cast<T>((flags & ~(1U << bit)) | ((value & 1U) << bit));
    return true;
}
}  // namespace

bool CBasicData::SetColorTemperatureBrightnessConstEable(unsigned char& enable)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return setFlagBit(m_miscellaneous, 4, enable);
}

bool CBasicData::SetSimpleEDID(unsigned char& enable)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return setFlagBit(m_miscellaneous, 5, enable);
}

uint8_t CBasicData::GetVpMiscellaneous()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_miscellaneous;
}

bool CBasicData::EnableNetportGroup(unsigned char enable)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (m_netportGroups.enable == enable) {
        return false;
    }
    m_netportGroups.enable = enable;
    return true;
}

// Each record starts with a 16-bit index, followed by the bytes handed to `apply`. With 34-byte
// records, record 2 starts at offset 68 and its payload at 70. No buffer length is passed, so the
// caller must supply at least count * recordBytes bytes. A null pointer or a count outside 1 to 16
// changes nothing and returns false.
template <typename Apply>
bool CBasicData::applyNetportBatch(unsigned short count, const unsigned char* data, std::size_t recordBytes,
                                   Apply apply)
{
    if (data == nullptr || count < 1 || count > kNetportGroupCount) {
        return false;
    }
    bool changed = false;
    // Held across the whole batch, so readers never see half of it. `apply` runs under this lock
    // and must not call a method that takes it again.
    std::lock_guard<std::mutex> lock(m_dataMutex);
    for (unsigned short i = 0; i < count; ++i) {
        const unsigned char* record = data + i * recordBytes;
        const uint16_t index = le16(record);
        if (index >= kNetportGroupCount) {
            // Records before the bad index stay applied and still count in the result; those after
            // it are not looked at.
            break;
        }
        // `apply` must stand on the left of ||. The other way round, the first change would
        // short-circuit the expression and the remaining records would never be written.
        changed = apply(m_netportGroups.groups[index], record + 2) || changed;
    }
    return changed;
}

namespace {
// Converts the text to the stored type first, so the comparison sees the name exactly as it would
// be kept. Callers hold m_dataMutex.
bool setName(tagSNetportGroupEntry& entry, const std::string& text)
{
    MyString<32> name;
    name.Set(text);
    if (name == entry.name) {
        return false;
    }
    entry.name = name;
    return true;
}
}  // namespace

bool CBasicData::SetNetportGroupName(unsigned short count, const unsigned char* data)
{
    return applyNetportBatch(count, data, 34, [](tagSNetportGroupEntry& entry, const unsigned char* field) {
        const auto* text = reinterpret_cast<const char*>(field);
        // A name that fills all 32 bytes has no terminator, so the search is limited to the field.
        // "Wall" followed by 28 zero bytes gives a text of 4 characters.
        return setName(entry, std::string(text, std::find(text, text + 32, '\0')));
    });
}

bool CBasicData::SetNetportGroupName(unsigned short index, const std::string& name)
{
    if (index >= kNetportGroupCount) {
        return false;
    }
    // The text up to its first zero byte, as the stored field compares it.
    const std::string text(name.c_str());
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return setName(m_netportGroups.groups[index], text);
}

bool CBasicData::SetNetportGroupContent(unsigned short count, const unsigned char* data)
{
    // The stride of 34 is 2 index bytes plus 32 content bytes, so the size of entry.content and
    // this number must change together.
    return applyNetportBatch(count, data, 34, [](tagSNetportGroupEntry& entry, const unsigned char* content) {
        if (std::memcmp(entry.content, content, sizeof(entry.content)) == 0) {
            return false;
        }
        std::memcpy(entry.content, content, sizeof(entry.content));
        return true;
    });
}

bool CBasicData::SetNetportGroupBright(unsigned short count, const unsigned char* data)
{
    // Four bytes per record: the index and the brightness, both 16 bits with the low byte first.
    return applyNetportBatch(count, data, 4, [](tagSNetportGroupEntry& entry, const unsigned char* value) {
        const uint16_t bright = le16(value);
        if (entry.bright == bright) {
            return false;
        }
        entry.bright = bright;
        return true;
    });
}

void CBasicData::GetNetPortGroups(tagSNetportGroups& groups)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    groups = m_netportGroups;
}

bool CBasicData::SetUartParam(unsigned char uart, tagSUartParam& param)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    // The first call for a port inserts a default record and compares with that, so a first
    // setting equal to the default returns false.
    tagSUartParam& stored = m_uartParams[uart];
    if (sameBytes(stored, param)) {
        return false;
    }
    stored = param;
    return true;
}

void CBasicData::SetConvertCoefficient(const float* source, unsigned char bytes)
{
    if (source == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_dataMutex);
    // The size counts bytes, not floats, and is capped at 36. A shorter copy replaces only the
    // front: 8 bytes overwrite the first two coefficients and keep the other seven.
    std::memcpy(m_convertCoefficient.data(), source, std::min<std::size_t>(bytes, kConvertCoefficientBytes));
}

void CBasicData::GetConvertCoefficient(float* destination, unsigned char bytes)
{
    if (destination == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_dataMutex);
    // Bytes of the destination beyond the 36 stored ones are left untouched: a request for 40
    // fills 36 and does not write the last 4.
    std::memcpy(destination, m_convertCoefficient.data(), std::min<std::size_t>(bytes, kConvertCoefficientBytes));
}

bool CBasicData::SetOutputNetport(unsigned char enable)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return setFlagBit(m_functionSwitchFlag, 0, enable);
}

uint8_t CBasicData::GetFunctionSwitchFlag()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_functionSwitchFlag;
}

CBasicData::FunctionSupport CBasicData::GetFunctionSupportFlag()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_functionSupport;
}

void CBasicData::setFunctionSupportFlagForTesting(const FunctionSupport& flags)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_functionSupport = flags;
}

// ---- Network settings.

tagSNetworkSetting CBasicData::GetDeviceNetWork()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_network;
}

bool CBasicData::SetDeviceNetwork(const tagSNetworkSetting& setting)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (sameBytes(m_network, setting)) {
        return false;
    }
    m_network = setting;
    return true;
}

tagSNetworkSetting CBasicData::GetEth1NetworkSetting()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_eth1Network;
}

// ---- Persistence.

bool CBasicData::paramToJson(nlohmann::json& json)
{
    // The EDID, basic and misc writers each lock m_dataMutex for their own section, so the caller
    // must not hold it. A setter may run between two sections; each of these is consistent in
    // itself.
    SaveEdid(json);
    SaveBasic(json);
    SaveMisc(json);
    SaveInputBind(json);
    SaveInputGroup(json);
    SaveIpcListData(json);
    return true;
}

bool CBasicData::loadParamFromJson(const nlohmann::json& json)
{
    // A missing EDID, basic, misc or camera section leaves the current values as they are, so a
    // file without some of them still loads and the result is still true.
    LoadEdid(json);
    LoadBasic(json);
    LoadMisc(json);
    LoadInputBind(json);
    LoadInputGroup(json);
    LoadIpcListData(json);
    return true;
}

std::string CBasicData::saveParam()
{
    // Taken before m_dataMutex, never after it. Keeping this order everywhere prevents a deadlock
    // between a save and a setter.
    std::lock_guard<std::mutex> lock(m_saveMutex);
    // The qualified name calls the base version; a plain saveParam() would call this override
    // again and block on the mutex already held.
    const std::string saved = IBaseStoreParam::saveParam();
    CDualBackupParamStore(&m_ipData).saveParam();
    return saved;
}

bool CBasicData::loadParam()
{
    std::lock_guard<std::mutex> lock(m_saveMutex);
    CDualBackupParamStore(&m_ipData).loadParam();
    return IBaseStoreParam::loadParamFromFile(m_storePath);
}

void CBasicData::SaveEdid(nlohmann::json& json)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    // The data bytes are written as an array of numbers, the form LoadEdid reads back element by
    // element.
    json["edid"] = {{"OGEDIDInfo_freq", m_edid.freq},
                    {"OGEDIDInfo_width", m_edid.width},
                    {"OGEDIDInfo_height", m_edid.height},
                    {"OGEDIDInfo_flag", m_edid.flag},
                    {"OGEDIDInfo_data", std::vector<uint8_t>(std::begin(m_edid.data), std::end(m_edid.data))}};
}

void CBasicData::SaveBasic(nlohmann::json& json)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    json["basic"] = {{"basic_deviceName", m_deviceName}, {"basic_UFuncSwitchFlag", m_functionSwitchFlag}};
}

void CBasicData::SaveMisc(nlohmann::json& json)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    json["misc"] = {{"misc_flag", m_miscellaneous}};
}

void CBasicData::SaveIpcListData(nlohmann::json& json)
{
    tagSVibIpcList list;
    m_ipcListData.GetVibIpcList(list);
    // An empty list writes no "IpcInfoVector" key, and LoadIpcListData then leaves the list in
    // memory unchanged.
    if (list.cameras.empty()) {
        return;
    }
    nlohmann::json& cameras = json["IpcInfoVector"];
    cameras = nlohmann::json::array();
    for (const tagSVibIpcInfo& camera : list.cameras) {
        cameras.push_back({{"IpcInfoID", camera.id},
                           {"IpcInfoName", camera.name},
                           {"IpcInfoType", camera.type},
                           {"IpcInfoUrl", camera.url},
                           {"IpcInfoBrand", camera.brand},
                           {"IpcInfoAddMethod", camera.addMethod}});
    }
}

void CBasicData::LoadEdid(const nlohmann::json& json)
{
    const nlohmann::json* section = member(json, "edid");
    if (section == nullptr) {
        return;
    }
    // Starts from a fresh record and not from m_edid, so fields missing in the section take the
    // record's defaults instead of the current values.
    tagSDeviceEDID edid;
    readNumber(*section, "OGEDIDInfo_freq", edid.freq);
    readNumber(*section, "OGEDIDInfo_width", edid.width);
    readNumber(*section, "OGEDIDInfo_height", edid.height);
    readNumber(*section, "OGEDIDInfo_flag", edid.flag);
    if (const nlohmann::json* data = member(*section, "OGEDIDInfo_data")) {
        // Two forms are accepted: a string, converted by StringToByteGroup, and an array of
        // numbers as SaveEdid writes it.
        if (data->is_string()) {
            Cutils::StringToByteGroup(edid.data, sizeof(edid.data), data->get<std::string>());
        } else if (data->is_array()) {
            // Limits the loop to the buffer: surplus elements are ignored, and a shorter array
            // leaves the remaining bytes at their initial value.
            const std::size_t count = std::min(data->size(), sizeof(edid.data));
            for (std::size_t i = 0; i < count; ++i) {
                if (!toNumber((*data)[i], edid.data[i])) {
                    spdlog::warn("LoadEDID: data byte {} is not a number, 0 taken", i);
                    edid.data[i] = 0;
                }
            }
        } else {
            spdlog::warn("LoadEDID: OGEDIDInfo_data holds a {}, data left zero", data->type_name());
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        if (!sameBytes(m_edid, edid)) {
            m_edid = edid;
        }
    }
    spdlog::debug("LoadEDID");
}

void CBasicData::LoadBasic(const nlohmann::json& json)
{
    const nlohmann::json* section = member(json, "basic");
    if (section == nullptr) {
        return;
    }
    tagSDeviceName name;
    if (readString(*section, "basic_deviceName", name.name)) {
        // SetDeviceName takes m_dataMutex itself, so this call has to stay outside the lock used
        // for the flag below.
        SetDeviceName(name);
    }
    uint8_t flag = 0;
    if (readNumber(*section, "basic_UFuncSwitchFlag", flag)) {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_functionSwitchFlag = flag;
    }
    spdlog::debug("LoadBasic");
}

void CBasicData::LoadMisc(const nlohmann::json& json)
{
    const nlohmann::json* section = member(json, "misc");
    uint8_t flag = 0;
    // The value is parsed into a local first, so a missing or unreadable entry keeps the current
    // flags.
    if (section != nullptr && readNumber(*section, "misc_flag", flag)) {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_miscellaneous = flag;
    }
}

void CBasicData::LoadIpcListData(const nlohmann::json& json)
{
    // The key must be checked first, because operator[] on a const JSON object may not be used
    // with a key that is absent.
    if (!json.is_object() || !json.contains("IpcInfoVector")) {
        return;
    }
    const nlohmann::json& cameras = json["IpcInfoVector"];
    if (!cameras.is_array()) {
        spdlog::error("ipc vector is not array!\n");
        return;
    }
    // The loaded cameras replace the list instead of being added to it. Clearing comes after the
    // type check, so a malformed section does not wipe the existing entries.
    m_ipcListData.ClearVibIpcList();
    for (const nlohmann::json& element : cameras) {
        // Created anew for every element, so a field that is missing takes its default and not the
        // value of the camera before.
        tagSVibIpcInfo camera;
        readNumber(element, "IpcInfoID", camera.id);
        readString(element, "IpcInfoName", camera.name);
        readString(element, "IpcInfoUrl", camera.url);
        readNumber(element, "IpcInfoType", camera.type);
        readNumber(element, "IpcInfoBrand", camera.brand);
        readNumber(element, "IpcInfoAddMethod", camera.addMethod);
        m_ipcListData.AddVibIpc(camera);
    }
    spdlog::debug("LoadIpcListData");
}
