// Pushed state over TCP: the subscription command 0x0082 decides which host
// connections receive the 0xF8 upload packets of the active upload thread.
// The in-process cases run the real event loop, parser, upload thread and
// output path; a host command of the test pushes on request, and a card
// message drives the hot-plug push. The last case checks the subscription
// command in the real program. The start-up records (0x0080) that the device pushes each second
// while it starts (for good, without cards) are passed over.
#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "core/libevent/CLibevent.h"
#include "core/upload/CActiveUploadDataThread.h"
#include "core/upload/IBoardHotPlugPush.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/message/SelfMessager.h"
#include "support/InProcessLoop.h"
#include "support/PushFrames.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using namespace pushframes;

// An answer of the requested length; byte i is i mod 253.
class CDetect7e03 : public IDataToHost {
public:
    CDetect7e03(uint32_t answerLength) : IDataToHost("CUpload7e03"), length(answerLength) {}
    uint32_t doDetect() override
    {
        for (uint32_t i = 0; i < length; ++i) {
            if (!putU8(i, static_cast<uint8_t>(i % 253))) {
                return i;
            }
        }
        return length;
    }
    uint32_t length;
};

// A host command that changes nothing but pushes an answer of the length in
// payload bytes 0-1, stamped with its request, as a real handler does.
class CPushingCommand : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
        auto answer = std::make_shared<CDetect7e03>(payload[0] | (payload[1] << 8));
        answer->setCmdIDAndInterface(getSn(), m_frame->interface);
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
        return {};
    }
};
CObjectFactory::Register1<CPushingCommand> g_register("CHostToArmFrame00fa00");

Bytes pushRequest(uint16_t sn, uint16_t length)
{
    return hostFrame(0x00fa, 0x00, sn, {uint8_t(length), uint8_t(length >> 8)});
}

}  // namespace

class PushOverTcp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_port = InProcessLoop::start(); }
    static void TearDownTestSuite() { InProcessLoop::stop(); }

    // Sends the subscription, then a query that is answered on the same
    // connection: once the answer is there, the subscription is in force.
    static void subscribe(HostConnection& host, uint8_t source, uint8_t flags)
    {
        ASSERT_TRUE(pushframes::subscribe(host, source, flags));
    }

    static uint16_t s_port;
};
uint16_t PushOverTcp::s_port = 0;

TEST_F(PushOverTcp, SubscribersReceiveBatchesClosedByTheTerminator)
{
    HostConnection causer(s_port);
    HostConnection subscriber(s_port);
    HostConnection bystander(s_port);
    ASSERT_TRUE(causer.connected() && subscriber.connected() && bystander.connected());
    subscribe(causer, 1, 0x01);
    subscribe(subscriber, 2, 0x01);

    ASSERT_TRUE(causer.send(pushRequest(0x0A01, 3000)));
    const auto first = readBatchBesidesOwnPushes(subscriber);
    ASSERT_EQ(first.size(), 4u);
    const std::vector<std::size_t> sizes = {1400, 1400, 200, 0};
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].data.size(), sizes[i]) << i;
        EXPECT_EQ(first[i].cmdId(), 0x0A01) << i;
        EXPECT_EQ(first[i].updateIdx(), first[0].updateIdx()) << i;
        EXPECT_EQ(first[i].last(), i == 3) << i;
    }
    EXPECT_EQ(first[2].data[199], (2800 + 199) % 253);

    ASSERT_TRUE(causer.send(pushRequest(0x0A02, 10)));
    std::size_t monitoring = 0;
    const auto second = readBatchBesidesOwnPushes(subscriber, &monitoring);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].cmdId(), 0x0A02);
    // Batches are numbered in push order, the device's own pushes among them.
    EXPECT_EQ(second[0].updateIdx(), (first[0].updateIdx() + 1 + monitoring) % 65535);

    // The causer did not ask for its own changes; the bystander never subscribed.
    EXPECT_TRUE(silentBesidesOwnPushes(causer, 100ms));
    EXPECT_TRUE(silentBesidesOwnPushes(bystander, 100ms));
}

TEST_F(PushOverTcp, OwnSourceIsSkippedUnlessAskedFor)
{
    HostConnection causer(s_port);
    HostConnection sameSource(s_port);
    HostConnection sameSourceAll(s_port);
    HostConnection otherSource(s_port);
    subscribe(causer, 5, 0x01);
    subscribe(sameSource, 5, 0x01);
    subscribe(sameSourceAll, 5, 0x03);
    subscribe(otherSource, 6, 0x01);

    ASSERT_TRUE(causer.send(pushRequest(0x0B01, 4)));
    EXPECT_EQ(readBatchBesidesOwnPushes(otherSource).size(), 2u);
    EXPECT_EQ(readBatchBesidesOwnPushes(sameSourceAll).size(), 2u);
    EXPECT_TRUE(silentBesidesOwnPushes(sameSource, 100ms));
    EXPECT_TRUE(silentBesidesOwnPushes(causer, 10ms));

    // Asking for everything brings the own changes too; clearing bit 0 ends all pushes.
    subscribe(causer, 5, 0x03);
    subscribe(otherSource, 6, 0x00);
    ASSERT_TRUE(causer.send(pushRequest(0x0B02, 4)));
    const auto own = readBatchBesidesOwnPushes(causer);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].cmdId(), 0x0B02);
    EXPECT_EQ(readBatchBesidesOwnPushes(sameSourceAll).size(), 2u);
    EXPECT_TRUE(silentBesidesOwnPushes(otherSource, 100ms));
    EXPECT_TRUE(silentBesidesOwnPushes(sameSource, 10ms));
}

namespace {
// The device's own hot-plug pushes, as the device builds them, for a device that has started: a
// start left running by an earlier test of this program (one that never finds its cards) marks the
// device starting again at any moment, and the card pushes would then wait for its end.
class CStartedDevicePushes : public IBoardHotPlugPush {
public:
    CStartedDevicePushes() : m_device(CActiveUploadDataThread::setBoardHotPlugPush(this)) {}
    ~CStartedDevicePushes() override { CActiveUploadDataThread::setBoardHotPlugPush(m_device); }
    CStartedDevicePushes(const CStartedDevicePushes&) = delete;
    CStartedDevicePushes& operator=(const CStartedDevicePushes&) = delete;

    void onBoardHotPlug(const Message::tagSBoardHotPlug& message) override
    {
        if (m_device != nullptr) {
            m_device->onBoardHotPlug(message);
        }
    }
    void setBoardVideoInfo(const std::pair<uint16_t, ESubBoardID>& board, uint16_t cmdId,
                           const tagSInterface& from) override
    {
        if (m_device != nullptr) {
            m_device->setBoardVideoInfo(board, cmdId, from);
        }
    }
    bool cardsStarting() override { return false; }

private:
    IBoardHotPlugPush* m_device;
};
}  // namespace

TEST_F(PushOverTcp, HotPlugAnswersGoOutInTheirOrder)
{
    // An output card starts in a chassis with two screens, once the device has started (while it
    // starts, the card pushes wait for its end).
    CStartedDevicePushes started;
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    const bool wasStarting = hub->getDevicesWorkStatus(DeviceWorkStatus_Starting);
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, false);
    COutputGroupManger* screens = hub->getOgManger();
    screens->NewOutputGroup(SScreenGroupId(1), OgScreenType_VideoPort);
    screens->NewOutputGroup(SScreenGroupId(2), OgScreenType_VideoPort);
    HostConnection host(s_port);
    subscribe(host, 3, 0x01);

    Message::tagSBoardHotPlug message;
    message[SBoard{2, Board_HDMIx4Out}] = {{SubBoardChange_StartDone}, BoardSet_Output};
    SelfMessager::publish("board_hot_plug", message);

    // The answers (sub-header AB AB AB AB, answer id) in push order; the
    // card's sub-board bundle contributes four of them: the list, the
    // temperatures, and the output part's net ports and timing of the card.
    const std::vector<uint16_t> expected = {0x0062, 0x0063, 0x0002, 0x0035, 0x0035,
                                            0x0062, 0x00f1, 0x00a1, 0x0096, 0x00f0};
    std::vector<uint16_t> answers;
    bool endsWithTerminator = false;
    while (answers.size() < expected.size() || !endsWithTerminator) {
        const auto p = readPacket(host);
        ASSERT_TRUE(p.has_value()) << answers.size();
        endsWithTerminator = p->last();
        if (!p->data.empty() && !isOwnPush(p->data)) {
            ASSERT_GE(p->data.size(), 8u);
            EXPECT_EQ(Bytes(p->data.begin(), p->data.begin() + 4), (Bytes{0xAB, 0xAB, 0xAB, 0xAB}));
            answers.push_back(u16(p->data, 4));
        }
    }
    EXPECT_EQ(answers, expected);
    screens->DeleteOutputGroup(SScreenGroupId(1));
    screens->DeleteOutputGroup(SScreenGroupId(2));
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, wasStarting);
}

TEST(PushService, SubscriptionCommandIsServedByTheProgram)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(host.send(subscription(9, 0x03)));
    EXPECT_TRUE(service.waitForOutput(
        "CHostToArmFrame008200::localProcess object=9 ,activeUploadData = true, bOnlyUploadOtherOject=true"))
        << service.output();
    EXPECT_TRUE(silentBesidesOwnPushes(host, 100ms));
    EXPECT_EQ(service.stop(), 0);
}
