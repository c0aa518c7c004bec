// The video-exchange item: each product's registration, and the base's
// forwarding operations over screens.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "productTypeConfig/Larkin/videoExchange/CArmToFpgaViedoExchange.h"
#include "productTypeConfig/Moraine/videoExchange/CArmToFpgaViedoExchange.h"
#include "productTypeConfig/Quillon/videoExchange/CArmToFpgaViedoExchange.h"
#include "productTypeConfig/Tessel/videoExchange/CArmToFpgaViedoExchange.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "tests/module/toFpgaFrame/LayerFrameKit.h"

#include <gtest/gtest.h>

#include <functional>

using namespace framekit;
using namespace layerkit;

// Each product's creator is found by device id and class name and then run. The result is cast to
// that product's own class, so an entry that built the common base or another product's item would
// fail here.
TEST(VideoExchangeItem, EachProductRegistersItsOwn)
{
    struct Case {
        EDeviceID id;
        std::function<bool(CArmToFpgaViedoExchange*)> isOwn;
    };
    // The lambdas return the cast pointer and std::function turns it into a bool, so an item of
    // another class gives null and reads as false.
    const Case cases[] = {
        {EDeviceID::Moraine, [](auto* item) { return dynamic_cast<Moraine::CArmToFpgaViedoExchange*>(item); }},
        {EDeviceID::Tessel, [](auto* item) { return dynamic_cast<Tessel::CArmToFpgaViedoExchange*>(item); }},
        {EDeviceID::Quillon, [](auto* item) { return dynamic_cast<Quillon::CArmToFpgaViedoExchange*>(item); }},
        {EDeviceID::Larkin, [](auto* item) { return dynamic_cast<Larkin::CArmToFpgaViedoExchange*>(item); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        auto& creators = CDifferenceTypeFactory::getConstructorMap1()[c.id];
        const auto found = creators.find("CArmToFpgaViedoExchange");
        // This must stop the test on a missing entry, since the next step calls through the
        // iterator.
        ASSERT_NE(found, creators.end());
        std::unique_ptr<IDifferenceTypeItem> item = found->second(c.id);
        auto* exchange = dynamic_cast<CArmToFpgaViedoExchange*>(item.get());
        ASSERT_NE(exchange, nullptr);
        EXPECT_TRUE(c.isOwn(exchange));
        EXPECT_EQ(exchange->GetDifferenceType(), c.id);
        EXPECT_EQ(exchange->getClassName(), "CArmToFpgaViedoExchange");
    }
}

class VideoExchangeBase : public FrameModelTest {};

TEST_F(VideoExchangeBase, ExchangeOverScreensKeepsScreenOrderAndSkipsEmptyOnes)
{
    auto* a = netportCard(4106, {{0, 0}});
    auto* b = netportCard(4107, {{0, 0}});
    ASSERT_TRUE(a && b);
    // The first screen has the higher number and the higher card, so sorting by either would swap
    // the expected calls.
    auto first = screenOf(7, {b});
    auto second = screenOf(2, {a});
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<COutputGroup>> screens;
        std::vector<std::string> calls;
        std::size_t frames;
    };
    const Case cases[] = {
        {"no screens", {}, {}, 0},
        {"only empty pointers", {nullptr, nullptr}, {}, 0},
        {"screen order", {first, nullptr, second}, {"inputOutput 4107", "inputOutput 4106"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object per case, because the recorded calls add up over its lifetime.
        MarkingVideoExchange exchange;
        const auto frames = lanFrames(exchange.setInputOutputExchange_ex(c.screens));
        EXPECT_EQ(exchange.calls, c.calls);
        // Builds as many copies of the one marked frame as the case expects; 0 gives an empty
        // list.
        EXPECT_EQ(frames, std::vector<Bytes>(c.frames, exchangeMark(kMarkInputOutput)));
    }
}

TEST_F(VideoExchangeBase, CompositionWithoutScreensTakesEveryScreenOfTheDevice)
{
    MarkingVideoExchange exchange;
    // With no screen on the device the call is still recorded, with an empty screen list. After
    // screen 4 exists the same call names it, and both records stay in order.
    exchange.setGroupVideosrcComposition_ex();
    ASSERT_NE(ogManager()->NewOutputGroup(SScreenGroupId(4), OgScreenType_VideoPort), nullptr);
    exchange.setGroupVideosrcComposition_ex();
    EXPECT_EQ(exchange.calls, (std::vector<std::string>{"composition of screens", "composition of screens 4"}));
}
