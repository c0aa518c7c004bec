#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <mutex>

// Login account, device clock and serial number.
//
// Stand-in: kept in memory only, without the parameter file, the RTC and the
// one-second tick of the device model, which are not built yet. A fresh device
// has no login account and an all-zero serial number; the clock is the
// system's local time.
class CSecurityData {
public:
    static constexpr std::size_t kAccountPasswordLength = 49;
    static constexpr std::size_t kSerialNumLength = 32;
    // Byte 0 login flag, bytes 1-32 account, bytes 33-48 password, NUL-padded.
    using AccountPassword = std::array<uint8_t, kAccountPasswordLength>;
    using SerialNum = std::array<uint8_t, kSerialNumLength>;

    AccountPassword GetDeviceUserAccountPassword();
    void SetDeviceUserAccountPassword(const AccountPassword& record);
    SerialNum GetSerialNum();
    void SetSerialNum(const SerialNum& serial);
    // The device clock, broken down in local time.
    std::tm GetCurrentTime();

private:
    std::mutex m_mutex;
    AccountPassword m_accountPassword{};
    SerialNum m_serialNum{};
};
