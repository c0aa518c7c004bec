// Which cards a parameter change of some screens goes to, and what the
// frame engine listens to.
#include "module/toFpgaFrame/ScreenBoardKeys.h"

#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/message/SelfMessager.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/ScreenLayers.h"
#include "tests/support/ScreenTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {
SBoard key(uint16_t slot, uint8_t type)
{
    return SBoard{slot, static_cast<ESubBoardID>(type)};
}
}  // namespace

class ScreenBoardKeys : public boardkit::BoardModelTest {};

TEST_F(ScreenBoardKeys, EachScreenGivesItsCardsTheCardsItLostAndItsLayersInputsThenTheBackBoard)
{
    const SBoard a = key(4106, 0x84);
    const SBoard b = key(4107, 0x84);
    const SBoard c = key(4108, 0x84);
    std::map<SBoard, COutputBoardSimulator*> cards;
    for (const SBoard& k : {a, b, c}) {
        cards[k] = putInService<CVideoOutputBoardSimulator>(k.slot, k.type, BoardSet_Output);
        ASSERT_NE(cards[k], nullptr);
    }
    // The screen used a, b and c, left them all and came back to a and b: c is a lost card, b is
    // lost and used again.
    auto first = std::make_shared<COutputGroup>(SScreenGroupId(1));
    for (const SBoard& k : {a, b, c}) {
        screenkit::mapCard(first, cards[k]);
    }
    first->getOutputPort()->clearOutputPortArea();
    screenkit::mapCard(first, cards[a]);
    screenkit::mapCard(first, cards[b]);
    ASSERT_NE(putInService<CInputBoardSimulator>(4096, Board_HDMIx4In, BoardSet_Input), nullptr);
    // Two layers on one input card name the card once; a layer on a missing card names none.
    setLayers(*first->getLayer(), {layerOn(4096, 0x11, 1), layerOn(4096, 0x11, 2), layerOn(4090, 0x11, 1)});
    auto second = std::make_shared<COutputGroup>(SScreenGroupId(2));
    screenkit::mapCard(second, cards[a]);

    std::list<SBoard> expected{a, b, c, key(4096, 0x11), a};
    if (auto* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1)) {
        expected.push_back(backBoard->getBoardKey());
    }
    EXPECT_EQ(screenBoardKeys({first, nullptr, second}, device(), false), expected);
    // The lost cards are named once: the record is cleared.
    EXPECT_TRUE(first->getOutputPort()->getLastOutputBoardKeys().empty());
    expected.remove(c);
    EXPECT_EQ(screenBoardKeys({first, nullptr, second}, device(), false), expected);
}

TEST_F(ScreenBoardKeys, PowerOnGoesToEveryAvailableCardWhateverTheScreens)
{
    auto* card = putInService<boardkit::CTestCard>(boardkit::kTestSlot, boardkit::kTestBoardType, BoardSet_Output);
    ASSERT_NE(card, nullptr);
    auto screen = std::make_shared<COutputGroup>(SScreenGroupId(1));
    // An area on a card that is not there.
    screen->getOutputPort()->addOutputPortArea(tagSOutputPortArea{{4200, 0x84, 0, 0, 0}, {}});
    const std::list<SBoard> keys = screenBoardKeys({screen}, device(), true);
    EXPECT_NE(std::find(keys.begin(), keys.end(), card->getBoardKey()), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), key(4200, 0x84)), keys.end());
    EXPECT_EQ(keys, device()->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1));
}

namespace {
// Whether `owner` is subscribed to `topic` for payload T.
template <class T>
bool subscribed(const std::string& topic, const void* owner)
{
    auto& map = SelfMessager::get_messagerObj_map<T>();
    const auto found = map.find(topic);
    if (found == map.end()) {
        return false;
    }
    for (const auto& [priority, subscription] : found->second) {
        if (subscription.obj.owner == owner) {
            return true;
        }
    }
    return false;
}
}  // namespace

// The engine listens for hot plugs and for input signal-size changes while it
// lives, and for neither once it is gone.
TEST(ArmToFpgaEngine, SubscribesWhileItLives)
{
    auto engine = std::make_unique<CArmToFpgaFrame>(nullptr, "CArmToFpgaFrame");
    const void* owner = engine.get();
    EXPECT_TRUE(subscribed<Message::tagSBoardHotPlug>("board_hot_plug", owner));
    EXPECT_TRUE(subscribed<Message::SInBoardSignalSizeChange>("inputBoardPortSizeChange", owner));
    engine.reset();
    EXPECT_FALSE(subscribed<Message::tagSBoardHotPlug>("board_hot_plug", owner));
    EXPECT_FALSE(subscribed<Message::SInBoardSignalSizeChange>("inputBoardPortSizeChange", owner));
}
