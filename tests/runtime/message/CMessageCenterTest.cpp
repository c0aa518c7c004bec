/*
 * Tests the message centre's queue, then the path from a published message to the handlers
 * registered at start-up. In the first part each test owns a centre whose wake-up callback only
 * counts, so nothing is delivered until the test calls processMessage, which takes one message off
 * the queue. The later tests put a screen into the device simulator and replace the upload
 * hand-off with a function that records pushes. The last one uses the process-wide centre and the
 * typed messenger, so messages left by others may be ahead of its own.
 */
#include "runtime/message/CMessageCenter.h"

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/fade/CFadeProcess.h"
#include "module/og/freqMult/CMessageHanlder.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/CUpload0056.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/message/CMessageSubscriber.h"
#include "runtime/message/CMesssgBase.h"
#include "runtime/message/SGroupFadeStart.h"
#include "runtime/message/SelfMessager.h"
#include "tests/runtime/configure/LogCapture.h"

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
        // The handler keeps a pointer to the fixture, whose m_calls gives one common order across
        // all recorders. A message that is not a CMesssgBoard is recorded by its topic instead of
        // a slot.
        return [this, name](std::shared_ptr<CMesssgBase> message) {
            auto board = std::dynamic_pointer_cast<CMesssgBoard>(message);
            m_calls.push_back(name + ":" + (board ? std::to_string(board->slot) : message->topic));
        };
    }
    static std::shared_ptr<CMesssgBase> board(const char* topic, uint16_t slot)
    {
        return std::make_shared<CMesssgBoard>(topic, slot, 1, 0);
    }

    // Atomic because publish, and with it the wake-up, also runs on other threads. It is declared
    // before m_center, so it outlives the centre that counts into it.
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
        // Joining inside the loop fixes the order of publication, and keeps the captured slot
        // valid while the thread uses it.
        publisher.join();
    }
    EXPECT_EQ(m_wakes, 3);
    EXPECT_THAT(m_calls, IsEmpty());

    struct Step {
        std::vector<std::string> calls;
        int wakes;  // a wake-up is asked for again while messages remain
    };
    // Three publications have asked for three wake-ups. Handling the first message leaves two, so
    // a fourth is requested; handling the second leaves one and makes it five; the third empties
    // the queue and adds none.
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
    // Addresses are collected to show that the handlers receive the very object that was
    // published, not a copy.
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
    // Nobody subscribes to this topic. It still uses up one processMessage call, which is why the
    // board message arrives only with the second.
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
        // Publishing from inside a handler must neither deadlock nor deliver at once.
        m_center.publish(board("second", 9));
    });
    m_center.subscribe("second", recorder("second"));
    m_center.publish(std::make_shared<CMesssgBase>("first"));

    m_center.processMessage();
    EXPECT_THAT(m_calls, ElementsAre("first"));
    // One wake-up belongs to each publication. The exact number is left open, since the centre may
    // ask once more for the message that remains.
    EXPECT_GE(m_wakes, 2);
    m_center.processMessage();
    EXPECT_THAT(m_calls, ElementsAre("first", "second:9"));
}

TEST_F(CMessageCenterTest, NullMessagesAndEmptyHandlersAreRefused)
{
    m_center.publish(nullptr);
    // A null message is dropped before a wake-up is requested.
    EXPECT_EQ(m_wakes, 0);

    // If the empty handler were stored, calling it would throw std::bad_function_call; the valid
    // handler after it must still run.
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
    // The handler after the throwing one sees both messages, so an exception costs neither the
    // rest of that delivery nor the next message.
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

namespace {

// Pushes on their way to the upload thread, for the life of the object; a screen of the device
// model for the same time.
class ScreenPushTest : public ::testing::Test {
protected:
    static constexpr uint8_t kScreen = 3;

    ScreenPushTest()
    {
        // The list is static and survives from test to test, so it is emptied before the hand-off
        // starts filling it.
        pushes().clear();
        IDataToHost::setUploadHandOffForTesting(&ScreenPushTest::take);
        screens()->NewOutputGroup(SScreenGroupId(kScreen), OgScreenType_VideoPort);
    }
    ~ScreenPushTest() override
    {
        // The screen lives in the process-wide simulator and would otherwise remain for later
        // tests. It goes while the hand-off is still replaced, so a push caused by the deletion
        // would end up in the list.
        screens()->DeleteOutputGroup(SScreenGroupId(kScreen));
        IDataToHost::setUploadHandOffForTesting(nullptr);
    }
    static COutputGroupManger* screens()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    struct SPush {
        IDataToHost::PushList objects;
        EUploadMethod method;
    };
    static std::vector<SPush>& pushes()
    {
        // Static because take is a plain function without a fixture object to store into.
        static std::vector<SPush> list;
        return list;
    }
    static void take(const IDataToHost::PushList& objects, EUploadMethod method)
    {
        pushes().push_back({objects, method});
    }
};

TEST_F(ScreenPushTest, FrequencyMultiplicationChangeOfAScreenPushesItsAnswer)
{
    // The fixture creates only screen 3, so number 4 names a screen that does not exist and must
    // push nothing.
    CMessageHanlder::msgEXTBPAutoFreqMultInfoChange(
        std::make_shared<CMesssgGroup>("MSG_EXTBP_AutoFreqMultInfo_Change", SScreenGroupId(kScreen + 1)));
    EXPECT_TRUE(pushes().empty());  // no such screen

    CMessageHanlder::msgEXTBPAutoFreqMultInfoChange(
        std::make_shared<CMesssgGroup>("MSG_EXTBP_AutoFreqMultInfo_Change", SScreenGroupId(kScreen)));
    ASSERT_EQ(pushes().size(), 1u);
    EXPECT_EQ(pushes()[0].method, UploadMethod_Active);
    ASSERT_EQ(pushes()[0].objects.size(), 1u);
    // The push list holds base pointers; the cast proves the concrete type and gives access to the
    // groups it carries.
    auto* push = dynamic_cast<CUpload0056*>(pushes()[0].objects[0].get());
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->getClassName(), "CUpload0056");
    EXPECT_EQ(push->getOutputGroups(), std::vector<SScreenGroupId>{SScreenGroupId(kScreen)});
}

// The registrations of start-up, through the process's own centre and typed messenger.
TEST_F(ScreenPushTest, StartUpRegistrationReachesTheScreenHandlersAndTheFadeStart)
{
    // The centre manager hands the handlers of the layers above to the subscriber.
    CCenterManager::getInstance();
    CMessageSubscriber subscriber;
    ASSERT_TRUE(subscriber.init());

    CMessageCenter* center = CMessageCenter::instance();
    center->publish(std::make_shared<CMesssgGroup>("MSG_EXTBP_AutoFreqMultInfo_Change", SScreenGroupId(kScreen)));
    // The loop is not running here: deliver by hand until the message has gone through.
    for (int i = 0; i < 16 && pushes().empty(); ++i) {
        // Each call delivers one message, and the shared centre may hold earlier ones. The bound
        // of 16 ends the loop when no push ever comes, and the size check below then fails.
        center->processMessage();
    }
    ASSERT_EQ(pushes().size(), 1u);
    EXPECT_NE(dynamic_cast<CUpload0056*>(pushes()[0].objects.at(0).get()), nullptr);

    // The fade start reaches the fade process: the screen's scene is sent (directly, as its fade
    // is off).
    std::vector<std::pair<uint8_t, bool>> sent;
    // The replacement sender captures a local vector by reference, so it has to be taken out again
    // before the test returns.
    CFadeProcess::setSenderForTesting(
        [&sent](std::set<EFpgaParam>&, const std::shared_ptr<COutputGroup>& screen, bool fade) {
            sent.emplace_back(screen->getOutputGroupIdx().getValue(), fade);
        });
    Msg::SGroupFadeStart start{SScreenGroupId(kScreen)};
    // No processMessage call follows: the synchronous publish must have reached the fade process
    // by the time it returns.
    SelfMessager::publish_sync<Msg::SGroupFadeStart>("MSG_Fade_Startup", start);
    CFadeProcess::setSenderForTesting(nullptr);
    // Exactly one send is expected, for screen 3 and with the fade flag false.
    EXPECT_EQ(sent, (std::vector<std::pair<uint8_t, bool>>{{kScreen, false}}));
}

}  // namespace
