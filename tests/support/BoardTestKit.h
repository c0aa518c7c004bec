#pragma once

// Test kit of the device model: concrete cards and ports for a board type that
// no product uses, a scoped device id, and a fixture that puts boards in
// service through the real creation path and empties the lists between tests.

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "runtime/factory/EDeviceID.h"
#include "runtime/message/SelfMessager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace boardkit {

// No product has a card of this type.
constexpr ESubBoardID kTestBoardType = static_cast<ESubBoardID>(0xE7);
// A card slot no product has.
constexpr uint16_t kTestSlot = 4095;

// A card with two FPGAs and an ARM (all-chip indexes 0, 1, 2) that counts its
// starts, pull-outs and inits.
class CTestCard : public CIOBoardSimluator {
public:
    CTestCard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid, CDeviceSimulator* device);
    std::string name() override { return "TEST_CARD"; }
    void init() override { ++inits; }
    void pullOut() override
    {
        ++pulls;
        CIOBoardSimluator::pullOut();
    }
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& /*record*/) override { return videoFlags; }
    bool updateAllPortIdx() override { return false; }
    std::atomic<int> inits{0};
    std::atomic<int> pulls{0};
    // What the card's own parser reports for every record.
    std::set<ESubBoardChangeFlag> videoFlags;
};

// A second card class, to tell classes apart in lookups.
class COtherTestCard : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;
};

// A plain port and an output port for the port walks.
class CTestPort : public CAbstractPortSimulator {
public:
    using CAbstractPortSimulator::CAbstractPortSimulator;
    bool paramToJson(nlohmann::json& /*json*/) override { return true; }
};
class CTestOutputPort : public COutputPortSimulator {
public:
    using COutputPortSimulator::COutputPortSimulator;
};

// Registers `creator` for `type` in the general registry for the scope; the
// earlier entry (if any) is put back afterwards.
class CScopedBoardRegistration {
public:
    CScopedBoardRegistration(ESubBoardID type, EBoardSET set, CSubBoardFactory::Creator creator);
    ~CScopedBoardRegistration();
    CScopedBoardRegistration(const CScopedBoardRegistration&) = delete;
    CScopedBoardRegistration& operator=(const CScopedBoardRegistration&) = delete;

    template <class T>
    static CSubBoardFactory::Creator creatorOf()
    {
        return &CSubBoardFactory::Register<T>::createInstance;
    }

private:
    ESubBoardID m_type;
    std::optional<CSubBoardFactory::Creator> m_oldCreator;
    std::optional<EBoardSET> m_oldSet;
};

// The product the program believes it is, for the scope.
class CScopedDeviceId {
public:
    explicit CScopedDeviceId(EDeviceID id);
    ~CScopedDeviceId();
    CScopedDeviceId(const CScopedDeviceId&) = delete;
    CScopedDeviceId& operator=(const CScopedDeviceId&) = delete;

private:
    EDeviceID m_old;
};

// Works on the program's device root: what a test puts in service is retired
// (never destroyed) at its end, and the root's lists are back as they were.
// Waits until the messages of payload type T published so far have reached their subscribers:
// one delivery thread per payload type serves every topic in order, so a marker published on a
// topic of its own arrives after everything published before it. A late delivery would otherwise
// land in the next step or test.
template <class T>
void drainDeliveries()
{
    static const std::string kMarkerTopic = "test_delivery_drain";
    static int owner = 0;
    auto reached = std::make_shared<std::promise<void>>();
    SMsgObj<T> marker;
    marker.owner = &owner;
    marker.callback = [reached](T&) { reached->set_value(); };
    SelfMessager::subcribeObj<T>(kMarkerTopic, std::move(marker));
    SelfMessager::publish<T>(kMarkerTopic, T{});
    EXPECT_EQ(reached->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    SMsgObj<T> subscription;
    subscription.owner = &owner;
    SelfMessager::unSubscribe<T>(kMarkerTopic, subscription);
}

// The hot-plug messages (cards put in service or pulled out).
void drainHotPlugDeliveries();

class BoardModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static CDeviceSimulator* device() { return CDeviceSimulator::getInstance(); }

    // A board of class T put in service at (slot, type) through the root's
    // creation path; null when the root refused it.
    template <class T>
    T* putInService(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid = 1)
    {
        CScopedBoardRegistration registration(type, set, CScopedBoardRegistration::creatorOf<T>());
        T* board = dynamic_cast<T*>(device()->createSubBoardSimulator(slot, type, set, valid));
        drainHotPlugDeliveries();
        return board;
    }

    // As putInService, for a card that has started: the host commands that change a card wait
    // while it starts.
    template <class T>
    T* putStarted(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid = 1)
    {
        T* board = putInService<T>(slot, type, set, valid);
        if (board != nullptr) {
            board->markStartedForTesting();
        }
        return board;
    }

private:
    std::list<CSubBoardSimulator*> m_before;
};

// Collects the "board_hot_plug" messages published for the scope.
class HotPlugMessages {
public:
    HotPlugMessages()
    {
        SMsgObj<Message::tagSBoardHotPlug> subscription;
        subscription.owner = this;
        subscription.callback = [this](Message::tagSBoardHotPlug& message) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        };
        SelfMessager::subcribeObj<Message::tagSBoardHotPlug>("board_hot_plug", subscription);
    }
    ~HotPlugMessages()
    {
        SMsgObj<Message::tagSBoardHotPlug> subscription;
        subscription.owner = this;
        SelfMessager::unSubscribe<Message::tagSBoardHotPlug>("board_hot_plug", subscription);
    }
    // Everything published before the call, once delivered.
    std::vector<Message::tagSBoardHotPlug> delivered()
    {
        boardkit::drainHotPlugDeliveries();
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::vector<Message::tagSBoardHotPlug> m_messages;
};

}  // namespace boardkit
