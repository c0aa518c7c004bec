// The PMBus readers of the chassis power supplies.
#include "module/powerModule/CPowerSimulator.h"
#include "tests/module/powerModule/PowerSupplyKit.h"
#include "tests/runtime/configure/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using powerkit::Bytes;
using powerkit::linear11;
using powerkit::mfrId;

// Checks how the power supply readers turn raw PMBus answers into watts, temperatures, fan speeds
// and version text. The first tests hand bytes straight to the two number formats; the later ones
// place answers on simulated buses under one supply address and let the readers fetch them. The
// fixture loads a complete set of answers before each test, and a test then overrides a command or
// clears the supply. Readers fetch at each call, so an answer changed after a reader is built
// still counts.
constexpr uint8_t kSupply = 0xB2;

TEST(PowerSupplyReader, Linear11Words)
{
    struct Case {
        // Low byte first, the order in which the converter takes them. The upper five bits of the
        // word are a signed exponent, the lower eleven a signed mantissa: 0xF00A gives exponent -2
        // and mantissa 10, so 10 / 4 = 2.5.
        uint8_t low, high;
        float value;
    };
    const Case cases[] = {
        {0x20, 0xD3, 12.5F},                                             // exponent -6, mantissa 800
        {0x00, 0x04, -1024.F},                                           // sign bit of the mantissa
        {0xFF, 0x07, -1.F},    {0xFF, 0x03, 1023.F}, {0x02, 0x08, 4.F},  // exponent +1
        {0x0A, 0xF0, 2.5F},                                              // exponent -2
        {0x00, 0x00, 0.F},
    };
    for (const Case& c : cases) {
        // The casts to int matter: a uint8_t would be streamed as a character, not as a hex
        // number.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.high) << " " << int(c.low));
        EXPECT_FLOAT_EQ(CPowerSimulator::numericFormatLINEAR11(c.low, c.high), c.value);
    }
}

TEST(PowerSupplyReader, Linear16TakesItsExponentFromTheModeAndRefusesOtherFormats)
{
    CPowerSimulator reader("JD1", kSupply);
    // Mode 0x17 holds the five-bit exponent 10111, which is -9, and the word 0x1800 is 6144: 6144
    // / 512 = 12.
    EXPECT_FLOAT_EQ(reader.numericFormatLINEAR16(0x00, 0x18, 0x17), 12.0F);
    EXPECT_FLOAT_EQ(reader.numericFormatLINEAR16(0xFF, 0xFF, 0x00), 65535.F);  // the mantissa is unsigned
    EXPECT_FLOAT_EQ(reader.numericFormatLINEAR16(0x03, 0x00, 0x01), 6.F);
    LogCapture log;
    // Mode 0x40 has a bit set above the five exponent bits, so it is not the linear format. The
    // result is then -1, which no unsigned mantissa can give, plus a log line with the position.
    EXPECT_FLOAT_EQ(reader.numericFormatLINEAR16(0x00, 0x18, 0x40), -1.F);
    EXPECT_EQ(log.count("JD1, power not support linear16"), 1U) << log.text();
}

TEST(PowerSupplyReader, TheMakerIsFoundInTheFirstElevenBytesOfMfrId)
{
    struct Case {
        const char* name;
        Bytes answer;  // empty: the supply does not answer
        uint8_t maker;
    };
    // "Great Wall" alone is found, but one more character in front pushes its end out of the bytes
    // read. The shorter "FSP" still fits after two other letters.
    const Case cases[] = {
        {"great wall", mfrId("Great Wall"), CPowerSimulator::kMakerGreatWall},
        {"fsp", mfrId("FSP-GROUP"), CPowerSimulator::kMakerFsp},
        {"fsp later in the text", mfrId("ABFSP"), CPowerSimulator::kMakerFsp},
        {"other maker", mfrId("DELTA"), CPowerSimulator::kMakerNone},
        {"name cut at byte 11", mfrId("XGreat Wall"), CPowerSimulator::kMakerNone},
        {"no supply", {}, CPowerSimulator::kMakerNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop so that each case has its own buses; the last case sets no answer
        // and relies on that.
        powerkit::CScopedPowerBuses buses;
        if (!c.answer.empty()) {
            buses.devices->set(kSupply, CPowerSimulator::kMfrId, c.answer);
        }
        EXPECT_EQ(CPowerSimulator::GetManufactureID(kSupply), c.maker);
    }
}

class PowerSupplyReadings : public ::testing::Test {
protected:
    // The values multiply to round results: 230 V at 2.5 A is 575 W in, 12 V at 25 A is 300 W out,
    // and the fan gives 1000 * 2^3 = 8000.
    void SetUp() override
    {
        set(CPowerSimulator::kReadVin, linear11(230, 0));
        set(CPowerSimulator::kReadIin, linear11(10, -2));  // 2.5 A
        set(CPowerSimulator::kVoutMode, {0x17});
        set(CPowerSimulator::kReadVout, {0x00, 0x18});  // 12 V
        set(CPowerSimulator::kReadIout, linear11(25, 0));
        set(CPowerSimulator::kReadTemperature1, linear11(30, 0));
        set(CPowerSimulator::kReadTemperature2, linear11(81, -1));  // 40.5
        set(CPowerSimulator::kReadTemperature3, linear11(50, 0));
        set(CPowerSimulator::kReadFanSpeed1, linear11(1000, 3));
        set(CPowerSimulator::kMfrRevision, {0x01, 0xAB, 0x00, 0x7F, 0xC0, 0x0D});
    }
    void set(uint8_t command, Bytes bytes) { buses.devices->set(kSupply, command, std::move(bytes)); }

    powerkit::CScopedPowerBuses buses;
};

TEST_F(PowerSupplyReadings, EachMakersReaderConvertsTheSupplysReadings)
{
    CPowerGreadWallCRPS800N2 greatWall("JD1", kSupply);
    CPowerFSPGroup2Q01A fsp("JD1", kSupply);
    // The casts give both list entries the same type; without them the loop could not deduce one
    // for the braces.
    for (CPowerSimulator* reader : {static_cast<CPowerSimulator*>(&greatWall), static_cast<CPowerSimulator*>(&fsp)}) {
        EXPECT_TRUE(reader->isPowerValid());
        EXPECT_FLOAT_EQ(reader->GetPowerSupplyIn(), 575.F);
        EXPECT_FLOAT_EQ(reader->GetPowerSupplyOut(), 300.F);
        EXPECT_EQ(reader->GetPowerFanSpeed(), (std::map<uint8_t, uint16_t>{{0x90, 8000}}));
    }
    // Points 1 and 2 of a Great Wall supply are its third and second sensors.
    EXPECT_EQ(greatWall.GetPowerTemperature(),
              (std::map<powerTemperaturePoint, float>{{0, 30.F}, {1, 50.F}, {2, 40.5F}}));
    // The same three sensors answer, but the FSP reader reports just the first one.
    EXPECT_EQ(fsp.GetPowerTemperature(), (std::map<powerTemperaturePoint, float>{{0, 30.F}}));

    LogCapture log;
    EXPECT_EQ(greatWall.GetVersion(), "01ab007fc00d");
    EXPECT_EQ(log.count("pos JD1 : manufacture reversion 01ab007fc00d"), 1U) << log.text();
    // The revision bytes are on the bus for this reader too, yet its version text is empty.
    EXPECT_EQ(fsp.GetVersion(), "");
}

TEST_F(PowerSupplyReadings, OutputPowerNeedsTheLinearModeWithExponentMinusNine)
{
    set(CPowerSimulator::kVoutMode, {0x16});
    CPowerGreadWallCRPS800N2 reader("JD1", kSupply);
    LogCapture log;
    // Mode 0x16 is still linear, with exponent -10, and 0x1800 would read as 6 V. The reader gives
    // 0 W instead of using it.
    EXPECT_FLOAT_EQ(reader.GetPowerSupplyOut(), 0.F);
    EXPECT_EQ(log.count("JD1, power supply linearMode not support!!!"), 1U) << log.text();
    // Input power stays available, because both its factors are LINEAR11 words that carry their
    // own exponent.
    EXPECT_FLOAT_EQ(reader.GetPowerSupplyIn(), 575.F);
}

TEST_F(PowerSupplyReadings, ASupplyThatStopsAnsweringReadsAsZeroAndANegativeFanReadingAsStopped)
{
    CPowerGreadWallCRPS800N2 reader("JD1", kSupply);
    set(CPowerSimulator::kReadFanSpeed1, linear11(-5, 0));
    // -5 is held at 0; converted straight to the map's uint16_t it would wrap to 65531.
    EXPECT_EQ(reader.GetPowerFanSpeed(), (std::map<uint8_t, uint16_t>{{0x90, 0}}));
    buses.devices->clear(kSupply);
    EXPECT_FLOAT_EQ(reader.GetPowerSupplyIn(), 0.F);
    // A silent supply keeps its keys in the maps and only the values drop to zero, so code that
    // looks up a fan or temperature point still finds it.
    EXPECT_EQ(reader.GetPowerFanSpeed(), (std::map<uint8_t, uint16_t>{{0x90, 0}}));
    EXPECT_EQ(reader.GetPowerTemperature(), (std::map<powerTemperaturePoint, float>{{0, 0.F}, {1, 0.F}, {2, 0.F}}));
    // Six revision bytes make twelve hex digits, here all zero, so silence does not give an empty
    // text.
    EXPECT_EQ(reader.GetVersion(), "000000000000");
}

TEST_F(PowerSupplyReadings, MakerChecks)
{
    set(CPowerSimulator::kMfrId, mfrId("Great Wall Power"));
    CPowerGreadWallCRPS800N2 greatWall("JD1", kSupply);
    CPowerFSPGroup2Q01A fsp("JD1", kSupply);
    CPowerSimulator generic("JD1", kSupply);
    EXPECT_TRUE(greatWall.isManufactureMatched());
    EXPECT_TRUE(fsp.isManufactureMatched());
    EXPECT_FALSE(generic.isManufactureMatched());
    // The base class used directly neither matches a maker nor counts as valid, even while the
    // supply answers.
    EXPECT_FALSE(generic.isPowerValid());
    // The Great Wall check reads 14 bytes: a name beyond byte 11 still matches.
    set(CPowerSimulator::kMfrId, mfrId("ABGreat Wall"));
    EXPECT_TRUE(greatWall.isManufactureMatched());
    set(CPowerSimulator::kMfrId, mfrId("FSP-GROUP"));
    EXPECT_FALSE(greatWall.isManufactureMatched());
    EXPECT_TRUE(fsp.isManufactureMatched());
}

}  // namespace
