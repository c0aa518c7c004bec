/*
 * Reads power supplies over PMBus and turns the raw words into volts, amperes, watts, degrees and
 * fan speeds. GetManufactureID is asked before a reader exists and searches the MFR_ID text for a
 * known maker; the reader then built for that maker fetches each value on request and caches none.
 * A failed read becomes zeros at the lowest level, so the conversions above it need no error path.
 */
#include "module/powerModule/CPowerSimulator.h"

#include "core/iic/CIIC.h"

#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace {
// Not owned; null selects the process's own bus.
std::atomic<CIICBase*> g_supplyBusOverride{nullptr};

// The MFR_ID block as a text, length byte included, stopping at nothing: the maker's name is
// searched anywhere in the bytes read.
std::string blockText(const uint8_t* data, int len)
{
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
}

bool contains(const std::string& text, const char* name)
{
    return text.find(name) != std::string::npos;
}

// Len must not exceed the 16 bytes of the buffer; the callers ask for 9, 11 or 14. A failed read
// gives a text of zero bytes, in which no maker's name is found.
std::string readMfrId(uint8_t address, int len)
{
    std::array<uint8_t, 16> data{};
    if (CPowerSimulator::supplyBus()->ReadByte(address, CPowerSimulator::kMfrId, data.data(), len) != 0) {
        data.fill(0);
    }
    return blockText(data.data(), len);
}
}  // namespace

CPowerSimulator::CPowerSimulator(std::string name, uint8_t address) : m_name(std::move(name)), m_address(address) {}

CIICBase* CPowerSimulator::supplyBus()
{
    if (CIICBase* bus = g_supplyBusOverride.load()) {
        return bus;
    }
    return CIIC::getInstance();
}

void CPowerSimulator::setSupplyBusForTesting(CIICBase* bus)
{
    g_supplyBusOverride.store(bus);
}

void CPowerSimulator::read(uint8_t command, uint8_t* data, int len) const
{
    if (supplyBus()->ReadByte(m_address, command, data, len) != 0) {
        std::memset(data, 0, static_cast<std::size_t>(len));
    }
}

float CPowerSimulator::readLinear11(uint8_t command) const
{
    std::array<uint8_t, 2> word{};
    read(command, word.data(), 2);
    return numericFormatLINEAR11(word[0], word[1]);
}

// For 0xF310 the exponent bits are 30, so -2, and the mantissa is 784: 784 / 4 = 196. For 0x07FF
// the exponent is 0 and the mantissa 1023 - 1024 = -1.
float CPowerSimulator::numericFormatLINEAR11(uint8_t low, uint8_t high)
{
    // Bits 15-11: the exponent, bits 10-0: the mantissa, both two's complement.
    const int exponentBits = (high >> 3) & 0x1F;
    const int exponent = (exponentBits & 0x10) != 0 ? exponentBits - 32 : exponentBits;
    const int magnitude = ((high & 0x03) << 8) | low;
    const int mantissa = (high & 0x04) != 0 ? magnitude - 1024 : magnitude;
    return static_cast<float>(std::ldexp(static_cast<double>(mantissa), exponent));
}

// The mantissa is unsigned here, unlike in LINEAR11. Mode 0x17 has exponent bits 23, so -9, and
// the word 0x1800 gives 6144 / 512 = 12 V.
float CPowerSimulator::numericFormatLINEAR16(uint8_t low, uint8_t high, uint8_t mode) const
{
    if ((mode & 0xE0) != 0) {
        spdlog::error("{}, power not support linear16", m_name);
        return -1.0F;
    }
    const int exponentBits = mode & 0x1F;
    const int exponent = (exponentBits & 0x10) != 0 ? exponentBits - 32 : exponentBits;
    const int mantissa = (high << 8) | low;
    return static_cast<float>(std::ldexp(static_cast<double>(mantissa), exponent));
}

bool CPowerSimulator::isPowerValid()
{
    return false;
}

// The generic reader matches no supply; the makers' readers override this.
bool CPowerSimulator::isManufactureMatched()
{
    return false;
}

std::string CPowerSimulator::GetVersion()
{
    return {};
}

float CPowerSimulator::GetPowerSupplyOut()
{
    constexpr uint8_t kLinearExponentMinus9 = 0x17;
    uint8_t mode = 0;
    read(kVoutMode, &mode, 1);
    // A failed read leaves mode at 0, so a supply that does not answer also ends here with 0 W.
    if (mode != kLinearExponentMinus9) {
        spdlog::error("{}, power supply linearMode not support!!!", m_name);
        return 0.0F;
    }
    std::array<uint8_t, 2> vout{};
    read(kReadVout, vout.data(), 2);
    const float volts = numericFormatLINEAR16(vout[0], vout[1], mode);
    return volts * readLinear11(kReadIout);
}

// Voltage and current come from two separate reads; if either fails, its zero makes the product 0
// W.
float CPowerSimulator::GetPowerSupplyIn()
{
    const float volts = readLinear11(kReadVin);
    return volts * readLinear11(kReadIin);
}

std::map<powerTemperaturePoint, float> CPowerSimulator::GetPowerTemperature()
{
    return {{0, readLinear11(kReadTemperature1)}};
}

std::map<uint8_t, uint16_t> CPowerSimulator::GetPowerFanSpeed()
{
    const float speed = readLinear11(kReadFanSpeed1);
    // A negative or out-of-range reading is no speed a fan can have: it is clamped rather than
    // wrapped into a large one.
    const float clamped = std::fmin(std::fmax(speed, 0.0F), 65535.0F);
    return {{kReadFanSpeed1, static_cast<uint16_t>(clamped)}};
}

uint8_t CPowerSimulator::GetManufactureID(uint8_t address)
{
    static constexpr std::pair<uint8_t, const char*> kMakers[] = {{kMakerGreatWall, "Great Wall"}, {kMakerFsp, "FSP"}};
    // Eleven bytes just hold the longest name: the length byte and the ten characters of "Great
    // Wall".
    const std::string text = readMfrId(address, 11);
    for (const auto& [id, name] : kMakers) {
        if (contains(text, name)) {
            return id;
        }
    }
    return kMakerNone;
}

// Asks the supply on every call, so a swapped or silent one stops matching and refreshPowerStatus
// replaces or drops the reader.
bool CPowerGreadWallCRPS800N2::isManufactureMatched()
{
    return contains(readMfrId(m_address, 14), "Great Wall");
}

std::string CPowerGreadWallCRPS800N2::GetVersion()
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::array<uint8_t, 6> revision{};
    read(kMfrRevision, revision.data(), static_cast<int>(revision.size()));
    std::string text;
    // Two hex digits per byte, high half first: 0x3A becomes "3a". The text is always 12
    // characters long, all "0" after a failed read.
    for (const uint8_t byte : revision) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    spdlog::info("pos {} : manufacture reversion {}", m_name, text);
    return text;
}

std::map<powerTemperaturePoint, float> CPowerGreadWallCRPS800N2::GetPowerTemperature()
{
    // Points 1 and 2 do not follow the command order: point 1 is READ_TEMPERATURE_3 and point 2 is
    // READ_TEMPERATURE_2.
    return {{0, readLinear11(kReadTemperature1)},
            {1, readLinear11(kReadTemperature3)},
            {2, readLinear11(kReadTemperature2)}};
}

bool CPowerFSPGroup2Q01A::isManufactureMatched()
{
    // The supply is asked, as the other maker's is, but its answer decides nothing.
    (void)readMfrId(m_address, 9);
    // getPowerConnected therefore reports the slot as connected for as long as this reader exists.
    return true;
}
