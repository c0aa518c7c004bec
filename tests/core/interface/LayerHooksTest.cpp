// The frame layer reaches the device model only through slots that the centre manager fills at
// start-up. Filled, a handler finds the model, a new 0x0A handler reports to the hub and a card
// change is pushed; emptied (the layer run on its own, as a fuzz harness runs it), each user of a
// slot does nothing instead of reaching for a model that is not there.
#include "core/interface/CBaseFrame.h"
#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "core/upload/CActiveUploadDataThread.h"
#include "core/vprotocal/fta_frame/CFpgaToArmFrame0a.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/app/CCenterManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string>& pushed()
{
    static std::vector<std::string> names;
    return names;
}

void recordPush(const IDataToHost::PushList& objects, EUploadMethod /*method*/)
{
    for (const auto& object : objects) {
        pushed().push_back(object->getClassName());
    }
}

// Empties the slots for the scope and puts back what was there.
class EmptySlots {
public:
    EmptySlots()
        : m_device(CBaseFrame::setDeviceSimulatorHook(nullptr)),
          m_receiver(CFpgaToArmFrame0a::setReceiverHook(nullptr)),
          m_hotPlug(CActiveUploadDataThread::setBoardHotPlugPush(nullptr))
    {
    }
    ~EmptySlots()
    {
        CBaseFrame::setDeviceSimulatorHook(m_device);
        CFpgaToArmFrame0a::setReceiverHook(m_receiver);
        CActiveUploadDataThread::setBoardHotPlugPush(m_hotPlug);
    }
    EmptySlots(const EmptySlots&) = delete;
    EmptySlots& operator=(const EmptySlots&) = delete;

private:
    CBaseFrame::DeviceSimulatorHook m_device;
    CFpgaToArmFrame0a::ReceiverHook m_receiver;
    IBoardHotPlugPush* m_hotPlug;
};

// What the frame layer reaches through the slots: the model, the receiver of a new 0x0A
// handler, and the pushes of a plugged card.
struct SReached {
    CDeviceSimulator* device;
    std::vector<IFrame0AUpdate*> receivers;
    std::vector<std::string> pushes;
};

SReached reach()
{
    SReached reached{CBaseFrame::getDeviceSimulator(), {}, {}};
    CFpgaToArmFrame0a handler("CFpgaToArmFrame0a");
    for (const auto& [priority, receiver] : handler.copyReceivers()) {
        reached.receivers.push_back(receiver);
    }
    pushed().clear();
    IDataToHost::setUploadHandOffForTesting(&recordPush);
    {
        CActiveUploadDataThread upload;
        Message::tagSBoardHotPlug message;
        message[SBoard{1, Board_HDMIx4In}] = {{SubBoardChange_StartDone}, BoardSet_Input};
        upload.onBoardHotPlug(message);
    }
    IDataToHost::setUploadHandOffForTesting(nullptr);
    reached.pushes = pushed();
    return reached;
}
}  // namespace

TEST(LayerHooks, TheCentreManagerFillsTheSlotsAndEmptySlotsReachNothing)
{
    CCenterManager::getInstance();
    CDeviceSimulator* device = CDeviceSimulator::getInstance();

    const SReached filled = reach();
    EXPECT_EQ(filled.device, device);
    EXPECT_EQ(filled.receivers, std::vector<IFrame0AUpdate*>{device->getDeviceSimulatorHelper()});
    ASSERT_FALSE(filled.pushes.empty());
    EXPECT_EQ(filled.pushes.front(), "CUpload0062");

    {
        EmptySlots empty;
        const SReached alone = reach();
        EXPECT_EQ(alone.device, nullptr);
        EXPECT_TRUE(alone.receivers.empty());
        EXPECT_TRUE(alone.pushes.empty());
    }

    // Put back, the slots reach the model again.
    EXPECT_EQ(CBaseFrame::getDeviceSimulator(), device);
}
