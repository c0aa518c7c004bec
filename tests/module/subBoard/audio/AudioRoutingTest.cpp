/*
 * Checks the table that routes audio inputs to output cards. A connection id is made from an
 * output slot and port and is listed under its card; inputs are then attached to it, and
 * distributeChannel turns the inputs of one card's connections into at most four channels. Modules
 * are handed out separately, one to each output card. Inputs must be set before channels are
 * distributed, and distributed again after a change. The last test takes the table through JSON,
 * which keeps connections but not modules or channels.
 */
#include "module/subBoard/audio/CAudioSwitchConn.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace {

// Sets only the fields the tests vary; the rest keep their defaults. Tests pass 0xD0 as the type
// for an input on the output card itself.
tagSSetAudioInInterface in(uint16_t slot, uint8_t srcIdx, uint8_t type = 0x11)
{
    tagSSetAudioInInterface entry;
    entry.slot = slot;
    entry.boardType = type;
    entry.srcIdx = srcIdx;
    return entry;
}

// A routing table on its own (no manager, no file).
class AudioRouting : public ::testing::Test {
protected:
    CAudioSwitchConn table{nullptr};

    // A connection of output card `outSlot` (port `port`) with these inputs.
    uint16_t connect(uint16_t outSlot, uint8_t port, const std::vector<tagSSetAudioInInterface>& inputs)
    {
        // The id must be generated first, since it creates the connection that the inputs are
        // attached to.
        const uint16_t id = table.generateID(outSlot, port);
        table.setInPortsConnInfo(id, inputs);
        return id;
    }
    uint8_t channel(uint16_t outSlot, uint16_t inSlot, uint8_t idx) const
    {
        return table.getChannelIdx(CAudioSwitchConn::channelKey(outSlot, inSlot, idx));
    }
};

TEST_F(AudioRouting, IdsJoinTheirOutputCardOnce)
{
    // The port goes in the high byte and the slot less 4096 in the low byte: port 6 and 4101 -
    // 4096 = 5 give 0x0605.
    EXPECT_EQ(table.generateID(4101, 6), 0x0605);
    EXPECT_EQ(table.getCurId(), 0x0605);
    // Moves the current id away, to show that asking for an existing connection returns the same
    // id and makes it current again.
    table.setCurId(7);
    EXPECT_EQ(table.generateID(4101, 6), 0x0605);
    EXPECT_EQ(table.getCurId(), 0x0605);
    EXPECT_EQ(table.generateID(4101, 4), 0x0405);
    EXPECT_EQ(table.getBoardConns(4101), (std::set<uint16_t>{0x0405, 0x0605}));
    EXPECT_EQ(table.getConnIDs(), (std::set<uint16_t>{0x0405, 0x0605}));
    EXPECT_TRUE(table.getBoardConns(4102).empty());
    // The id already exists, so adding it is refused.
    EXPECT_FALSE(table.addConnInfo(0x0605));

    COMMON::tagSSetAudioInOutInterface out;
    EXPECT_TRUE(table.getOutPortConnInfo(0x0605, out));
    EXPECT_EQ(out, COMMON::tagSSetAudioInOutInterface{});
    EXPECT_FALSE(table.setOutPortConnInfo(0x0999, out));
    EXPECT_FALSE(table.getOutPortConnInfo(0x0999, out));
    std::vector<tagSSetAudioInInterface> inputs{in(1, 1)};
    // A failed lookup leaves the caller's vector as it was, with its one entry.
    EXPECT_FALSE(table.getInPortsConnInfo(0x0999, inputs));
    EXPECT_EQ(inputs.size(), 1u);
}

TEST(AudioChannelKey, PacksOutputInputAndSource)
{
    // Slots count from 4096: 5 << 9 is 0x0A00, 2 << 3 is 0x10 and source 1 fills the low bits,
    // together 0x0A11. The highest slots and source still stay within 15 bits.
    EXPECT_EQ(CAudioSwitchConn::channelKey(4101, 4098, 1), 0x0A11);
    EXPECT_EQ(CAudioSwitchConn::channelKey(4159, 4159, 15), 0x7FFF);
    EXPECT_EQ(CAudioSwitchConn::channelKey(4096, 4096, 0), 0x0000);
}

TEST_F(AudioRouting, ModulesAreSharedByFourOutputCards)
{
    // Modules are given in the order of the requests, starting at 0. The four cards here use them
    // all, so 4104 gets kNone.
    for (uint16_t slot = 4100; slot < 4104; ++slot) {
        EXPECT_EQ(table.distributeModuleIdx(slot), slot - 4100);
    }
    EXPECT_EQ(table.distributeModuleIdx(4104), CAudioSwitchConn::kNone);
    EXPECT_EQ(table.getGatherModuleIdx(4104), CAudioSwitchConn::kNone);
    EXPECT_EQ(table.getGatherModuleIdx(4102), 2);
    table.clearGatherModuleData(4102);
    // Clearing a card that no longer has a module changes nothing. The freed module 2 then goes to
    // 4104.
    table.clearGatherModuleData(4102);
    EXPECT_EQ(table.getGatherModuleIdx(4102), CAudioSwitchConn::kNone);
    EXPECT_EQ(table.distributeModuleIdx(4104), 2);
    // Frees all modules, so 4105 gets 0: the number depends on what is free and not on the slot.
    table.init();
    EXPECT_EQ(table.distributeModuleIdx(4105), 0);
}

TEST_F(AudioRouting, ARepeatedSourceTakesOneChannelAndLocalInputsNone)
{
    // The source (4098, 1) appears twice but is one key, 0x0A11, and so needs one channel. The
    // input in slot 4101 sits on the output card itself and takes none.
    connect(4101, 5, {in(4098, 1), in(4101, 0, 0xD0), in(4098, 1)});
    table.distributeChannel(4101);
    EXPECT_EQ(table.getChannelIdx(0x0A11), 0);
    EXPECT_EQ(channel(4101, 4101, 0), CAudioSwitchConn::kNone);
}

TEST_F(AudioRouting, ChannelsFollowSourceOrderNotConnectionOrder)
{
    // Port 4 has the lower connection id but the higher input slot. Source 4097 still gets channel
    // 0, because sources are ordered before channels are given out.
    connect(4101, 4, {in(4099, 0)});
    connect(4101, 5, {in(4097, 2)});
    table.distributeChannel(4101);
    EXPECT_EQ(channel(4101, 4097, 2), 0);
    EXPECT_EQ(channel(4101, 4099, 0), 1);
}

TEST_F(AudioRouting, AFifthSourceGetsNoChannelAndFreedChannelsAreReusedLowestFirst)
{
    // Five different sources compete for four channels. In source order the last one, (4100, 0),
    // is left without.
    const uint16_t id = connect(4101, 4, {in(4097, 0), in(4097, 1), in(4098, 0), in(4099, 3), in(4100, 0)});
    // Another output card's allocations stay untouched.
    connect(4102, 4, {in(4097, 0)});
    table.distributeChannel(4102);
    table.distributeChannel(4101);
    EXPECT_EQ(channel(4101, 4097, 0), 0);
    EXPECT_EQ(channel(4101, 4097, 1), 1);
    EXPECT_EQ(channel(4101, 4098, 0), 2);
    EXPECT_EQ(channel(4101, 4099, 3), 3);
    EXPECT_EQ(channel(4101, 4100, 0), CAudioSwitchConn::kNone);

    // (4097, 1) leaves: its channel goes to the waiting source, the others keep theirs.
    table.setInPortsConnInfo(id, {in(4097, 0), in(4098, 0), in(4099, 3), in(4100, 0), in(4096, 7)});
    table.distributeChannel(4101);
    EXPECT_EQ(channel(4101, 4097, 0), 0);
    EXPECT_EQ(channel(4101, 4097, 1), CAudioSwitchConn::kNone);
    EXPECT_EQ(channel(4101, 4098, 0), 2);
    EXPECT_EQ(channel(4101, 4099, 3), 3);
    // Channel 1 is the only one free. (4096, 7) sorts before (4100, 0), so it takes the channel
    // although the other source was already waiting.
    EXPECT_EQ(channel(4101, 4096, 7), 1);
    EXPECT_EQ(channel(4101, 4100, 0), CAudioSwitchConn::kNone);
    // Each output card numbers its channels on its own, so this 0 stands beside the 0 of card
    // 4101.
    EXPECT_EQ(channel(4102, 4097, 0), 0);
}

TEST_F(AudioRouting, AnOutputCardWithoutConnectionsKeepsItsChannels)
{
    const uint16_t id = connect(4101, 4, {in(4097, 0)});
    table.distributeChannel(4101);
    // Card 4103 has no connections; distributing for it must not disturb what 4101 holds.
    table.distributeChannel(4103);
    EXPECT_EQ(channel(4101, 4097, 0), 0);
    // Once the connection has no inputs, the next distribution leaves its former source without a
    // channel.
    table.clearInConnMapData(id);
    table.distributeChannel(4101);
    EXPECT_EQ(channel(4101, 4097, 0), CAudioSwitchConn::kNone);
}

TEST_F(AudioRouting, FileRoundTripKeepsConnectionsAndStartsModulesOver)
{
    const uint16_t id = connect(4101, 5, {in(4098, 2), in(4101, 1, 0xD0)});
    std::vector<tagSSetAudioInInterface> inputs;
    table.getInPortsConnInfo(id, inputs);
    inputs[0].pageNum = 3;
    inputs[0].inputBoardMode = 4;
    inputs[0].isMerge = 1;
    table.setInPortsConnInfo(id, inputs);
    table.setOutPortConnInfo(id, {4101, 0xD0, 5, 2, 5});
    // This connection gets neither inputs nor an output port, so the file also covers one that
    // holds only defaults.
    table.generateID(4102, 4);
    table.setOneClickMute(true);
    // Gives out a module and a channel before saving, so that finding none after the load proves
    // they are not restored.
    table.distributeModuleIdx(4101);
    table.distributeChannel(4101);

    nlohmann::json file;
    ASSERT_TRUE(table.paramToJson(file));
    EXPECT_EQ(file["audioConnInfo"][0]["outPort"], (nlohmann::json{{"outPort_slot", 0},
                                                                   {"outPort_boardType", 0},
                                                                   {"outPort_boardIdx", 0},
                                                                   {"outPort_srcType", 0},
                                                                   {"outPort_srcIdx", 0}}));
    // The ids are written in decimal: 1285 is 0x0505, port 5 of slot 4101, and 1030 is 0x0406,
    // port 4 of slot 4102.
    EXPECT_EQ(file["audioBoardconn"], (nlohmann::json::parse(R"([{"audioBoardconnSlot":4101,"audioBoardconnIds":[1285]},
                                         {"audioBoardconnSlot":4102,"audioBoardconnIds":[1030]}])")));

    CAudioSwitchConn loaded(nullptr);
    ASSERT_TRUE(loaded.loadParamFromJson(file));
    nlohmann::json again;
    loaded.paramToJson(again);
    // Comparing the two JSON forms covers every saved field at once, including the page, mode and
    // merge values set above.
    EXPECT_EQ(again, file);
    EXPECT_TRUE(loaded.getOneClickMute());
    EXPECT_EQ(loaded.getGatherModuleIdx(4101), CAudioSwitchConn::kNone);
    EXPECT_EQ(loaded.getChannelIdx(CAudioSwitchConn::channelKey(4101, 4098, 2)), CAudioSwitchConn::kNone);

    // Without "audioBoardconn" the output cards know no connections; elements without their
    // keys are skipped.
    CAudioSwitchConn partial(nullptr);
    ASSERT_TRUE(partial.loadParamFromJson(nlohmann::json::parse(
        R"({"audioConnInfo":[{"connId":5,"outPort":{"outPort_slot":1},
              "inPorts":[{"inPort_slot":4097,"inPort_boardType":1,"inPort_boardIdx":0,"inPort_srcType":0,
                          "inPort_srcIdx":2},{"inPort_slot":4098}]},{"outPort":{}}]})")));
    // The second element has no "connId" and is dropped, while the first survives although one of
    // its inputs is incomplete.
    EXPECT_EQ(partial.getConnIDs(), std::set<uint16_t>{5});
    EXPECT_TRUE(partial.getBoardConns(1).empty());
    std::vector<tagSSetAudioInInterface> partialInputs;
    ASSERT_TRUE(partial.getInPortsConnInfo(5, partialInputs));
    // Only the input with all its keys is kept; the one that has just a slot is skipped.
    ASSERT_EQ(partialInputs.size(), 1u);
    EXPECT_EQ(partialInputs[0].srcIdx, 2);
    COMMON::tagSSetAudioInOutInterface out;
    ASSERT_TRUE(partial.getOutPortConnInfo(5, out));
    EXPECT_EQ(out.slot, 0);
}

}  // namespace
