/*
 * Checks the audio answers byte by byte. A test sets up scenes, cards or routing on the simulated
 * device, builds a payload with request(), lets answerBytes() run the answer object and compares
 * the result at fixed offsets. Several tests repeat the run with a buffer slightly too small, to
 * show that an answer stops at a whole item and that its counts and lengths cover only what was
 * written. The push variants get no payload and take their subject from the current scene, board
 * or connection.
 */
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/audio/CAudioAnswers.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// 4101 is 0x1005, so in requests and answers the slot appears as the bytes 0x05, 0x10.
constexpr uint16_t kAudioSlot = 4101;
constexpr std::size_t kRoomy = 4096;

// Reads two bytes, low byte first: 0x2C, 0x01 gives 0x012C = 300. at() throws when the answer is
// too short, so a missing field fails the test instead of reading past the end.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t u32(const Bytes& b, std::size_t at)
{
    // The high half is widened before the shift, because a uint16_t is promoted to int and 0xABAB
    // shifted left by 16 does not fit a 32-bit int.
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

// An answer filled into a buffer of `capacity` bytes for a request whose payload is `request`;
// the bytes it wrote (none when it answered 0).
Bytes answerBytes(CAbsDetect& answer, const Bytes& request, std::size_t capacity)
{
    Bytes buffer(capacity, 0);
    SDetect detect(request.data(), request.size());
    answer.setDetectData(&detect);
    answer.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const uint32_t length = answer.doDetect();
    // detect ends with this call while the caller may run the same answer object again, so the
    // pointer to it is dropped.
    answer.setDetectData(nullptr);
    buffer.resize(length);
    // An answer of 0 bytes has no header to check. In the others the length at offset 6 must equal
    // the returned one, for cut answers too. EXPECT is used because ASSERT needs a function
    // returning void.
    if (length >= 8) {
        EXPECT_EQ(u32(buffer, 0), 0xABABABABu);
        EXPECT_EQ(u16(buffer, 4), answer.getAnswerId());
        EXPECT_EQ(u16(buffer, 6), length);
    }
    return buffer;
}

// A payload of 64 zero bytes with single bytes set by position, so a test names only the fields it
// needs. Values of several bytes are given low byte first, and a position of 64 or more throws.
Bytes request(std::initializer_list<std::pair<std::size_t, uint8_t>> bytes)
{
    Bytes r(64, 0);
    for (const auto& [at, value] : bytes) {
        r.at(at) = value;
    }
    return r;
}

tagSSetAudioInInterface input(uint16_t slot, uint8_t type, uint8_t srcIdx)
{
    tagSSetAudioInInterface in;
    in.slot = slot;
    in.boardType = type;
    in.srcIdx = srcIdx;
    in.pageNum = 7;
    in.inputBoardMode = 8;
    in.isMerge = 1;
    return in;
}

class AudioAnswers : public inputkit::InputCardTest {
protected:
    void TearDown() override
    {
        // The scenes, the routing table and the switch are reset here because tests such as
        // SceneIdsInListOrder rely on finding only the scenes they added.
        scenes()->init();
        table()->init();
        manager()->setAudioSignalSwitch(false);
        InputCardTest::TearDown();
    }
    static CAudioFunctionManger* manager() { return device()->getDeviceSimulatorHelper()->getAudioManger(); }
    static CAudioPresetScene* scenes() { return manager()->getAudioPresetScene(); }
    static CAudioSwitchConn* table() { return manager()->getAudioSwitchConn(); }

    // Puts an audio card into service and feeds it one chip-0 record, from which it makes its
    // eight ports. Returns null if the card could not be put into service.
    CAudioBoardSimulator* audioCard(uint16_t slot = kAudioSlot, std::vector<uint8_t> levels = {})
    {
        auto* card = putInService<CAudioBoardSimulator>(slot, Board_Audio, BoardSet_Audio);
        if (card != nullptr) {
            std::vector<uint8_t> data(300, 0);
            inputkit::putLE(data, 46, 48000, 3);
            inputkit::putLE(data, 49, 48000, 3);
            for (std::size_t i = 0; i < levels.size(); ++i) {
                // The levels lie in two separate runs: 0 to 3 go to offsets 56 to 59, and 4 to 7
                // go to 84 to 87, since 80 + 4 = 84.
                data[i < 4 ? 56 + i : 80 + i] = levels[i];
            }
            card->updateVideoInfo(inputkit::CRecord(inputkit::chipRecord(Board_Audio, 0, data, slot)).view());
        }
        return card;
    }
    // An HDMI input card with four ports whose audio is 48 kHz stereo; `audio` sets its audio flag.
    CInputBoardSimulator* inputCard(uint16_t slot, bool audio)
    {
        auto* card = dynamic_cast<CInputBoardSimulator*>(
            device()->createSubBoardSimulator(slot, Board_HDMIx4In, BoardSet_Input, 1));
        boardkit::drainHotPlugDeliveries();
        if (card != nullptr) {
            inputkit::SPort port;
            port.sampleRate = 48000;
            boardinfo::SRecord record =
                inputkit::chipRecord(Board_HDMIx4In, 0, inputkit::videoData(560, {port, port, port, port}), slot);
            // Bit 0x08 decides whether CDetect07d8 writes any port of this card.
            record.capabilities = audio ? 0x08 : 0x00;
            card->updateSingle(inputkit::CRecord(record).view());
        }
        return card;
    }
    // Scene `id` with one connection of two inputs and one card of two ports.
    static void richScene(uint16_t id)
    {
        scenes()->addAudioPresetScene(id);
        tagSAudioPresetSceneConnsInfo conn;
        conn.connId = 0x0505;
        // Output port 5 of the audio card. The second input below names slot 4098, where these
        // tests create no card, so its presence byte must come out as 0.
        conn.outPort = {kAudioSlot, 0xD0, 5, 2, 5};
        conn.inPorts = {input(kAudioSlot, 0xD0, 1), input(4098, 0x11, 2)};
        scenes()->setAudioPresetSceneConns(id, {conn});
        scenes()->setAudioPresetScenePortParam(
            id, {tagSAnsAudioPresetSceneBoardParamInfo{
                    kAudioSlot, 0xD0, 5, {{0x51, 5, 1, 1, 60, 300, 1}, {0x51, 6, 0, 0, 20, 0, 0}}}});
    }
};

// --- Preset scenes.

TEST_F(AudioAnswers, SceneIdsInListOrder)
{
    scenes()->addAudioPresetScene(4);
    scenes()->addAudioPresetScene(2);
    CDetect01d7 answer;
    const Bytes full = answerBytes(answer, {}, kRoomy);
    // The fixed part takes 32 bytes and each scene 8, so two scenes make 48. Of a 44-byte buffer
    // 40 are used, and 31 bytes cannot hold even the fixed part, which gives no answer at all.
    ASSERT_EQ(full.size(), 48u);
    EXPECT_EQ(u16(full, 16), 2);
    EXPECT_EQ(u16(full, 32), 4);
    EXPECT_EQ(u16(full, 40), 2);
    // A buffer with room for one: the count covers what was written.
    const Bytes cut = answerBytes(answer, {}, 44);
    ASSERT_EQ(cut.size(), 40u);
    EXPECT_EQ(u16(cut, 16), 1);
    EXPECT_TRUE(answerBytes(answer, {}, 31).empty());
}

TEST_F(AudioAnswers, SceneNamesWholeOrNotAtAll)
{
    scenes()->addAudioPresetScene(3);
    scenes()->setAudioPresetSceneName(3, "abc");
    scenes()->addAudioPresetScene(9);
    CDetect02d7 answer;
    const Bytes full = answerBytes(answer, {}, kRoomy);
    // A fixed part of 14 bytes, then 22 per scene plus its name: 25 for "abc" and 22 for the
    // nameless scene 9. An item's length field leaves out its own 4 bytes, hence 21 and 18.
    ASSERT_EQ(full.size(), 14u + 25 + 22);
    EXPECT_EQ(u16(full, 12), 2);
    EXPECT_EQ(u32(full, 14), 21u);
    EXPECT_EQ(u16(full, 18), 3);
    EXPECT_EQ(u32(full, 32), 3u);
    EXPECT_EQ(Bytes(full.begin() + 36, full.begin() + 39), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(u32(full, 39), 18u);
    EXPECT_EQ(u16(full, 43), 9);
    // Room for the 22-byte item but not for its name: nothing of the item.
    const Bytes cut = answerBytes(answer, {}, 14 + 23);
    // Scene 9 with its 22 bytes would fit into the 23 free ones, but the answer stops at the first
    // item that does not fit instead of skipping it.
    ASSERT_EQ(cut.size(), 14u);
    EXPECT_EQ(u16(cut, 12), 0);
}

TEST_F(AudioAnswers, SceneConnectionsWithTheirInputs)
{
    audioCard();
    richScene(6);
    CDetect03d7 answer;
    const Bytes full = answerBytes(answer, request({{30, 6}}), kRoomy);
    // The connection takes 33 bytes and each input 12, so 33 + 2 * 12 = 57. Here the length field
    // holds the full 57.
    ASSERT_EQ(full.size(), 14u + 57);
    EXPECT_EQ(u16(full, 10), 6);
    EXPECT_EQ(u16(full, 12), 1);
    EXPECT_EQ(u32(full, 16), 57u);
    EXPECT_EQ(full[20], 1);  // the audio card is there
    EXPECT_EQ(u16(full, 27), kAudioSlot);
    EXPECT_EQ(Bytes(full.begin() + 29, full.begin() + 33), (Bytes{0xD0, 5, 2, 5}));
    EXPECT_EQ(full[39], 1);
    EXPECT_EQ(full[40], 2);
    const std::size_t first = 14 + 33;
    EXPECT_EQ(Bytes(full.begin() + first, full.begin() + first + 12),
              (Bytes{0x05, 0x10, 0xD0, 0, 0, 1, 1, 7, 8, 1, 0, 0}));
    // The second input's card is absent.
    EXPECT_EQ(full[first + 12 + 6], 0);
    // Room for one input only: the connection says one.
    const Bytes cut = answerBytes(answer, request({{30, 6}}), 14 + 33 + 12 + 5);
    // One input leaves 33 + 12 = 45 bytes. The length and the input count at offset 40 must both
    // shrink, while the connection count stays 1.
    ASSERT_EQ(cut.size(), 14u + 45);
    EXPECT_EQ(u32(cut, 16), 45u);
    EXPECT_EQ(cut[40], 1);
    EXPECT_EQ(u16(cut, 12), 1);
    // A scene that does not exist: zero counts.
    const Bytes none = answerBytes(answer, request({{30, 42}}), kRoomy);
    ASSERT_EQ(none.size(), 14u);
    EXPECT_EQ(u16(none, 10), 42);
    EXPECT_EQ(u16(none, 12), 0);
}

TEST_F(AudioAnswers, ScenePortSettings)
{
    richScene(6);
    CDetect04d7 answer;
    const Bytes full = answerBytes(answer, request({{30, 6}}), kRoomy);
    // The fixed 20 bytes, 9 for the card and 29 per port give 87. The cut buffer below has 86, one
    // byte short, so the second port is dropped and the port count at offset 28 falls to 1.
    ASSERT_EQ(full.size(), 20u + 9 + 2 * 29);
    EXPECT_EQ(u16(full, 16), 6);
    EXPECT_EQ(u16(full, 18), 1);
    EXPECT_EQ(u16(full, 24), kAudioSlot);
    EXPECT_EQ(Bytes(full.begin() + 26, full.begin() + 29), (Bytes{0xD0, 5, 2}));
    const std::size_t port = 29;
    EXPECT_EQ(full[port], 0x51);
    EXPECT_EQ(full[port + 1], 5);
    EXPECT_EQ(Bytes(full.begin() + port + 14, full.begin() + port + 22), (Bytes{1, 1, 60, 0x2C, 0x01, 0, 0, 1}));
    const Bytes cut = answerBytes(answer, request({{30, 6}}), 20 + 9 + 29 + 28);
    ASSERT_EQ(cut.size(), 20u + 9 + 29);
    EXPECT_EQ(cut[28], 1);
    const Bytes none = answerBytes(answer, request({{30, 9}}), kRoomy);
    ASSERT_EQ(none.size(), 20u);
    EXPECT_EQ(u16(none, 16), 9);
    EXPECT_EQ(u16(none, 18), 0);
}

TEST_F(AudioAnswers, PushedScenesFollowTheCurrentScene)
{
    richScene(6);
    scenes()->setCurSceneId(6);
    CUpload03d7 push;
    const Bytes bytes = answerBytes(push, {}, kRoomy);
    ASSERT_EQ(bytes.size(), 14u + 57);
    EXPECT_EQ(u16(bytes, 10), 6);
}

// --- Cards, ports and routing.

TEST_F(AudioAnswers, OneEntryPerAudioCardType)
{
    // Two cards of one type must share a single entry of 8 + 8 * 14 = 120 bytes; a second entry
    // would double that.
    audioCard(4101);
    audioCard(4102);
    CDetect01d8 answer;
    const Bytes full = answerBytes(answer, {}, kRoomy);
    ASSERT_EQ(full.size(), 32u + 8 + 8 * 14);
    EXPECT_EQ(u32(full, 8), 14u);
    EXPECT_EQ(full[12], 1);
    EXPECT_EQ(full[32], 0xD0);
    EXPECT_EQ(full[33], 8);
    for (uint8_t i = 0; i < 8; ++i) {
        EXPECT_EQ(full[40 + 14 * i], i < 4 ? 0x50 : 0x51);
        EXPECT_EQ(full[41 + 14 * i], i);
    }
    const Bytes cut = answerBytes(answer, {}, 32 + 8 + 3 * 14 + 13);
    ASSERT_EQ(cut.size(), 32u + 8 + 3 * 14);
    EXPECT_EQ(cut[12], 1);
    EXPECT_EQ(cut[33], 3);
}

TEST_F(AudioAnswers, PortSettingsOfOneCard)
{
    CAudioBoardSimulator* card = audioCard();
    ASSERT_NE(card, nullptr);
    CAudioSource* s1 = card->getPortSimulator<CAudioPortSimulator*>(1)->getAudioSource();
    s1->setAudioName({"mic"});
    s1->setAudioInterfaceMode(2);
    s1->setAudioInterfaceVolume({0, 30});
    s1->setAudioDelay(0x0102);
    s1->setAudioMixingSwitch(1);
    CDetect02d8 answer;
    const Bytes req = request({{30, 0x05}, {31, 0x10}, {32, 0xD0}});
    const Bytes full = answerBytes(answer, req, kRoomy);
    // Each port takes 41 bytes plus its name, and only port 1 has one. Its length field is 41 + 3
    // - 4 = 40, as the field does not count itself.
    ASSERT_EQ(full.size(), 21u + 8 * 41 + 3);
    EXPECT_EQ(u16(full, 16), kAudioSlot);
    EXPECT_EQ(full[18], 0xD0);
    EXPECT_EQ(full[20], 8);
    const std::size_t second = 21 + 41;
    EXPECT_EQ(u32(full, second), 40u);
    EXPECT_EQ(full[second + 4], 0x50);
    EXPECT_EQ(full[second + 5], 1);
    EXPECT_EQ(full[second + 18], 2);
    EXPECT_EQ(u32(full, second + 19), 48000u);
    EXPECT_EQ(Bytes(full.begin() + second + 23, full.begin() + second + 30), (Bytes{0, 30, 2, 1, 0, 0, 1}));
    EXPECT_EQ(u32(full, second + 37), 3u);
    EXPECT_EQ(Bytes(full.begin() + second + 41, full.begin() + second + 44), (Bytes{'m', 'i', 'c'}));
    // The named port does not fit whole: the answer ends before it.
    EXPECT_EQ(answerBytes(answer, req, second + 43).size(), second);
    // Another card, absent: nothing.
    EXPECT_TRUE(answerBytes(answer, request({{30, 0x06}, {31, 0x10}, {32, 0xD0}}), kRoomy).empty());

    // The push has no request and takes the card from the routing table's current board.
    table()->setCurBoard({kAudioSlot, Board_Audio});
    CUpload02d8 push;
    EXPECT_EQ(answerBytes(push, {}, kRoomy).size(), full.size());
}

TEST_F(AudioAnswers, MuteAndSignalSwitch)
{
    table()->setOneClickMute(true);
    manager()->setAudioSignalSwitch(true);
    CDetect03d8 mute;
    const Bytes m = answerBytes(mute, {}, kRoomy);
    ASSERT_EQ(m.size(), 13u);
    EXPECT_EQ(m[12], 1);
    CDetect09d8 signal;
    const Bytes s = answerBytes(signal, {}, kRoomy);
    ASSERT_EQ(s.size(), 16u);
    EXPECT_EQ(s[15], 1);
    // These answers have no items to drop, so one byte too few gives nothing instead of a cut
    // answer.
    EXPECT_TRUE(answerBytes(mute, {}, 12).empty());
    EXPECT_TRUE(answerBytes(signal, {}, 15).empty());
}

TEST_F(AudioAnswers, OneLiveConnection)
{
    audioCard();
    const uint16_t id = table()->generateID(kAudioSlot, 5);
    table()->setOutPortConnInfo(id, {kAudioSlot, 0xD0, 5, 2, 5});
    table()->setInPortsConnInfo(id, {input(kAudioSlot, 0xD0, 1), input(4098, 0x11, 2)});
    CDetect05d8 answer;
    // Only 0x05, the low byte of slot 0x1005, is set, and the connection is found all the same;
    // with port 6 nothing is found.
    const Bytes req = request({{30, 0x05}, {35, 5}});
    const Bytes full = answerBytes(answer, req, kRoomy);
    ASSERT_EQ(full.size(), 43u + 24);
    // The length at offset 12 leaves out the first 8 bytes: 67 - 8 = 59, and 55 - 8 = 47 for the
    // cut answer.
    EXPECT_EQ(u32(full, 12), 59u);
    EXPECT_EQ(full[16], 1);
    EXPECT_EQ(u16(full, 23), kAudioSlot);
    EXPECT_EQ(full[28], 5);
    EXPECT_EQ(full[35], 1);
    EXPECT_EQ(full[36], 2);
    EXPECT_EQ(u16(full, 43 + 12), 4098);
    const Bytes cut = answerBytes(answer, req, 43 + 12 + 11);
    ASSERT_EQ(cut.size(), 55u);
    EXPECT_EQ(u32(cut, 12), 47u);
    EXPECT_EQ(cut[36], 1);
    EXPECT_TRUE(answerBytes(answer, request({{30, 0x05}, {35, 6}}), kRoomy).empty());

    table()->setCurId(id);
    CUpload05d8 push;
    EXPECT_EQ(answerBytes(push, {}, kRoomy), full);
}

TEST_F(AudioAnswers, InputCardsAudio)
{
    inputCard(4096, true);
    inputCard(4097, false);
    CDetect07d8 answer;
    // The number of cards is at offset 18 and the cards follow from 22, four bytes apart: slot
    // 0x1000, then 0x1001, both of type 0x11.
    const Bytes both = answerBytes(
        answer, request({{18, 2}, {22, 0x00}, {23, 0x10}, {24, 0x11}, {26, 0x01}, {27, 0x10}, {28, 0x11}}), kRoomy);
    ASSERT_EQ(both.size(), 18u + 6 + 4 * 30);
    // The count is 2 although only the first card has bytes here: 18 + 6 + 4 * 30 = 144. A card
    // without the audio flag is counted but writes nothing.
    EXPECT_EQ(u16(both, 16), 2);
    EXPECT_EQ(u16(both, 18), 4096);
    EXPECT_EQ(both[20], 0x11);
    EXPECT_EQ(both[23], 4);
    EXPECT_EQ(both[24 + 14], 1);
    EXPECT_EQ(both[24 + 15], 2);
    EXPECT_EQ(u32(both, 24 + 18), 48000u);

    const Bytes silent = answerBytes(answer, request({{18, 1}, {22, 0x01}, {23, 0x10}, {24, 0x11}}), kRoomy);
    ASSERT_EQ(silent.size(), 18u);
    EXPECT_EQ(u16(silent, 16), 1);

    CUpload07d8 push;
    const Bytes empty = answerBytes(push, {}, kRoomy);
    ASSERT_EQ(empty.size(), 18u);
    EXPECT_EQ(u16(empty, 16), 0);

    // Room for two ports: the card says two.
    push.setSubBoards({{4096, Board_HDMIx4In}});
    const Bytes cut = answerBytes(push, {}, 18 + 6 + 2 * 30 + 29);
    ASSERT_EQ(cut.size(), 18u + 6 + 60);
    EXPECT_EQ(cut[23], 2);
    EXPECT_EQ(u16(cut, 16), 1);
}

TEST_F(AudioAnswers, SignalLevelsOnlyWhileTheSwitchIsOn)
{
    audioCard(kAudioSlot, {11, 12, 13, 14, 15, 16, 17, 18});
    CDetect08d8 answer;
    const Bytes off = answerBytes(answer, {}, kRoomy);
    // With the switch off the answer keeps its full size of 120 bytes; only the level byte at
    // offset 6 of each port is 0, whatever the card reported.
    ASSERT_EQ(off.size(), 18u + 6 + 8 * 12);
    EXPECT_EQ(u16(off, 16), 1);
    EXPECT_EQ(u16(off, 18), kAudioSlot);
    EXPECT_EQ(off[20], 0xD0);
    EXPECT_EQ(off[23], 8);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(off[24 + 12 * i + 1], i);
        EXPECT_EQ(off[24 + 12 * i + 6], 0);
    }
    manager()->setAudioSignalSwitch(true);
    const Bytes on = answerBytes(answer, {}, kRoomy);
    ASSERT_EQ(on.size(), off.size());
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(on[24 + 12 * i + 6], 11 + i);
    }
    const Bytes cut = answerBytes(answer, {}, 18 + 6 + 12 + 11);
    // The 47 bytes hold 18 + 6 + 12 = 36 and leave 11, one short of a second port.
    ASSERT_EQ(cut.size(), 36u);
    EXPECT_EQ(cut[23], 1);
}

}  // namespace
