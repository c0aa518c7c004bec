// The device's drawing budget with a pool that runs nothing until the test says so: what fits
// starts, what does not waits on no thread and starts, in order, when a drawing ends; what runs at
// once never passes the budget; one drawing larger than the budget runs alone.
#include "module/og/osd/CDrawingBudget.h"
#include "runtime/worker/CBaseEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A pool that keeps the work handed to it; the test runs it, one at a time, in any order.
class HeldPool {
public:
    explicit HeldPool(CDrawingBudget& budget)
    {
        budget.setStartForTesting([this](CDrawingBudget::Work work) {
            if (refuse) {
                return false;
            }
            held.push_back(std::move(work));
            return true;
        });
    }
    // Runs the work handed over `index`-th of those still held.
    void runOne(std::size_t index = 0)
    {
        CDrawingBudget::Work work = std::move(held.at(index));
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
        work();
    }
    std::deque<CDrawingBudget::Work> held;
    bool refuse = false;
};

TEST(DrawingBudget, DrawingsPastTheBudgetWaitOnNoThreadAndStartInOrderAsOthersEnd)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    std::vector<std::string> ran;
    const auto drawing = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };

    ASSERT_TRUE(budget.run(30 * kMiB, drawing("a")));
    ASSERT_TRUE(budget.run(30 * kMiB, drawing("b")));
    ASSERT_TRUE(budget.run(30 * kMiB, drawing("c")));  // 90 MiB would pass 64: waits
    ASSERT_TRUE(budget.run(1 * kMiB, drawing("d")));   // fits, but goes after the one that waits
    EXPECT_EQ(pool.held.size(), 2u) << "only what fits is handed to a thread";
    EXPECT_EQ(budget.waiting(), 2u);
    EXPECT_EQ(budget.heldInAll(), 60 * kMiB);

    pool.runOne(1);  // b ends: c and then d fit
    EXPECT_EQ(ran, std::vector<std::string>{"b"});
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_EQ(pool.held.size(), 3u);
    EXPECT_EQ(budget.heldInAll(), 61 * kMiB);
    while (!pool.held.empty()) {
        EXPECT_LE(budget.heldInAll(), 64 * kMiB);
        pool.runOne();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "a", "c", "d"}));
    EXPECT_EQ(budget.heldInAll(), 0u) << "every drawing gave its bytes back";
}

TEST(DrawingBudget, ALargerDrawingRunsAloneAndWorkThatDrawsNothingNeverWaits)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    int done = 0;
    const auto count = [&done] { ++done; };
    ASSERT_TRUE(budget.run(10 * kMiB, count));
    ASSERT_TRUE(budget.run(100 * kMiB, count));  // waits until nothing else draws
    ASSERT_TRUE(budget.run(0, count));           // a move: no drawing, handed over at once
    EXPECT_EQ(pool.held.size(), 2u);
    EXPECT_EQ(budget.waiting(), 1u);
    pool.runOne(1);  // the one of 0 bytes
    EXPECT_EQ(budget.waiting(), 1u);
    pool.runOne();  // the 10 MiB end: the large one starts alone
    EXPECT_EQ(budget.heldInAll(), 100 * kMiB);
    ASSERT_TRUE(budget.run(1 * kMiB, count));
    EXPECT_EQ(budget.waiting(), 1u) << "nothing runs beside a drawing past the budget";
    pool.runOne();
    pool.runOne();
    EXPECT_EQ(done, 4);
    EXPECT_EQ(budget.heldInAll(), 0u);
}

TEST(DrawingBudget, WorkThatThrowsOrFindsNoThreadGivesItsBytesBack)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    ASSERT_TRUE(budget.run(40 * kMiB, [] { throw std::runtime_error("font gone"); }));
    ASSERT_TRUE(budget.run(40 * kMiB, [] {}));
    pool.refuse = true;  // the pool stops before the waiting one is handed over: it is dropped
    pool.runOne();
    EXPECT_EQ(budget.heldInAll(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_FALSE(budget.run(10 * kMiB, [] {})) << "not handed over: the caller is told";
    EXPECT_EQ(budget.heldInAll(), 0u);
}

TEST(DrawingBudget, TheQueueOfWaitingDrawingsIsBounded)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    ASSERT_TRUE(budget.run(64 * kMiB, [] {}));
    for (std::size_t i = 0; i < CDrawingBudget::kMaxWaiting; ++i) {
        ASSERT_TRUE(budget.run(1 * kMiB, [] {}));
    }
    EXPECT_FALSE(budget.run(1 * kMiB, [] {}));
    EXPECT_EQ(budget.waiting(), CDrawingBudget::kMaxWaiting);
    while (!pool.held.empty()) {
        pool.runOne();
    }
    EXPECT_EQ(budget.heldInAll(), 0u);
}

using Kind = CDrawingBudget::EItemKind;

// Fills the budget with one drawing the pool holds, so that whatever comes next waits.
void fill(CDrawingBudget& budget)
{
    ASSERT_TRUE(budget.run(64 * kMiB, [] {}));
}

TEST(DrawingBudgetItems, AWaitingDrawingOfAnItemIsReplacedByTheNewerOneWhichRunsAfterTheOthers)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    fill(budget);
    std::vector<std::string> ran;
    const auto drawing = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };
    const CDrawingBudget::Item a = CDrawingBudget::item(Kind::Text, 1, 3, 2, 1);
    const CDrawingBudget::Item b = CDrawingBudget::item(Kind::Text, 2, 3, 2, 1);

    for (const auto& [item, name] :
         std::vector<std::pair<CDrawingBudget::Item, std::string>>{{a, "a1"}, {b, "b1"}, {a, "a2"}, {a, "a3"}}) {
        CDrawingBudget::CPlace place = budget.reserve(item);
        ASSERT_TRUE(place) << name;
        ASSERT_TRUE(place.run(8 * kMiB, drawing(name))) << name;
    }
    EXPECT_EQ(budget.waiting(), 2u) << "one waiting drawing per item";
    EXPECT_EQ(budget.replaced(), 2u);
    EXPECT_EQ(budget.promised(), 0u) << "every place was used";
    while (!pool.held.empty()) {
        pool.runOne();
    }
    // The newest of a is the last of the item's work: it goes behind b, which came after a1.
    EXPECT_EQ(ran, (std::vector<std::string>{"b1", "a3"}));
    EXPECT_EQ(budget.heldInAll(), 0u);
}

// Two drawings replace each other only when they draw the same thing: each field of the item
// apart makes them two drawings that both run.
TEST(DrawingBudgetItems, DrawingsThatDifferInAnyPartOfTheirItemBothRun)
{
    const CDrawingBudget::Item base = CDrawingBudget::item(Kind::Text, 1, 3, 2, 1);
    const std::vector<std::pair<const char*, CDrawingBudget::Item>> others{
        {"kind", CDrawingBudget::item(Kind::Picture, 1, 3, 2, 1)},
        {"kind background", CDrawingBudget::item(Kind::Background, 1, 3, 2, 1)},
        {"screen", CDrawingBudget::item(Kind::Text, 2, 3, 2, 1)},
        {"screen past one byte", CDrawingBudget::item(Kind::Text, 257, 3, 2, 1)},
        {"item", CDrawingBudget::item(Kind::Text, 1, 4, 2, 1)},
        {"work", CDrawingBudget::item(Kind::Text, 1, 3, 3, 1)},
        {"variant", CDrawingBudget::item(Kind::Text, 1, 3, 2, 0)},
    };
    for (const auto& [field, other] : others) {
        SCOPED_TRACE(field);
        CDrawingBudget budget(64 * kMiB);
        HeldPool pool(budget);
        fill(budget);
        int runs = 0;
        for (const CDrawingBudget::Item item : {base, other, base}) {
            CDrawingBudget::CPlace place = budget.reserve(item);
            ASSERT_TRUE(place);
            ASSERT_TRUE(place.run(1 * kMiB, [&runs] { ++runs; }));
        }
        EXPECT_EQ(budget.waiting(), 2u);
        EXPECT_EQ(budget.replaced(), 1u);
        while (!pool.held.empty()) {
            pool.runOne();
        }
        EXPECT_EQ(runs, 2) << "the other item and the newest of the base item";
    }
}

// Over the device's line and a shorter one: the bound is the one the budget was given.
TEST(DrawingBudgetItems, AFullLineRefusesAPlaceForANewItemButNotForOneThatWaits)
{
    for (const std::size_t most : {CDrawingBudget::kMaxWaiting, std::size_t{3}}) {
        SCOPED_TRACE(most);
        CDrawingBudget budget(64 * kMiB, most);
        HeldPool pool(budget);
        fill(budget);
        for (std::size_t i = 0; i < most; ++i) {
            CDrawingBudget::CPlace place =
                budget.reserve(CDrawingBudget::item(Kind::Picture, 1, static_cast<uint16_t>(i), 2));
            ASSERT_TRUE(place) << i;
            ASSERT_TRUE(place.run(1 * kMiB, [] {}));
        }
        EXPECT_EQ(budget.waiting(), most);
        EXPECT_FALSE(budget.reserve(CDrawingBudget::item(Kind::Picture, 2, 0, 2))) << "a new item finds no room";
        EXPECT_FALSE(budget.run(1 * kMiB, [] {})) << "nor does a drawing without an item";
        {
            CDrawingBudget::CPlace same = budget.reserve(CDrawingBudget::item(Kind::Picture, 1, 1, 2));
            ASSERT_TRUE(same) << "a waiting item's newer drawing only replaces it";
            ASSERT_TRUE(same.run(1 * kMiB, [] {}));
        }
        EXPECT_EQ(budget.waiting(), most);
        EXPECT_EQ(budget.promised(), 0u);
        while (!pool.held.empty()) {
            pool.runOne();
        }
        EXPECT_EQ(budget.heldInAll(), 0u);
    }
}

TEST(DrawingBudgetItems, APromisedPlaceCountsAgainstTheLineUntilItIsUsedOrGiven)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    fill(budget);
    std::vector<CDrawingBudget::CPlace> places;
    for (std::size_t i = 0; i < CDrawingBudget::kMaxWaiting; ++i) {
        places.push_back(budget.reserve(CDrawingBudget::item(Kind::Text, 1, static_cast<uint16_t>(i), 2)));
        ASSERT_TRUE(places.back());
    }
    EXPECT_EQ(budget.promised(), CDrawingBudget::kMaxWaiting);
    EXPECT_FALSE(budget.reserve(CDrawingBudget::item(Kind::Text, 9, 0, 2)));
    CDrawingBudget::CPlace moved = std::move(places.front());
    places.erase(places.begin());
    EXPECT_EQ(budget.promised(), CDrawingBudget::kMaxWaiting) << "a moved place is still one place";
    moved = {};  // a command that changed nothing gives its place back
    EXPECT_TRUE(budget.reserve(CDrawingBudget::item(Kind::Text, 9, 0, 2)));
    places.clear();
    EXPECT_EQ(budget.promised(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
    pool.runOne();
}

// An event the pool never runs: the test only sees which one the budget handed to the adopter.
class PlainEvent : public CBaseEvent {
public:
    explicit PlainEvent(int number) : CBaseEvent(EVENT_TYPE_IMAGE, nullptr), number(number) {}
    int number;
};

TEST(DrawingBudgetItems, TheNewerEventAdoptsTheOneItReplacesBeforeItCanStart)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    fill(budget);
    const CDrawingBudget::Item item = CDrawingBudget::item(Kind::Picture, 4, 1, 3);
    std::vector<std::pair<int, int>> adopted;  // (newer, older)
    for (int number = 1; number <= 3; ++number) {
        auto event = std::make_shared<PlainEvent>(number);
        CDrawingBudget::CPlace place = budget.reserve(item);
        ASSERT_TRUE(place);
        ASSERT_TRUE(place.runEvent(2 * kMiB, event, [&adopted, number](const std::shared_ptr<CBaseEvent>& older) {
            adopted.emplace_back(number, std::static_pointer_cast<PlainEvent>(older)->number);
        }));
    }
    EXPECT_EQ(adopted, (std::vector<std::pair<int, int>>{{2, 1}, {3, 2}}));
    EXPECT_EQ(pool.held.size(), 1u) << "nothing started before the filler ended";
    EXPECT_EQ(budget.waiting(), 1u);
    budget.setStartForTesting([](CDrawingBudget::Work) { return true; });  // the event is not run
    pool.runOne();
    EXPECT_EQ(budget.waiting(), 0u);
}

TEST(DrawingBudgetItems, WorkRunOnItsCallersThreadWaitsItsTurnAndHoldsItsBytes)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    ASSERT_TRUE(budget.run(40 * kMiB, [] {}));
    std::atomic<bool> ran{false};
    std::atomic<std::size_t> heldWhileRunning{0};
    std::thread chain([&] {
        budget.runHere(40 * kMiB, [&] {
            heldWhileRunning = budget.heldInAll();
            ran = true;
        });
    });
    while (budget.waiting() == 0) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(budget.run(30 * kMiB, [] {}));  // behind the one that waits on its thread
    EXPECT_FALSE(ran.load()) << "80 MiB would pass the budget";
    pool.runOne();  // the 40 MiB end
    chain.join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(heldWhileRunning.load(), 40 * kMiB);
    ASSERT_EQ(pool.held.size(), 1u) << "the one behind it started once the chain's work had ended";
    pool.runOne();
    EXPECT_EQ(budget.heldInAll(), 0u);
    EXPECT_THROW(budget.runHere(1 * kMiB, [] { throw std::runtime_error("card gone"); }), std::runtime_error);
    EXPECT_EQ(budget.heldInAll(), 0u) << "what throws gives its bytes back";
}

TEST(DrawingBudgetItems, AnItemBeingDrawnHoldsOneThreadItsNewerDrawingsWaitAndOthersPassThem)
{
    CDrawingBudget budget(64 * kMiB);
    HeldPool pool(budget);
    std::vector<std::string> ran;
    const auto drawing = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };
    const CDrawingBudget::Item a = CDrawingBudget::item(Kind::Background, 1, 0, 1);
    const CDrawingBudget::Item b = CDrawingBudget::item(Kind::Background, 2, 0, 1);
    for (const auto& [item, name, bytes] : std::vector<std::tuple<CDrawingBudget::Item, std::string, std::size_t>>{
             {a, "a1", 4 * kMiB}, {a, "a2", 4 * kMiB}, {a, "a3", 0}, {b, "b1", 4 * kMiB}}) {
        CDrawingBudget::CPlace place = budget.reserve(item);
        ASSERT_TRUE(place) << name;
        ASSERT_TRUE(place.run(bytes, drawing(name))) << name;
    }
    EXPECT_EQ(pool.held.size(), 2u) << "a1 and b1 draw; a's newer drawing waits though the budget has room";
    EXPECT_EQ(budget.waiting(), 1u);
    EXPECT_EQ(budget.replaced(), 1u) << "a3 replaced a2, even with nothing to draw";
    pool.runOne(1);  // b1
    EXPECT_EQ(pool.held.size(), 1u);
    pool.runOne();  // a1 ends: a3 starts
    ASSERT_EQ(pool.held.size(), 1u);
    pool.runOne();
    EXPECT_EQ(ran, (std::vector<std::string>{"b1", "a1", "a3"}));
    EXPECT_EQ(budget.heldInAll(), 0u);
}

}  // namespace
