#include "runtime/message/CMessageCenter.h"

#include "runtime/message/CMessageHanlder.h"
#include "runtime/message/CMessageSubscriber.h"
#include "runtime/message/CMesssgBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {
// A centre of its own whose wake-ups are counted instead of reaching the loop.
class CMessageCenterTest : public ::testing::Test {
protected:
    CMessageCenterTest() : m_center([this] { ++m_wakes; }) {}

    // Records "<name>:<slot>" for CMesssgBoard messages.
    CMessageCenter::Handler recorder(const std::string& name)
    {
        return [this, name](std::shared_ptr<CMesssgBase> message) {
            auto board = std::dynamic_pointer_cast<CMesssgBoard>(message);
            m_calls.push_back(name + ":" + (board ? std::to_string(board->slot) : message->topic));
        };
    }
    static std::shared_ptr<CMesssgBase> board(const char* topic, uint16_t slot)
    {
        return std::make_shared<CMesssgBoard>(topic, slot, 1, 0);
    }

    std::atomic<int> m_wakes{0};
    std::vector<std::string> m_calls;
    CMessageCenter m_center;
};
}  // namespace

TEST_F(CMessageCenterTest, DeliversOneMessagePerWakeUpInPublicationOrder)
{
    m_center.subscribe("topic", recorder("h"));
    for (uint16_t slot = 1; slot <= 3; ++slot) {
        std::thread publisher([&] { m_center.publish(board("topic", slot)); });
        publisher.join();
    }
    EXPECT_EQ(m_wakes, 3);
    EXPECT_THAT(m_calls, IsEmpty());

    struct Step {
        std::vector<std::string> calls;
        int wakes;  // a wake-up is asked for again while messages remain
    };
    const Step steps[] = {
        {{"h:1"}, 4},
        {{"h:1", "h:2"}, 5},
        {{"h:1", "h:2", "h:3"}, 5},
        {{"h:1", "h:2", "h:3"}, 5},  // empty queue: nothing
    };
    for (const Step& step : steps) {
        m_center.processMessage();
        EXPECT_EQ(m_calls, step.calls);
        EXPECT_EQ(m_wakes, step.wakes);
    }
}

TEST_F(CMessageCenterTest, HandlersOfATopicRunInSubscriptionOrderOnTheSameMessage)
{
    std::vector<const CMesssgBase*> seen;
    m_center.subscribe("topic", recorder("first"));
    m_center.subscribe("topic", [&](std::shared_ptr<CMesssgBase> m) { seen.push_back(m.get()); });
    m_center.subscribe("topic", recorder("second"));
    m_center.subscribe("topic", [&](std::shared_ptr<CMesssgBase> m) { seen.push_back(m.get()); });
    m_center.subscribe("other", recorder("other"));

    auto message = board("topic", 7);
    m_center.publish(message);
    m_center.processMessage();
    EXPECT_THAT(m_calls, ElementsAre("first:7", "second:7"));
    EXPECT_THAT(seen, ElementsAre(message.get(), message.get()));
}

TEST_F(CMessageCenterTest, MessageWithoutHandlersLeavesTheQueue)
{
    m_center.subscribe("topic", recorder("h"));
    m_center.publish(std::make_shared<CMesssgGroup>("MSG_Fade_Finish", SScreenGroupId(1)));
    m_center.publish(board("topic", 2));

    m_center.processMessage();
    EXPECT_THAT(m_calls, IsEmpty());
    m_center.processMessage();
    EXPECT_THAT(m_calls, ElementsAre("h:2"));
}

TEST_F(CMessageCenterTest, MessagePublishedByAHandlerWaitsForALaterWakeUp)
{
    m_center.subscribe("first", [&](std::shared_ptr<CMesssgBase>) {
        m_calls.push_back("first");
        m_center.publish(board("second", 9));
    });
    m_center.subscribe("second", recorder("second"));
    m_center.publish(std::make_shared<CMesssgBase>("first"));

    m_center.processMessage();
    EXPECT_THAT(m_calls, ElementsAre("first"));
    EXPECT_GE(m_wakes, 2);
    m_center.processMessage();
    EXPECT_THAT(m_calls, ElementsAre("first", "second:9"));
}

TEST_F(CMessageCenterTest, NullMessagesAndEmptyHandlersAreRefused)
{
    m_center.publish(nullptr);
    EXPECT_EQ(m_wakes, 0);

    m_center.subscribe("topic", CMessageCenter::Handler{});
    m_center.subscribe("topic", recorder("h"));
    m_center.publish(board("topic", 4));
    EXPECT_NO_THROW(m_center.processMessage());
    EXPECT_THAT(m_calls, ElementsAre("h:4"));
}

TEST_F(CMessageCenterTest, ThrowingHandlerDoesNotEscapeOrStopTheOthers)
{
    m_center.subscribe("topic", [](std::shared_ptr<CMesssgBase>) { throw std::runtime_error("handler failure"); });
    m_center.subscribe("topic", recorder("after"));
    m_center.publish(board("topic", 1));
    m_center.publish(board("topic", 2));

    EXPECT_NO_THROW(m_center.processMessage());
    EXPECT_NO_THROW(m_center.processMessage());
    EXPECT_THAT(m_calls, ElementsAre("after:1", "after:2"));
}

TEST(CMessageHandlersTest, SystemHandlersIgnoreOtherMessageClasses)
{
    // Wrong class or null: returns without effect (and without throwing).
    EXPECT_NO_THROW(CMessageHanlder::msgEXTBPAutoFreqMultInfoChange(nullptr));
    EXPECT_NO_THROW(CMessageHanlder::msgEXTBPAutoFreqMultInfoChange(
        std::make_shared<CMesssgBoard>("MSG_EXTBP_AutoFreqMultInfo_Change", 1, 2, 3)));
    EXPECT_NO_THROW(CMessageSubscriber::msgTest(nullptr));
}
