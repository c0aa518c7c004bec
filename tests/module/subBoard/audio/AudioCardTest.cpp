/*
 * Exercises the audio card and its audio sources. The first chip-0 record fed to a card creates
 * its eight interfaces, and later ones refresh rates and levels; the settings live in each
 * interface's CAudioSource and travel to and from a JSON file. The file tests cover a round trip,
 * a start before or after the interfaces exist, and which entries of a file are taken. The last
 * tests use a source without a card and check what its setters report as a change and what each
 * reset leaves alone.
 */
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr uint16_t kAudioSlot = 4101;

// The payload of the card's chip-0 record: input rates at 46 and 49 (24 bits), input levels at
// 56.., output levels at 84...
std::vector<uint8_t> audioPayload(uint32_t rate01, uint32_t rate23, std::vector<uint8_t> levels = {})
{
    std::vector<uint8_t> data(300, 0);
    inputkit::putLE(data, 46, rate01, 3);
    inputkit::putLE(data, 49, rate23, 3);
    // Levels after the eighth are ignored and those not given stay 0. The fifth, i = 4, lands at
    // 80 + 4 = 84.
    for (std::size_t i = 0; i < levels.size() && i < 8; ++i) {
        data[i < 4 ? 56 + i : 80 + i] = levels[i];
    }
    return data;
}

class AudioCard : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        // A file left by an earlier test could be loaded at the card's start, so the directory is
        // removed. The base SetUp runs first because the path comes from the device, and with ec a
        // failed removal does not throw.
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/audioBoard", ec);
    }
    CAudioBoardSimulator* card(uint16_t slot = kAudioSlot)
    {
        auto* created = dynamic_cast<CAudioBoardSimulator*>(
            device()->createSubBoardSimulator(slot, Board_Audio, BoardSet_Audio, 1));
        boardkit::drainHotPlugDeliveries();
        return created;
    }
    static std::set<ESubBoardChangeFlag> feed(CAudioBoardSimulator& c, uint8_t chip, std::vector<uint8_t> data)
    {
        // The record is a named local because the view must not outlive it. The returned set is
        // empty when the card announces no change.
        const inputkit::CRecord record(inputkit::chipRecord(Board_Audio, chip, std::move(data), c.GetSlot()));
        return c.updateVideoInfo(record.view());
    }
    static CAudioSource* source(CAudioBoardSimulator& c, uint8_t idx)
    {
        // The port exists only after a chip-0 record, and the tests dereference the result
        // unchecked, so they must feed one first.
        auto* port = c.getPortSimulator<CAudioPortSimulator*>(idx);
        return port != nullptr ? port->getAudioSource() : nullptr;
    }
};

TEST_F(AudioCard, IsCreatedByTheFactoryWithTwoChipsAndItsFileName)
{
    CAudioBoardSimulator* c = card();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name(), "AUDIO_BOARD_SIMULATOR");
    EXPECT_EQ(c->GetBoardSet(), BoardSet_Audio);
    EXPECT_NE(c->GetChipSimluator(SAllChipIdx(0)), nullptr);
    EXPECT_NE(c->GetChipSimluator(SAllChipIdx(1)), nullptr);
    EXPECT_EQ(c->getPortCount(), 8u);
    EXPECT_EQ(c->getStorePath(),
              device()->getDeviceSimulatorHelper()->getStoreDir() + "/audioBoard/s4101b208audioBoard.json");
}

TEST_F(AudioCard, TheFirstChip0RecordMakesEightInterfacesOnce)
{
    CAudioBoardSimulator* c = card();
    ASSERT_NE(c, nullptr);
    // Creating the interfaces is what raises the flag. The first rate serves inputs 0 and 1, where
    // 47995 becomes 48000, and the second serves inputs 2 and 3.
    EXPECT_EQ(feed(*c, 0, audioPayload(47995, 44100, {1, 2, 3, 4, 5, 6, 7, 8})),
              std::set<ESubBoardChangeFlag>{SubBoardChange_VideoInfo});
    const std::vector<CAudioPortSimulator*> ports = c->getPortSimulators<CAudioPortSimulator*>();
    ASSERT_EQ(ports.size(), 8u);
    for (uint8_t i = 0; i < 8; ++i) {
        EXPECT_EQ(ports[i]->GetPortIdxToBoard(), i);
        EXPECT_EQ(ports[i]->GetPortType(), i < 4 ? 0x50 : 0x51);
        EXPECT_EQ(ports[i]->getAudioSource()->getAudioMaxSignalInfo(), i + 1);
    }
    // Rounded to the nearest 100; outputs always at 48000.
    const std::vector<uint32_t> rates{48000, 48000, 44100, 44100, 48000, 48000, 48000, 48000};
    for (uint8_t i = 0; i < 8; ++i) {
        EXPECT_EQ(source(*c, i)->getAudioSampleRate(), rates[i]) << int(i);
    }
    EXPECT_TRUE(c->getIsAudioIn());
    EXPECT_TRUE(c->getIsAudioOut());

    // Once the interfaces exist, a further record raises no flag even though it changes rates and
    // levels. 32049 rounds down to 32000, and 32050, exactly half way, rounds up to 32100.
    EXPECT_TRUE(feed(*c, 0, audioPayload(32049, 32050, {9})).empty());
    EXPECT_EQ(c->getPortSimulators<CAudioPortSimulator*>().size(), 8u);
    EXPECT_EQ(source(*c, 0)->getAudioSampleRate(), 32000u);
    EXPECT_EQ(source(*c, 2)->getAudioSampleRate(), 32100u);
    EXPECT_EQ(source(*c, 0)->getAudioMaxSignalInfo(), 9);
}

TEST_F(AudioCard, AChip1RecordOnlySetsTheAudioFlags)
{
    CAudioBoardSimulator* c = card();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(feed(*c, 1, audioPayload(48000, 48000)).empty());
    // Creating interfaces is left to chip 0, so source() would give null for this card.
    EXPECT_TRUE(c->getPortSimulators<CAudioPortSimulator*>().empty());
    EXPECT_TRUE(c->getIsAudioIn());
    EXPECT_TRUE(c->getIsAudioOut());
}

TEST_F(AudioCard, AShortRecordReadsZerosPastItsEnd)
{
    CAudioBoardSimulator* c = card();
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t> data = audioPayload(48000, 48000, {5, 5, 5, 5, 5, 5, 5, 5});
    // Bytes 0 to 48 remain: the first rate at 46 to 48 survives whole, while the second rate from
    // 49 and the levels from 56 are gone. The zero rate is stored and replaces the source's
    // default of 48000.
    data.resize(49);
    feed(*c, 0, data);
    EXPECT_EQ(source(*c, 0)->getAudioSampleRate(), 48000u);
    EXPECT_EQ(source(*c, 2)->getAudioSampleRate(), 0u);
    EXPECT_EQ(source(*c, 0)->getAudioMaxSignalInfo(), 0);
}

TEST_F(AudioCard, RefusesPortTypesOutsideTheAudioKinds)
{
    CAudioBoardSimulator* c = card();
    ASSERT_NE(c, nullptr);
    // 0x52 is the highest type accepted; 0x53 and 0x4F lie just outside the range, and a refused
    // type gives null.
    EXPECT_NE(c->CreateAudioPortSimulator(0x52, SAllChipIdx(0), SFpgaChipPort(9)), nullptr);
    EXPECT_EQ(c->CreateAudioPortSimulator(0x53, SAllChipIdx(0), SFpgaChipPort(10)), nullptr);
    EXPECT_EQ(c->CreateAudioPortSimulator(0x4F, SAllChipIdx(0), SFpgaChipPort(10)), nullptr);
}

TEST_F(AudioCard, OutsideTheInputSlotsCarriesError1)
{
    CAudioBoardSimulator* outside = card(241 + 1000);
    ASSERT_NE(outside, nullptr);
    outside->checkSlot();
    EXPECT_FALSE(outside->isSlotMatch());
    EXPECT_EQ(outside->getErrorCode().count(BoardError_SlotMismatch), 1u);
    // checkSlot() returns false here and for the matching card below, so its result does not tell
    // whether the slot fits. isSlotMatch() and the error code do.
    EXPECT_FALSE(outside->checkSlot());

    CAudioBoardSimulator* inside = card();
    ASSERT_NE(inside, nullptr);
    EXPECT_FALSE(inside->checkSlot());
    EXPECT_TRUE(inside->isSlotMatch());
    EXPECT_TRUE(inside->getErrorCode().empty());
}

TEST_F(AudioCard, SettingsRoundTripThroughTheFile)
{
    CAudioBoardSimulator* c = card();
    ASSERT_NE(c, nullptr);
    feed(*c, 0, audioPayload(48000, 48000));
    CAudioSource* s5 = source(*c, 5);
    s5->setAudioName({"stage left"});
    s5->setAudioInterfaceMode(2);
    s5->setAudioMixingSwitch(1);
    s5->setAudioInterfaceVolume({0, 80});
    s5->setAudioDelay(120);
    ASSERT_FALSE(c->saveParam().empty());

    nlohmann::json file;
    ASSERT_TRUE(c->readParamFileToJson(c->getStorePath(), file));
    const nlohmann::json& info = file["audioBoardInfo"];
    EXPECT_EQ(info["boardHeader"], (nlohmann::json{{"boardSlot", 4101}, {"boardType", 208}}));
    ASSERT_EQ(info["audioInfo"].size(), 8u);
    EXPECT_EQ(info["audioInfo"][5], (nlohmann::json{{"audioType", 0x51},
                                                    {"audioIdx", 5},
                                                    {"audioInterfaceParamInfo",
                                                     {{"interfaceName", "stage left"},
                                                      {"interfaceMode", 2},
                                                      {"mixingSwitch", 1},
                                                      {"interfaceVolumeEnable", false},
                                                      {"interfaceVolume", 80},
                                                      {"interfaceDelay", 120}}}}));

    // init() puts the defaults back, as delay 0 shows, so the values checked after the load can
    // only come from the file. s5 is used on, as the interfaces themselves stay.
    c->init();
    EXPECT_EQ(s5->getAudioDelay(), 0u);
    ASSERT_TRUE(c->loadParam());
    EXPECT_EQ(s5->getAudioName().name, "stage left");
    EXPECT_EQ(s5->getAudioInterfaceMode(), 2);
    EXPECT_EQ(s5->getAudioMixingSwitch(), 1);
    EXPECT_EQ(s5->getAudioInterfaceVolume(), (tagSAudioValumeParam{0, 80}));
    EXPECT_EQ(s5->getAudioDelay(), 120u);
    EXPECT_EQ(source(*c, 4)->getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 50}));
}

// A card reports its chips over one or more board-information answers, and it starts (loads its
// file) at the first fault-free one: its interfaces, which come from chip-0 records, may be created
// before or after that. Either way they get what the file stored; nothing is written before the
// start's load, the start of a card with a file writes nothing, and a save while the interfaces
// are missing keeps their stored entries.
class AudioCardLateInterfaces : public AudioCard, public ::testing::WithParamInterface<bool> {};

TEST_P(AudioCardLateInterfaces, TakeTheStoredSettingsAndSavesKeepThem)
{
    const bool chip0BeforeStart = GetParam();
    CAudioBoardSimulator* c = card();
    ASSERT_NE(c, nullptr);
    // Only interfaces 3 and 6 have entries, each with part of the settings, so whatever is not
    // named here must keep its default after the load.
    const nlohmann::json stored = {
        {"audioBoardInfo",
         {{"boardHeader", {{"boardSlot", kAudioSlot}, {"boardType", 208}}},
          {"audioInfo",
           {{{"audioType", 0x50},
             {"audioIdx", 3},
             {"audioInterfaceParamInfo", {{"interfaceVolumeEnable", true}, {"interfaceVolume", 20}}}},
            {{"audioType", 0x51}, {"audioIdx", 6}, {"audioInterfaceParamInfo", {{"interfaceName", "desk"}}}}}}}}};
    // SetUp removed the directory, and an ofstream does not create one. The temporary stream
    // closes at the end of its statement, so the file is complete before the card reads it.
    std::filesystem::create_directories(std::filesystem::path(c->getStorePath()).parent_path());
    std::ofstream(c->getStorePath()) << stored.dump();
    const auto storedInterfaces = [&] {
        nlohmann::json file;
        EXPECT_TRUE(c->readParamFileToJson(c->getStorePath(), file));
        return file["audioBoardInfo"]["audioInfo"];
    };

    // Set up before the records and the start, so that a save asked for by either is seen.
    savekit::CapturedSaves saves;
    feed(*c, 1, audioPayload(48000, 48000));
    if (chip0BeforeStart) {
        feed(*c, 0, audioPayload(48000, 48000));
    }
    // Before its start the card holds defaults: the save thread passes it by.
    EXPECT_FALSE(c->isSaveEnabled());
    // The start loads the file. Interfaces that already exist take their entries now; otherwise
    // the card has to hold the entries until the interfaces are created.
    c->startDone();
    boardkit::drainHotPlugDeliveries();
    EXPECT_TRUE(c->isSaveEnabled());
    if (!chip0BeforeStart) {
        // No interface yet: a save writes the stored interfaces back as they were.
        ASSERT_FALSE(c->saveParam().empty());
        // Had the card not held on to the entries, this save would have wiped interfaces 3 and 6
        // from the file. They sit at positions 0 and 1 because the list still has only the two
        // stored entries.
        const nlohmann::json kept = storedInterfaces();
        ASSERT_EQ(kept.size(), 2u) << kept.dump();
        EXPECT_EQ(kept[0]["audioInterfaceParamInfo"]["interfaceVolume"], 20);
        EXPECT_EQ(kept[1]["audioInterfaceParamInfo"]["interfaceName"], "desk");
        const inputkit::CRecord late(inputkit::chipRecord(Board_Audio, 0, audioPayload(48000, 48000), c->GetSlot()));
        // This record creates the interfaces after the file was loaded. No second load is made, so
        // the held entries must be applied on creation.
        c->updateSingle(late.view());
    }
    ASSERT_EQ(c->getPortSimulators<CAudioPortSimulator*>().size(), 8u);
    EXPECT_EQ(source(*c, 3)->getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 20}));
    EXPECT_EQ(source(*c, 6)->getAudioName().name, "desk");
    EXPECT_EQ(source(*c, 2)->getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 50}));
    // The card had a file: neither its start nor its interfaces ask for a save.
    EXPECT_EQ(saves.count(c), 0u);
    ASSERT_FALSE(c->saveParam().empty());
    const nlohmann::json all = storedInterfaces();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[3]["audioInterfaceParamInfo"]["interfaceVolume"], 20);
    EXPECT_EQ(all[6]["audioInterfaceParamInfo"]["interfaceName"], "desk");
}

INSTANTIATE_TEST_SUITE_P(Orders, AudioCardLateInterfaces, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Chip0BeforeTheStart" : "Chip0AfterTheStart"; });

struct SFileCase {
    const char* name;
    nlohmann::json file;
    // What loadParamFromJson() returns. True does not mean that a setting was applied: a file for
    // another slot also gives true.
    bool result;
    // Delay of interfaces 0 and 1 afterwards (both start at 7), volume of interface 0.
    uint32_t delay0;
    uint32_t delay1;
    tagSAudioValumeParam volume0;
};

class AudioCardFile : public AudioCard, public ::testing::WithParamInterface<SFileCase> {};

TEST_P(AudioCardFile, TakesWhatTheFileNames)
{
    CAudioBoardSimulator* c = card();
    ASSERT_NE(c, nullptr);
    feed(*c, 0, audioPayload(48000, 48000));
    // 7 differs from the default 0 and from the delays 1, 3 and 4 in the files, so finding it
    // afterwards means the load left the interface alone.
    source(*c, 0)->setAudioDelay(7);
    source(*c, 1)->setAudioDelay(7);
    EXPECT_EQ(c->loadParamFromJson(GetParam().file), GetParam().result);
    EXPECT_EQ(source(*c, 0)->getAudioDelay(), GetParam().delay0);
    EXPECT_EQ(source(*c, 1)->getAudioDelay(), GetParam().delay1);
    EXPECT_EQ(source(*c, 0)->getAudioInterfaceVolume(), GetParam().volume0);
}

// Wraps entries in a file whose header matches the card unless another slot or type is given.
// nlohmann::json makes a braced list an object when each element is a pair starting with a string,
// and an array otherwise, so the braces in the cases decide whether a list of entries or a single
// object results.
nlohmann::json fileWith(nlohmann::json entries, int slot = kAudioSlot, int type = 208)
{
    return {{"audioBoardInfo", {{"boardHeader", {{"boardSlot", slot}, {"boardType", type}}}, {"audioInfo", entries}}}};
}

const tagSAudioValumeParam kDefaultVolume{1, 50};

// Only the file without a header gives false. Entries are applied only if the header's slot and
// type are the card's own. An entry without audioIdx goes to interface 0 and one without audioType
// is accepted, but type 0x51 for interface 1, which is of type 0x50, is skipped. Of two entries
// for interface 1 with delays 3 and 4, the later leaves 4. A volume of 10 is dropped when
// interfaceVolumeEnable is absent, leaving {1, 50}, and taken when that key is present, even as
// false, giving {0, 10}.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioCardFile,
    ::testing::Values(
        SFileCase{
            "NoHeader", {{"audioBoardInfo", {{"audioInfo", nlohmann::json::array()}}}}, false, 7, 7, kDefaultVolume},
        SFileCase{"ForeignSlot",
                  fileWith({{{"audioIdx", 0}, {"audioInterfaceParamInfo", {{"interfaceDelay", 1}}}}}, 4102), true, 7, 7,
                  kDefaultVolume},
        SFileCase{"ForeignType",
                  fileWith({{{"audioIdx", 0}, {"audioInterfaceParamInfo", {{"interfaceDelay", 1}}}}}, kAudioSlot, 209),
                  true, 7, 7, kDefaultVolume},
        SFileCase{"NoAudioInfo",
                  {{"audioBoardInfo", {{"boardHeader", {{"boardSlot", kAudioSlot}, {"boardType", 208}}}}}},
                  true,
                  7,
                  7,
                  kDefaultVolume},
        SFileCase{"WithoutIndexMeansInterface0", fileWith({{{"audioInterfaceParamInfo", {{"interfaceDelay", 3}}}}}),
                  true, 3, 7, kDefaultVolume},
        SFileCase{
            "OtherTypeSkipped",
            fileWith({{{"audioType", 0x51}, {"audioIdx", 1}, {"audioInterfaceParamInfo", {{"interfaceDelay", 3}}}}}),
            true, 7, 7, kDefaultVolume},
        SFileCase{"LaterElementWins",
                  fileWith({{{"audioIdx", 1}, {"audioInterfaceParamInfo", {{"interfaceDelay", 3}}}},
                            {{"audioIdx", 1}, {"audioInterfaceParamInfo", {{"interfaceDelay", 4}}}}}),
                  true, 7, 4, kDefaultVolume},
        SFileCase{"VolumeWithoutEnableIgnored",
                  fileWith({{{"audioIdx", 0}, {"audioInterfaceParamInfo", {{"interfaceVolume", 10}}}}}), true, 7, 7,
                  kDefaultVolume},
        SFileCase{
            "VolumeWithEnable",
            fileWith({{{"audioIdx", 0},
                       {"audioInterfaceParamInfo", {{"interfaceVolume", 10}, {"interfaceVolumeEnable", false}}}}}),
            true, 7, 7, tagSAudioValumeParam{0, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The audio source.

TEST(AudioSource, SettersReportChangesOnly)
{
    CAudioSource s(0x50);
    EXPECT_EQ(s.getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 50}));
    EXPECT_EQ(s.getAudioSampleRate(), 48000u);
    // Repeating a call with the same value must give false, so a caller can tell a real change
    // from a repeated setting.
    EXPECT_TRUE(s.setAudioName({"a"}));
    EXPECT_FALSE(s.setAudioName({"a"}));
    EXPECT_TRUE(s.setAudioInterfaceMode(1));
    EXPECT_FALSE(s.setAudioInterfaceMode(1));
    EXPECT_TRUE(s.setAudioMixingSwitch(1));
    EXPECT_FALSE(s.setAudioMixingSwitch(1));
    // The pair is compared as a whole: from {1, 50} first the volume changes, then only the enable
    // part, and each counts as a change.
    EXPECT_TRUE(s.setAudioInterfaceVolume({1, 51}));
    EXPECT_TRUE(s.setAudioInterfaceVolume({0, 51}));
    EXPECT_FALSE(s.setAudioInterfaceVolume({0, 51}));
    EXPECT_TRUE(s.setAudioDelay(5));
    EXPECT_FALSE(s.setAudioDelay(5));
    EXPECT_TRUE(s.setAudioSampleRate(44100));
    EXPECT_FALSE(s.setAudioSampleRate(44100));
    EXPECT_TRUE(s.setAudioMaxSignalInfo(3));
    EXPECT_FALSE(s.setAudioMaxSignalInfo(3));
    nlohmann::json j;
    // The settings changed above do not show up here; the text is the same fixed pair whatever the
    // source holds.
    s.toJson(j);
    EXPECT_EQ(j, (nlohmann::json{{"audio source", "information"}}));
}

TEST(AudioSource, InitResetsSettingsAndResetModeOnlyMixingAndVolume)
{
    CAudioSource s(0x51);
    // Moves each value away from its default, so that the checks can tell a value that was reset
    // from one that was kept.
    const auto change = [&s] {
        s.setAudioName({"x"});
        s.setAudioInterfaceMode(3);
        s.setAudioMixingSwitch(1);
        s.setAudioInterfaceVolume({0, 9});
        s.setAudioDelay(40);
        s.setAudioSampleRate(32000);
        s.setAudioMaxSignalInfo(77);
    };
    change();
    s.resetMode();
    EXPECT_EQ(s.getAudioInterfaceMode(), 3);
    EXPECT_EQ(s.getAudioName().name, "x");
    EXPECT_EQ(s.getAudioDelay(), 40u);
    EXPECT_EQ(s.getAudioMixingSwitch(), 0);
    EXPECT_EQ(s.getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 50}));

    // Repeated because resetMode() has already reset the mixing switch and the volume, which would
    // leave Init() nothing to prove there.
    change();
    s.Init();
    EXPECT_EQ(s.getAudioName().name, "");
    EXPECT_EQ(s.getAudioInterfaceMode(), 0);
    EXPECT_EQ(s.getAudioMixingSwitch(), 0);
    EXPECT_EQ(s.getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 50}));
    EXPECT_EQ(s.getAudioDelay(), 0u);
    EXPECT_EQ(s.getAudioSampleRate(), 48000u);
    // The signal level comes from the card's records and is not a setting: Init() leaves 77 in
    // place, although it does reset the sample rate.
    EXPECT_EQ(s.getAudioMaxSignalInfo(), 77);
}

struct SRateCase {
    const char* name;
    tagSInputBoardAudioInfo next;
    bool changed;
};

class AudioSourceRate : public ::testing::TestWithParam<SRateCase> {};

TEST_P(AudioSourceRate, SmallRateDriftIsNoChange)
{
    CAudioSource s(0x50);
    tagSInputBoardAudioInfo first;
    first.isAudio = 1;
    first.channelNum = 2;
    first.samplingRate = 48000;
    ASSERT_TRUE(s.setAudioInputBoardInfo(first));
    EXPECT_EQ(s.setAudioInputBoardInfo(GetParam().next), GetParam().changed);
    // A report within the tolerance is not stored, so the reference stays at 48000 and small
    // drifts cannot add up unnoticed: after 48100, a report of 48200 is 200 away from the stored
    // rate, not 100.
    EXPECT_EQ(s.getAudioInputBoardInfo(), GetParam().changed ? GetParam().next : first);
}

tagSInputBoardAudioInfo reported(uint8_t present, uint8_t channels, uint32_t rate, uint16_t valueC = 0)
{
    tagSInputBoardAudioInfo i;
    i.isAudio = present;
    i.channelNum = channels;
    i.samplingRate = rate;
    i.valueC = valueC;
    return i;
}

// The limit of 100 is inclusive: 48100 and 47900 are no change, 48101 and 47899 are. Another
// channel number or audio flag counts even at the same rate, while a different valueC alone does
// not.
INSTANTIATE_TEST_SUITE_P(Cases, AudioSourceRate,
                         ::testing::Values(SRateCase{"Up100", reported(1, 2, 48100), false},
                                           SRateCase{"Up101", reported(1, 2, 48101), true},
                                           SRateCase{"Down100", reported(1, 2, 47900), false},
                                           SRateCase{"Down101", reported(1, 2, 47899), true},
                                           SRateCase{"Channels", reported(1, 6, 48000), true},
                                           SRateCase{"AudioLost", reported(0, 2, 48000), true},
                                           SRateCase{"UninterpretedOnly", reported(1, 2, 48000, 9), false}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
