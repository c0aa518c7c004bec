/*
 * Compares, byte for byte, the frames AudioAFframeProcess builds for audio delay, volume, mixing,
 * gather channels and input cards. A test puts cards in service, stores port settings or
 * connections, calls one setAudioDataCmd function and compares its LAN frames with those made by
 * audioFrame. The settings must be stored before the call, because the builders read them while
 * making the frame. Expected frames start as zeros and name only the other bytes, so a stray value
 * fails as well. Connections live in the device's table, which the fixture empties after each
 * test.
 */
#include "module/subBoard/audio/AudioAFframeProcess.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using framekit::Bytes;

constexpr uint16_t kAudioSlot = 4101;

// A whole audio frame of `length` bytes to (slot, type, chip): command 0xAD, the sub-command and
// the named bytes, every other byte 0.
Bytes audioFrame(uint16_t slot, uint8_t type, uint8_t chip, std::size_t length, uint8_t sub,
                 const std::map<std::size_t, uint8_t>& bytes)
{
    // Offsets in the tests count from the start of the whole frame, whose first 16 bytes come from
    // framekit; offset 21 is therefore body[5]. The length must be at least 18 to hold command and
    // sub-command, and a named offset below 16 would wrap around and make at() throw.
    Bytes body(length - 16, 0);
    body[0] = 0xAD;
    body[1] = sub;
    for (const auto& [offset, value] : bytes) {
        body.at(offset - 16) = value;
    }
    return framekit::onWire(framekit::frame(slot, type, 0, 0, chip, body));
}

class AudioFrames : public framekit::FrameModelTest {
protected:
    void TearDown() override
    {
        // The table is reached through the device, so it is emptied before the base fixture is
        // taken down.
        table()->init();
        framekit::FrameModelTest::TearDown();
    }
    static CAudioSwitchConn* table()
    {
        return device()->getDeviceSimulatorHelper()->getAudioManger()->getAudioSwitchConn();
    }
    // Puts an audio card in service and feeds it a chip record of zeros. The result is null when
    // the card could not be put in service, which the tests check before using it.
    CAudioBoardSimulator* audioCard(uint16_t slot = kAudioSlot)
    {
        auto* card = putInService<CAudioBoardSimulator>(slot, Board_Audio, BoardSet_Audio);
        if (card != nullptr) {
            const inputkit::CRecord record(inputkit::chipRecord(Board_Audio, 0, std::vector<uint8_t>(300, 0), slot));
            card->updateVideoInfo(record.view());
        }
        return card;
    }
    static CAudioSource* source(CAudioBoardSimulator& card, uint8_t idx)
    {
        return card.getPortSimulator<CAudioPortSimulator*>(idx)->getAudioSource();
    }

    RecordingFpgaOutput m_output;
};

TEST(AudioFrameCodes, InterfaceCodesMixGainsAndDelayUnits)
{
    const std::vector<uint8_t> codes{0xCE, 0xDF, 0xEF, 0xF0, 0x00, 0x10, 0x01, 0x11};
    for (uint8_t port = 0; port < 8; ++port) {
        EXPECT_EQ(AudioAFframeProcess::interfaceCode(Board_Audio, port), codes[port]) << int(port);
    }
    // For this other card type the result is just the low four bits of the port: 0x13 gives 0x03.
    EXPECT_EQ(AudioAFframeProcess::interfaceCode(static_cast<ESubBoardID>(0xA0), 0x13), 0x03);
    // The index is the number of inputs being mixed. Two, three and four inputs get roughly 255
    // divided by their number (0x7F, 0x54, 0x3F); none, one, or more than four get the full 0xFF.
    const std::vector<uint8_t> gains{0xFF, 0xFF, 0x7F, 0x54, 0x3F, 0xFF, 0xFF};
    for (std::size_t n = 0; n < gains.size(); ++n) {
        EXPECT_EQ(AudioAFframeProcess::mixGain(n), gains[n]) << n;
    }
    EXPECT_EQ(AudioAFframeProcess::delayUnits(100), 12500000u);
    // Above 4294 ms the product no longer fits 32 bits.
    EXPECT_EQ(AudioAFframeProcess::delayUnits(5000), 625000000u);
    // One millisecond is 125000 units. 34359 is the last delay whose result fits 32 bits: 34359 *
    // 125000 = 4294875000, while 34360 would give 4295000000, above 4294967295.
    EXPECT_EQ(AudioAFframeProcess::delayUnits(34359), 4294875000u);
}

TEST_F(AudioFrames, DelayOfAnAudioCardInterface)
{
    CAudioBoardSimulator* card = audioCard();
    ASSERT_NE(card, nullptr);
    source(*card, 6)->setAudioDelay(100);
    // A delay of 100 is 12500000 units, 0x00BEBC20, stored low byte first as 20 BC BE 00. The same
    // value is repeated in the four words from 28 to 43; their top bytes are 0 and so not named.
    // Byte 22 is the interface code of port 6.
    std::map<std::size_t, uint8_t> bytes{{21, 1}, {22, 0x01}};
    for (std::size_t at = 28; at < 44; at += 4) {
        bytes[at] = 0x20;
        bytes[at + 1] = 0xBC;
        bytes[at + 2] = 0xBE;
    }
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd1(kAudioSlot, 6, Board_Audio)),
              (std::vector<Bytes>{audioFrame(kAudioSlot, 0xD0, 0, 48, 1, bytes)}));
    // A missing card is a delay of 0.
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd1(4102, 2, Board_Audio)),
              (std::vector<Bytes>{audioFrame(4102, 0xD0, 0, 48, 1, {{21, 1}, {22, 0xEF}})}));
}

TEST_F(AudioFrames, VolumeOfAnOutputCardPortAndOfAMissingInterface)
{
    CNetportOrFiberBoardSimulator* card = netportCard(4110, {{0, 3}});
    ASSERT_NE(card, nullptr);
    card->getPortSimulator<COutputPortSimulator*>(3)->getAudioSource()->setAudioInterfaceVolume({1, 50});
    const std::map<std::size_t, uint8_t> common{{21, 1}, {35, 0xBB}, {36, 0x80}, {39, 0xBF}};
    // insert() does not replace keys that are already there, so a byte named by the caller wins
    // over the common one.
    auto with = [&common](std::map<std::size_t, uint8_t> more) {
        more.insert(common.begin(), common.end());
        return more;
    };
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd3(4110, 3, framekit::kNetportCard)),
              (std::vector<Bytes>{audioFrame(4110, 0x84, 1, 57, 3, with({{22, 0x03}, {30, 0x7F}}))}));
    CAudioBoardSimulator* audio = audioCard();
    ASSERT_NE(audio, nullptr);
    // Level 100 becomes 0xFF, as 50 became 0x7F above. Switching the volume off sets byte 29 and
    // leaves the level in the frame. Byte 22 is not named because the interface code of port 4 is
    // 0x00.
    source(*audio, 4)->setAudioInterfaceVolume({0, 100});
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd3(kAudioSlot, 4, Board_Audio)),
              (std::vector<Bytes>{audioFrame(kAudioSlot, 0xD0, 0, 57, 3, with({{29, 1}, {30, 0xFF}}))}));
    // No port 5 on that card: muted at level 0.
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd3(4110, 5, framekit::kNetportCard)),
              (std::vector<Bytes>{audioFrame(4110, 0x84, 1, 57, 3, with({{22, 0x05}, {29, 1}}))}));
}

TEST_F(AudioFrames, MixOfAConnection)
{
    const uint16_t id = table()->generateID(kAudioSlot, 5);
    table()->setOutPortConnInfo(id, {kAudioSlot, 0xD0, 5, 1, 5});
    tagSSetAudioInInterface local;
    local.slot = kAudioSlot;
    local.boardType = 0xD0;
    local.srcIdx = 1;
    tagSSetAudioInInterface remote;
    remote.slot = 4098;
    remote.boardType = 0x11;
    remote.srcIdx = 2;
    remote.inputBoardMode = 3;
    table()->setInPortsConnInfo(id, {local, remote});
    // Bytes 19 and 20 are the output's slot 0x1005, 22 is the code of port 5, 23 the switch and 27
    // the input count. Entries of 8 bytes start at 28. The remote one carries its slot as 02 10,
    // the local one has 00 01 in that place. Both have gain 0x7F, the value for two inputs.
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd4(id, true)),
              (std::vector<Bytes>{audioFrame(kAudioSlot, 0xD0, 0, 92, 4,
                                             {{19, 0x05},
                                              {20, 0x10},
                                              {21, 1},
                                              {22, 0x10},
                                              {23, 1},
                                              {26, 1},
                                              {27, 2},
                                              {28, 0x00},
                                              {29, 0x01},
                                              {30, 0x01},
                                              {31, 0x7F},
                                              {36, 0x02},
                                              {37, 0x10},
                                              {38, 0x02},
                                              {39, 0x7F},
                                              {40, 0x03}})}));

    // Nine inputs: eight entries, the count says nine.
    table()->setInPortsConnInfo(id, std::vector<tagSSetAudioInInterface>(9, remote));
    const std::vector<Bytes> nine = framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd4(id, false));
    ASSERT_EQ(nine.size(), 1u);
    // There is room for eight entries: 28 + 8 * 8 = 92. The last one starts at 84 and its gain is
    // 0xFF, since the gain follows the full count of nine and not the eight entries written.
    ASSERT_EQ(nine[0].size(), 92u);
    EXPECT_EQ(nine[0][23], 0);
    EXPECT_EQ(nine[0][27], 9);
    EXPECT_EQ(nine[0][28 + 8 * 7], 0x02);
    EXPECT_EQ(nine[0][31 + 8 * 7], 0xFF);

    // No inputs: no entries.
    table()->clearInConnMapData(id);
    // The output's address and the switch byte are still written; only the count and the entries
    // fall to 0.
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd4(id, true)),
              (std::vector<Bytes>{
                  audioFrame(kAudioSlot, 0xD0, 0, 92, 4, {{19, 0x05}, {20, 0x10}, {21, 1}, {22, 0x10}, {23, 1}})}));
}

TEST_F(AudioFrames, InputAndOutputPairs)
{
    const std::map<std::size_t, uint8_t> pair{{21, 1}, {29, 1}, {30, 0x80}, {31, 0xBB}, {35, 0xBF}};
    auto withPort = [&pair](uint8_t value) {
        auto bytes = pair;
        bytes[22] = value;
        return bytes;
    };
    // Byte 22 names a pair, not a single interface: input 3 gives 1 and input 0 gives 0.
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd5(kAudioSlot, 3, 9)),
              (std::vector<Bytes>{audioFrame(kAudioSlot, 0xD0, 0, 54, 5, withPort(1))}));
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd5(kAudioSlot, 0, 9)),
              (std::vector<Bytes>{audioFrame(kAudioSlot, 0xD0, 0, 54, 5, withPort(0))}));
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd6(kAudioSlot, 7, Board_Audio)),
              (std::vector<Bytes>{audioFrame(kAudioSlot, 0xD0, 0, 62, 6, {{21, 1}, {22, 1}, {28, 1}})}));
    // The same port 7 leaves byte 22 at 0 on an output card, while the audio card above gets 1.
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd6(4110, 7, framekit::kNetportCard)),
              (std::vector<Bytes>{audioFrame(4110, 0x84, 0, 62, 6, {{21, 1}, {28, 1}})}));
}

TEST_F(AudioFrames, GatherModulesGoToTheBackBoardChips)
{
    // These two calls must stay before backBoard(): without a back board in service there is
    // nobody to send to and no frame is made.
    EXPECT_TRUE(AudioAFframeProcess::setAudioDataCmd7(1, 2, 4098, 3).empty());
    EXPECT_TRUE(AudioAFframeProcess::setAudioDataCmd8(kAudioSlot, 1).empty());
    ASSERT_NE(backBoard(), nullptr);
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd7(1, 2, 4098, 3)),
              (std::vector<Bytes>{audioFrame(
                  0xF1, 0xF1, 1, 92, 7,
                  {{19, 1}, {20, 1}, {24, 2}, {25, 1}, {27, 1}, {28, 0x02}, {29, 0x10}, {30, 3}, {31, 0xFF}})}));
    EXPECT_EQ(framekit::lanFrames(AudioAFframeProcess::setAudioDataCmd8(kAudioSlot, 3)),
              (std::vector<Bytes>{audioFrame(0xF1, 0xF1, 1, 31, 8, {{19, 0x05}, {20, 0x10}, {21, 3}, {22, 1}})}));
    // The valid numbers end at 3. A 4 in either of the first two arguments, or a 4 or 255 as the
    // last one of the other command, gives no frame at all.
    EXPECT_TRUE(AudioAFframeProcess::setAudioDataCmd7(4, 0, 4098, 3).empty());
    EXPECT_TRUE(AudioAFframeProcess::setAudioDataCmd7(0, 4, 4098, 3).empty());
    EXPECT_TRUE(AudioAFframeProcess::setAudioDataCmd8(kAudioSlot, 4).empty());
    EXPECT_TRUE(AudioAFframeProcess::setAudioDataCmd8(kAudioSlot, 255).empty());
}

struct SInputAudioCase {
    const char* name;
    uint8_t type;
    uint8_t source;
    std::vector<uint8_t> chips;
};

// The fixture already derives from a gtest test class, so the parameter comes in through
// WithParamInterface and not through TestWithParam, which would add a second test base.
class AudioInputFrames : public AudioFrames, public ::testing::WithParamInterface<SInputAudioCase> {};

TEST_P(AudioInputFrames, GoToTheChipsOfTheCardKind)
{
    const SInputAudioCase& c = GetParam();
    // One frame for each listed chip, in that order, identical except for the chip it is addressed
    // to.
    std::vector<Bytes> expected;
    for (uint8_t chip : c.chips) {
        expected.push_back(audioFrame(4098, c.type, chip, 39, 11, {{21, 1}, {22, c.source}}));
    }
    EXPECT_EQ(framekit::lanFrames(
                  AudioAFframeProcess::setAudioDataCmd11(4098, static_cast<ESubBoardID>(c.type), c.source, true)),
              expected);
}

// Types 0x36 and 0x32 send to both chips whatever the source, whereas for type 0x38 the source
// decides: 3 goes to chip 1 and 1 to chip 0. The case names become part of the test names, so they
// have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, AudioInputFrames,
                         ::testing::Values(SInputAudioCase{"Type36", 0x36, 1, {0, 1}},
                                           SInputAudioCase{"Type32", 0x32, 0, {0, 1}},
                                           SInputAudioCase{"Type38Source3", 0x38, 3, {1}},
                                           SInputAudioCase{"Type38Source1", 0x38, 1, {0}},
                                           SInputAudioCase{"AudioCard", 0xD0, 2, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
