#pragma once

#include "module/base/simulator/CRTCAndSystemTime.h"
#include "module/base/types/MyFixedTypes.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#pragma pack(push, 1)
// A date and time as the host sends it, local time of the device.
struct tagSCurrentTime {
    uint16_t year = 1900;
    uint8_t month = 1;
    uint8_t day = 1;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};
#pragma pack(pop)
static_assert(sizeof(tagSCurrentTime) == 7, "seven bytes, as the host sends them");

// The device serial number as stored and reported (not necessarily text).
using tagSSerialNum = MyArray<uint8_t, 32>;

// The product name the device reports instead of its own when enabled.
struct tagSCustomProductType {
    uint8_t enable = 0;
    std::string name;
};

class CDeviceSimulatorHelper;

// Device-wide identity and access settings that survive a change of product variant: the login
// account, password and flag, the serial number, the custom product type, and the device clock.
// Kept in "secureParam" directly in the save root.
//
// The password is kept only as a salted PBKDF2 hash (in memory and in the file) and is never
// logged or reported: the account record carries zeros in its place. The defaults of a fresh
// device (account and password "907380") are the settings VORA_LOGIN_ACCOUNT and
// VORA_LOGIN_PASSWORD.
//
// The setters return true only when the stored value changed; none writes the file (callers queue
// a save).
class CSecurityData : public IBaseStoreParam {
public:
    static constexpr std::size_t kAccountLength = 32;
    static constexpr std::size_t kPasswordLength = 16;
    static constexpr std::size_t kAccountPasswordLength = 1 + kAccountLength + kPasswordLength;
    // Byte 0 login flag, bytes 1-32 account, bytes 33-48 password (always zeros here).
    using AccountPassword = std::array<uint8_t, kAccountPasswordLength>;

    explicit CSecurityData(CDeviceSimulatorHelper* hub = nullptr);

    bool SetDeviceLoginFlag(uint8_t flag);
    // Stores the first 32 bytes of the account and the first 16 of the password.
    bool SetDeviceUserAccountPassword(const std::string& account, const std::string& password);
    // Exact comparison with the stored pair (lengths included); the outcome is also kept as the
    // login-verified flag.
    bool VerifyDeviceUserAccountPassword(const std::string& account, const std::string& password);
    bool GetLoginVerified() const { return m_loginVerified.load(); }
    AccountPassword GetDeviceUserAccountPassword();

    // Sets both clocks (apply != 0) and keeps the time; false when it repeats the last time set or
    // a clock could not be set (the time is then not kept, so the host can try again).
    bool SetCurrentTime(const tagSCurrentTime& time, int apply);
    // The system's current local time.
    std::tm GetCurrentTime();

    tagSSerialNum GetSerialNum();
    bool SetSerialNum(const tagSSerialNum& serial);

    tagSCustomProductType GetCustomProductType();
    bool EnableCustomProductType(uint8_t enable);
    // Takes only the name of `type`.
    bool SetCustomProductTypeName(const tagSCustomProductType& type);

    bool paramToJson(nlohmann::json& json) override;
    // Takes what the file holds; values missing or of a wrong type keep what they were (logged).
    bool loadParamFromJson(const nlohmann::json& json) override;
    std::string saveParam() override;
    bool loadParam() override;

    // Back to the defaults of a fresh device.
    void SecurityDataInit();

private:
    struct SPasswordHash {
        std::array<uint8_t, 16> salt{};
        std::array<uint8_t, 32> hash{};
        uint32_t iterations = 0;
    };
    // A new random salt for every password set.
    static SPasswordHash hashPassword(const std::string& password);
    static bool passwordMatches(const SPasswordHash& stored, const std::string& password);

    void LoadSerialNum(const nlohmann::json& json);
    void LoadCustomProductType(const nlohmann::json& json);
    void LoadLoginInfo(const nlohmann::json& json);

    [[maybe_unused]] CDeviceSimulatorHelper* m_hub;
    std::mutex m_paramMutex;
    // Guards the values below: the setters run on the command threads, paramToJson on the save thread.
    mutable std::mutex m_dataMutex;
    uint8_t m_loginFlag = 0;
    MyString<kAccountLength> m_account;
    SPasswordHash m_password;
    std::atomic<bool> m_loginVerified{false};
    CRTCAndSystemTime m_clock;
    tagSCurrentTime m_lastSetTime;
    tagSSerialNum m_serialNum{};
    tagSCustomProductType m_customProductType;
};
