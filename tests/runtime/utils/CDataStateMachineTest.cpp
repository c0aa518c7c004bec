/*
 * Checks a machine that keeps a set of pending state ids and, on start(), runs the action
 * registered for one after another until the set is empty. A virtual method picks the next id, by
 * default the smallest. Data ids can be recorded with a state and stay readable while its action
 * runs. Actions may add states during start().
 */
#include "runtime/utils/CDataStateMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Actions that note the order they ran in.
std::map<std::uint16_t, CDataStateMachine::Action> recorders(std::vector<std::uint16_t>& ran,
                                                             std::initializer_list<std::uint16_t> ids)
{
    std::map<std::uint16_t, CDataStateMachine::Action> actions;
    for (std::uint16_t id : ids) {
        // id is copied because the loop variable is gone when the action runs. ran is held by
        // reference and must outlive the machine.
        actions[id] = [&ran, id] { ran.push_back(id); };
    }
    return actions;
}

class LargestFirst : public CDataStateMachine {
public:
    using CDataStateMachine::CDataStateMachine;
    // The set is sorted, so its last element is the largest id. Dereferencing rbegin() needs a
    // non-empty set, so a state must be pending when this is called.
    std::uint16_t getHighestPriorityDataState() const override { return *m_dataStates.rbegin(); }
};

}  // namespace

TEST(CDataStateMachine, RunsActionsSmallestIdFirstAndDropsStatesWithoutOne)
{
    std::vector<std::uint16_t> ran;
    CDataStateMachine machine(recorders(ran, {3, 5, 7}));
    // 3 is added twice but runs once. 4 has no action and is dropped, so it does not keep start()
    // from finishing.
    for (std::uint16_t id : {7, 3, 4, 5, 3}) {
        machine.addDataState(id);
    }
    EXPECT_FALSE(machine.currDataStateEmpty());
    machine.start();
    EXPECT_THAT(ran, ElementsAre(3, 5, 7));
    EXPECT_TRUE(machine.currDataStateEmpty());
}

TEST(CDataStateMachine, AnActionSeesItsIdsAndTheyAreGoneAfterwards)
{
    std::vector<std::uint32_t> seen;
    // The actions are built before the machine exists, so they reach it through a pointer that is
    // set before start().
    CDataStateMachine* self = nullptr;
    CDataStateMachine machine({{2, [&] { seen = self->getChangedDataIds(2); }}});
    self = &machine;

    machine.addDataState(2, {10, 11});
    machine.addDataState(2, {12});  // replaces, not appends
    EXPECT_THAT(machine.getChangedDataIds(2), ElementsAre(12));
    machine.addDataState(2);  // keeps what is recorded
    EXPECT_THAT(machine.getChangedDataIds(2), ElementsAre(12));
    machine.start();
    EXPECT_THAT(seen, ElementsAre(12));
    EXPECT_THAT(machine.getChangedDataIds(2), IsEmpty());
}

TEST(CDataStateMachine, StatesAddedByActionsRunInTheSameStart)
{
    std::vector<std::uint16_t> ran;
    CDataStateMachine* self = nullptr;
    CDataStateMachine machine({{1, [&] { ran.push_back(1); }},
                               {5,
                                [&] {
                                    ran.push_back(5);
                                    self->addDataState(1);
                                    self->addDataState(9);
                                    self->addDataState(5);  // its own state: lost when it is removed
                                }},
                               {9, [&] { ran.push_back(9); }}});
    self = &machine;
    machine.addDataState(5);
    machine.start();
    // 1 and 9 are new and run next. 5 is still in the set while its action runs, so adding it
    // again changes nothing and it then leaves the set.
    EXPECT_THAT(ran, ElementsAre(5, 1, 9));
    EXPECT_TRUE(machine.currDataStateEmpty());
}

TEST(CDataStateMachine, StopDropsPendingWorkButKeepsTheActions)
{
    std::vector<std::uint16_t> ran;
    CDataStateMachine machine(recorders(ran, {1, 2}));
    machine.addDataState(1, {7});
    machine.addDataState(2);
    machine.stop();
    EXPECT_TRUE(machine.currDataStateEmpty());
    EXPECT_THAT(machine.getChangedDataIds(1), IsEmpty());
    machine.start();
    EXPECT_THAT(ran, IsEmpty());

    machine.addDataState(2);
    machine.removeDataState(2);
    machine.addDataState(1);
    machine.start();
    EXPECT_THAT(ran, ElementsAre(1));
}

TEST(CDataStateMachine, ASubclassChoosesTheOrder)
{
    std::vector<std::uint16_t> ran;
    LargestFirst machine(recorders(ran, {3, 5, 7}));
    for (std::uint16_t id : {5, 3, 7}) {
        machine.addDataState(id);
    }
    machine.start();
    EXPECT_THAT(ran, ElementsAre(7, 5, 3));
}

TEST(CDataStateMachine, AnEmptyActionEntryThrows)
{
    CDataStateMachine machine({{1, CDataStateMachine::Action{}}});
    machine.addDataState(1);
    // An empty std::function counts as registered, unlike an id that is absent from the map, so it
    // is called and its exception leaves start().
    EXPECT_THROW(machine.start(), std::bad_function_call);
}
