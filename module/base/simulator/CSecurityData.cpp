/*
 * Keeps the login, serial number, custom product type and last set time in memory and converts all
 * but the time to and from the securityInfo object of the stored parameters. The constructor fills
 * in defaults; a load overwrites only what it can read. m_dataMutex guards short copies and
 * writes, while the slow password hashing runs outside it. It is non-recursive, so code holding it
 * must not call a setter or loader. A login is stored with a salted hash, and a check derives the
 * hash again with the stored salt and count.
 */
#include "module/base/simulator/CSecurityData.h"
#include "platform/CEnvironment.h"

#include "runtime/configure/CConfigure.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr const char* kDefaultLogin = "907380";
// PBKDF2-HMAC-SHA256. The count keeps a login check on the device's ARM core in the order of
// tens of milliseconds; it is stored with each hash, so it can be raised later.
constexpr uint32_t kIterations = 10000;
// Upper bound for a count read from the file, 1000 times the one used for new hashes. It keeps a
// damaged file from making a login check run for a very long time, and it fits the int that
// OpenSSL takes.
constexpr uint32_t kMaxIterations = 10'000'000;

std::string setting(const char* name)
{
    std::string value = CEnvironment::text(name);
    return !value.empty() ? value : std::string(kDefaultLogin);
}

template <std::size_t N>
std::string toHex(const std::array<uint8_t, N>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

template <std::size_t N>
bool fromHex(const std::string& text, std::array<uint8_t, N>& bytes)
{
    if (text.size() != 2 * N) {
        return false;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    for (std::size_t i = 0; i < N; ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            // The bytes before the bad digit are already written; LoadLoginInfo therefore decodes
            // into a local record and drops it on failure.
            return false;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// The members of securityInfo that a loader reads; null when the path is missing.
const nlohmann::json* securityMember(const nlohmann::json& json, const char* name)
{
    if (!json.is_object()) {
        return nullptr;
    }
    const auto info = json.find("securityInfo");
    if (info == json.end() || !info->is_object()) {
        return nullptr;
    }
    const auto member = info->find(name);
    // Points into the caller's json and lasts only as long as that. A member that is present but
    // null gives a non-null pointer.
    return member == info->end() ? nullptr : &*member;
}

}  // namespace

CSecurityData::CSecurityData(CDeviceSimulatorHelper* hub)
    : IBaseStoreParam(CConfigure().getSaveProcessorParamPath() + "/"), m_hub(hub)
{
    // Directly in the save root, outside every product directory: it survives a change of product.
    m_storePath = m_storeDir + "/" + "secureParam";
    // Must come before any load, since the loaders keep the current value of whatever they cannot
    // read.
    SecurityDataInit();
}

void CSecurityData::SecurityDataInit()
{
    MyString<kPasswordLength> password;
    // Cut to 16 bytes before hashing, because passwordMatches refuses anything longer; a hash of
    // the uncut text could never be matched.
    password.Set(setting("VORA_LOGIN_PASSWORD"));
    // Hashed before the lock, so that thousands of rounds do not hold up the other threads.
    const SPasswordHash hash = hashPassword(password.ToString());
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_loginFlag = 0;
    m_account.Set(setting("VORA_LOGIN_ACCOUNT"));
    m_password = hash;
    m_loginVerified = false;
    m_lastSetTime = tagSCurrentTime{};
    m_serialNum = tagSSerialNum{};
    m_customProductType = tagSCustomProductType{};
}

CSecurityData::SPasswordHash CSecurityData::hashPassword(const std::string& password)
{
    SPasswordHash result;
    // Kept with the hash, so records made with another count still verify after kIterations
    // changes.
    result.iterations = kIterations;
    if (RAND_bytes(result.salt.data(), static_cast<int>(result.salt.size())) != 1) {
        // The generator of the system: still a salt of its own for every password.
        std::random_device random;
        std::generate(result.salt.begin(), result.salt.end(), [&] { return static_cast<uint8_t>(random()); });
    }
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), result.salt.data(),
                      static_cast<int>(result.salt.size()), static_cast<int>(result.iterations), EVP_sha256(),
                      static_cast<int>(result.hash.size()), result.hash.data());
    return result;
}

bool CSecurityData::passwordMatches(const SPasswordHash& stored, const std::string& password)
{
    // The stored text holds at most 16 bytes and no zero byte: nothing else can equal it.
    if (password.size() > kPasswordLength || password.find('\0') != std::string::npos || stored.iterations == 0) {
        // An iteration count of 0 marks a record in which no password has been set.
        return false;
    }
    std::array<uint8_t, 32> hash{};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), stored.salt.data(),
                          static_cast<int>(stored.salt.size()), static_cast<int>(stored.iterations), EVP_sha256(),
                          static_cast<int>(hash.size()), hash.data()) != 1) {
        return false;
    }
    // Compares all 32 bytes whatever the position of the first difference, so the time taken does
    // not show how much matched.
    return CRYPTO_memcmp(hash.data(), stored.hash.data(), hash.size()) == 0;
}

bool CSecurityData::SetDeviceLoginFlag(uint8_t flag)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (m_loginFlag == flag) {
        return false;
    }
    m_loginFlag = flag;
    return true;
}

// Works in two locked steps with the hashing between them: copy the stored pair, then write the
// new one. If two callers overlap, the later write wins, but account and password change under one
// lock and are never mixed.
bool CSecurityData::SetDeviceUserAccountPassword(const std::string& account, const std::string& password)
{
    SPasswordHash stored;
    std::string storedAccount;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        stored = m_password;
        storedAccount = m_account.ToString();
    }
    // A repeat is found by checking the password against the stored hash; comparing two hashes
    // would not do, as each new one has its own salt.
    if (account == storedAccount && passwordMatches(stored, password)) {
        return false;
    }
    MyString<kPasswordLength> cut;
    cut.Set(password);
    const SPasswordHash hash = hashPassword(cut.ToString());
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_account.Set(account);
    m_password = hash;
    return true;
}

bool CSecurityData::VerifyDeviceUserAccountPassword(const std::string& account, const std::string& password)
{
    SPasswordHash stored;
    std::string storedAccount;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        stored = m_password;
        storedAccount = m_account.ToString();
    }
    const bool verified = account == storedAccount && passwordMatches(stored, password);
    // Holds the outcome of the latest check only: a failed attempt clears an earlier success.
    m_loginVerified = verified;
    if (verified) {
        spdlog::info("SetLoginVerifyPassword success");
    } else {
        spdlog::info("SetLoginVerifyPassword Failed account or password error");
    }
    return verified;
}

CSecurityData::AccountPassword CSecurityData::GetDeviceUserAccountPassword()
{
    AccountPassword record{};
    std::lock_guard<std::mutex> lock(m_dataMutex);
    record[0] = m_loginFlag;
    std::copy(m_account.m_data.begin(), m_account.m_data.end(), record.begin() + 1);
    // Bytes 33-48, the password, stay zero: only its hash is kept.
    return record;
}

bool CSecurityData::SetCurrentTime(const tagSCurrentTime& time, int apply)
{
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        // A bytewise comparison works because the struct is packed without padding. It looks at
        // the last request, not at the running clock, so the same time sent again an hour later is
        // still a repeat.
        if (std::memcmp(&time, &m_lastSetTime, sizeof(time)) == 0) {
            return false;
        }
    }
    if (apply != 0) {
        std::tm calendar{};
        // struct tm counts years from 1900 and months from 0: 15 March 2024 becomes year 124,
        // month 2.
        calendar.tm_year = time.year - 1900;
        calendar.tm_mon = time.month - 1;
        calendar.tm_mday = time.day;
        calendar.tm_hour = time.hour;
        calendar.tm_min = time.minute;
        calendar.tm_sec = time.second;
        calendar.tm_isdst = 0;
        // Both clocks are tried even if the first fails, so on false one of them may already have
        // changed; the log says which.
        const bool rtcSet = m_clock.SetRTCTime(calendar);
        const bool systemSet = m_clock.SetCSTTime(calendar);
        if (!rtcSet || !systemSet) {
            spdlog::error("CSecurityData::SetCurrentTime: clock not set (hardware clock {}, system time {})", rtcSet,
                          systemSet);
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(m_dataMutex);
    // Kept only after the clocks are set: remembered earlier, a failed request would be turned
    // away as a repeat on the next try.
    m_lastSetTime = time;
    return true;
}

std::tm CSecurityData::GetCurrentTime()
{
    return m_clock.GetCSTTime();
}

tagSSerialNum CSecurityData::GetSerialNum()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_serialNum;
}

bool CSecurityData::SetSerialNum(const tagSSerialNum& serial)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (m_serialNum == serial) {
        return false;
    }
    m_serialNum = serial;
    return true;
}

tagSCustomProductType CSecurityData::GetCustomProductType()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_customProductType;
}

bool CSecurityData::EnableCustomProductType(uint8_t enable)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (m_customProductType.enable == enable) {
        return false;
    }
    m_customProductType.enable = enable;
    return true;
}

bool CSecurityData::SetCustomProductTypeName(const tagSCustomProductType& type)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (m_customProductType.name == type.name) {
        return false;
    }
    m_customProductType.name = type.name;
    return true;
}

bool CSecurityData::paramToJson(nlohmann::json& json)
{
    spdlog::info("CSecuityParamStore::paramToJson");
    std::lock_guard<std::mutex> lock(m_dataMutex);
    nlohmann::json& info = json["securityInfo"];
    info["serial_num"]["serial_num"] = std::vector<uint8_t>(m_serialNum.begin(), m_serialNum.end());
    // These keys must be spelled exactly as in LoadCustomProductType; a different spelling would
    // leave the values in files already written unread.
    info["csutomproducttype"] = {{"csutomproducttype_name", m_customProductType.name},
                                 {"csutomproducttypeo_enable", m_customProductType.enable}};
    info["login_info"] = {{"account", m_account.ToString()},
                          {"login_flag", m_loginFlag},
                          {"password_hash", toHex(m_password.hash)},
                          {"password_iterations", m_password.iterations},
                          {"password_salt", toHex(m_password.salt)}};
    return true;
}

// Each loader stands alone, so one unreadable section does not stop the others, and the result is
// true even then. m_dataMutex is not held here because the loaders lock it themselves.
bool CSecurityData::loadParamFromJson(const nlohmann::json& json)
{
    spdlog::info("CSecuityParamStore::loadParamFromJson");
    LoadSerialNum(json);
    LoadCustomProductType(json);
    LoadLoginInfo(json);
    return true;
}

void CSecurityData::LoadSerialNum(const nlohmann::json& json)
{
    const nlohmann::json* object = securityMember(json, "serial_num");
    if (object == nullptr) {
        spdlog::warn("{} jsRootData is not exist!!!", "LoadSerialNum");
        return;
    }
    if (object->is_null()) {
        return;
    }
    const auto member = object->is_object() ? object->find("serial_num") : object->end();
    if (object->is_object() && member != object->end() && !member->is_null()) {
        // Filled apart from the stored number, so a bad entry halfway leaves that one whole.
        tagSSerialNum bytes{};
        bool read = true;
        if (member->is_array()) {
            // Entries past the 32nd are ignored, and a shorter list fills only the first bytes.
            for (std::size_t i = 0; i < std::min(member->size(), bytes.size()) && read; ++i) {
                read = jsonToByte((*member)[i], bytes[i]);
            }
        } else if (member->is_string()) {
            read = bytes.FromArrString(member->get<std::string>());
        } else {
            read = false;
        }
        if (!read) {
            spdlog::warn("LoadSerialNum: serial_num is neither a list of numbers nor a text of numbers, kept");
        } else {
            std::lock_guard<std::mutex> lock(m_dataMutex);
            if (m_serialNum != bytes) {
                m_serialNum = bytes;
            }
        }
    }
    spdlog::debug("LoadSerialNumInfo");
}

void CSecurityData::LoadCustomProductType(const nlohmann::json& json)
{
    const nlohmann::json* object = securityMember(json, "csutomproducttype");
    if (object == nullptr) {
        spdlog::warn("{} jsRootData is not exist!!!", "LoadCustomProductType");
        return;
    }
    if (object->is_null() || !object->is_object()) {
        return;
    }
    // A missing key becomes null, so absent and null values are both passed over without a
    // warning.
    const nlohmann::json enable = object->value("csutomproducttypeo_enable", nlohmann::json());
    if (!enable.is_null()) {
        uint8_t flag = 0;
        if (jsonToByte(enable, flag)) {
            EnableCustomProductType(flag);
        } else {
            spdlog::warn("LoadCustomProductType: csutomproducttypeo_enable is not a number, kept");
        }
    }
    const nlohmann::json name = object->value("csutomproducttype_name", nlohmann::json());
    if (!name.is_null()) {
        if (name.is_string()) {
            SetCustomProductTypeName(tagSCustomProductType{0, name.get<std::string>()});
        } else {
            spdlog::warn("LoadCustomProductType: csutomproducttype_name is not a text, kept");
        }
    }
    spdlog::debug("LoadCustomProductTypeInfo");
}

void CSecurityData::LoadLoginInfo(const nlohmann::json& json)
{
    const nlohmann::json* object = securityMember(json, "login_info");
    if (object == nullptr || !object->is_object()) {
        // A file of an earlier layout: the login settings stay the defaults.
        return;
    }
    const nlohmann::json flag = object->value("login_flag", nlohmann::json());
    uint8_t loginFlag = 0;
    // The flag is taken on its own, even when the account record below is refused.
    if (!flag.is_null() && jsonToByte(flag, loginFlag)) {
        SetDeviceLoginFlag(loginFlag);
    }
    const nlohmann::json account = object->value("account", nlohmann::json());
    const nlohmann::json hash = object->value("password_hash", nlohmann::json());
    const nlohmann::json salt = object->value("password_salt", nlohmann::json());
    const nlohmann::json iterations = object->value("password_iterations", nlohmann::json());
    SPasswordHash password;
    // Account, hash, salt and count are taken together or not at all, since a mixed record would
    // not match the password. The type tests come before the reads because get throws on a wrong
    // type. The unsigned test shuts out negative and fractional counts.
    if (!account.is_string() || !hash.is_string() || !salt.is_string() || !iterations.is_number_unsigned() ||
        !fromHex(hash.get<std::string>(), password.hash) || !fromHex(salt.get<std::string>(), password.salt) ||
        iterations.get<uint64_t>() == 0 || iterations.get<uint64_t>() > kMaxIterations) {
        spdlog::warn("LoadLoginInfo: account or password record not readable, kept");
        return;
    }
    // The limit was tested on the 64-bit value; narrowed first, 4294967297 would have become 1 and
    // passed.
    password.iterations = static_cast<uint32_t>(iterations.get<uint64_t>());
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_account.Set(account.get<std::string>());
    m_password = password;
}

std::string CSecurityData::saveParam()
{
    // Keeps saves and loads from overlapping. It is separate from m_dataMutex, which paramToJson
    // and the loaders lock themselves, so the setters do not wait for file work.
    std::lock_guard<std::mutex> lock(m_paramMutex);
    return IBaseStoreParam::saveParam();
}

bool CSecurityData::loadParam()
{
    std::lock_guard<std::mutex> lock(m_paramMutex);
    return loadParamFromFile(m_storePath);
}
