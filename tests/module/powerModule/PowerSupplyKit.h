#pragma once

// Power supplies and the main board's ARM chip on a fake I2C driver, by device and register, in
// place of the real buses.

#include "core/iic/CIIC.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "module/powerModule/CPowerSimulator.h"
#include "platform/i2c/II2cDriver.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace powerkit {

using Bytes = std::vector<uint8_t>;

// Every device answers the registers it was given; a read of anything else fails the transfer,
// as a slot without a supply does. The ARM chip (0x48) keeps what is written to its
// power-on register 0x0B and answers it from register 0x0E, unless it is set to ignore writes.
class CPmbusDevices : public II2cDriver {
public:
    void set(uint8_t address8, uint8_t command, Bytes bytes)
    {
        std::lock_guard lock(m_mutex);
        m_registers[{address8 >> 1, command}] = std::move(bytes);
    }
    void clear(uint8_t address8)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_registers, [&](const auto& entry) { return entry.first.first == (address8 >> 1); });
    }
    void ignoreArmWrites(bool ignore)
    {
        std::lock_guard lock(m_mutex);
        m_ignoreArmWrites = ignore;
    }
    // The bytes of each write message: node path and 7-bit address with the bytes.
    std::vector<std::pair<std::string, Bytes>> writes() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

    int openNode(const std::string& devicePath) override
    {
        std::lock_guard lock(m_mutex);
        m_paths.push_back(devicePath);
        return static_cast<int>(m_paths.size()) + 100;
    }
    void closeNode(int /*fd*/) override {}
    int transfer(int fd, std::span<SI2cMessage> messages) override
    {
        std::lock_guard lock(m_mutex);
        const std::string path = m_paths.at(static_cast<std::size_t>(fd - 101));
        if (messages.size() == 1 && (messages[0].flags & SI2cMessage::kRead) == 0) {
            const Bytes bytes(messages[0].buffer, messages[0].buffer + messages[0].length);
            m_writes.emplace_back(path, bytes);
            if (messages[0].address == (CPowerModuleBase::kArmChipAddress >> 1) && bytes.size() == 2 &&
                bytes[0] == 0x0B && !m_ignoreArmWrites) {
                m_registers[{messages[0].address, CPowerModuleBase::kArmPowerOnModeRegister}] = {bytes[1]};
            }
            return 1;
        }
        if (messages.size() != 2 || messages[0].length != 1) {
            return -1;
        }
        const auto found = m_registers.find({messages[0].address, messages[0].buffer[0]});
        if (found == m_registers.end()) {
            return -1;
        }
        std::fill_n(messages[1].buffer, messages[1].length, uint8_t{0});
        std::copy_n(found->second.begin(), std::min<std::size_t>(found->second.size(), messages[1].length),
                    messages[1].buffer);
        return 2;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::map<std::pair<int, uint8_t>, Bytes> m_registers;
    std::vector<std::pair<std::string, Bytes>> m_writes;
    bool m_ignoreArmWrites = false;
};

// For its scope the supplies' bus and the ARM chip's bus are buses on `devices`.
class CScopedPowerBuses {
public:
    CScopedPowerBuses()
    {
        m_previous = II2cDriver::install(devices);
        m_supplies = std::make_unique<CIIC>();
        m_arm = std::make_unique<CIIC7>();
        II2cDriver::install(m_previous);
        CPowerSimulator::setSupplyBusForTesting(m_supplies.get());
        CPowerModuleBase::setArmBusForTesting(m_arm.get());
    }
    ~CScopedPowerBuses()
    {
        CPowerSimulator::setSupplyBusForTesting(nullptr);
        CPowerModuleBase::setArmBusForTesting(nullptr);
    }
    CScopedPowerBuses(const CScopedPowerBuses&) = delete;
    CScopedPowerBuses& operator=(const CScopedPowerBuses&) = delete;

    std::shared_ptr<CPmbusDevices> devices = std::make_shared<CPmbusDevices>();

private:
    std::shared_ptr<II2cDriver> m_previous;
    std::unique_ptr<CIIC> m_supplies;
    std::unique_ptr<CIIC7> m_arm;
};

// MFR_ID as a supply answers it: the length byte, then the text.
inline Bytes mfrId(const std::string& text)
{
    Bytes bytes{static_cast<uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// A LINEAR11 word, low byte first, of mantissa × 2^exponent.
inline Bytes linear11(int mantissa, int exponent)
{
    const auto word = static_cast<uint16_t>(((exponent & 0x1F) << 11) | (mantissa & 0x7FF));
    return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

}  // namespace powerkit
