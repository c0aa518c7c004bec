// The id-keyed ordered container: ids handed out lowest free first, the user's order changed only by
// moves, and the refusals with their codes (10 equal ids, 12 full, 15 id not in use / in use).
#include "module/og/container/CDataContainerWithId.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Container = CDataContainerWithId<std::string>;
// addData is expected to give this value when it refuses. The case table also uses it as a
// capacity that none of its cases reaches.
constexpr uint32_t kNone = Container::kInvalidId;

// One operation and what it must give: the id (add) or 1/0 (the others), and the code.
struct Op {
    // The kind decides what a and b mean. For AddId, Replace and Remove, a is the id. For the
    // moves, a is the id to move and b the id it goes next to. For ResetMax, a is the new
    // capacity.
    enum Kind { Add, AddId, Replace, Remove, MoveBefore, MoveAfter, ResetMax } kind;
    uint32_t a = 0;
    uint32_t b = 0;
    // The defaults describe success, so {Op::Remove, 1} expects 1 and no error, while a refusal
    // has to spell out both its result and its code.
    uint32_t result = 1;
    EErrorCode code = EErrorCode::success;
};

struct Case {
    const char* name;
    uint32_t capacity;
    std::vector<Op> ops;
    // The ids in the user's order after the last operation. This and nextId are compared once per
    // case, not after each operation.
    std::vector<uint32_t> order;
    uint32_t nextId;
};

// The expected id goes into the result field, so add(3) reads as "an add that must hand out id 3".
Op add(uint32_t id)
{
    return {Op::Add, 0, 0, id};
}
Op addFull()
{
    return {Op::Add, 0, 0, kNone, EErrorCode::resource_quantity_limit_exceeded};
}

// Turns the bool results into 1 or 0, so that one comparison in the test's loop serves every kind
// of operation.
uint32_t run(Container& container, const Op& op, CErrorCode& ec)
{
    switch (op.kind) {
        case Op::Add: return container.addData("v" + std::to_string(container.size()), ec);
        case Op::AddId: return container.addIdData({op.a, "id" + std::to_string(op.a)}, ec) ? 1 : 0;
        case Op::Replace: return container.replaceDataById(op.a, "replaced", ec) ? 1 : 0;
        case Op::Remove: return container.removeDataById(op.a, ec) ? 1 : 0;
        case Op::MoveBefore: return container.moveDataById(op.a, op.b, false, ec) ? 1 : 0;
        case Op::MoveAfter: return container.moveDataById(op.a, op.b, true, ec) ? 1 : 0;
        case Op::ResetMax:
            container.resetMaxCnt(op.a);
            // Without this the io_error that the loop puts into ec before each operation would
            // remain and fail the comparison with success.
            ec.clear();  // the capacity has no code of its own
            return 1;
    }
    return 0;
}

// Reduces the ordered copies to their ids, because the case table checks positions and not the
// stored text.
std::vector<uint32_t> orderOf(const Container& container)
{
    std::vector<uint32_t> ids;
    for (const auto& entry : container.getOrderedCopiedData()) {
        ids.push_back(entry.id);
    }
    return ids;
}

TEST(DataContainerWithId, OperationsGiveTheirIdsOrderAndCodes)
{
    const uint32_t big = kNone;
    const EErrorCode bad = EErrorCode::invalid_argument;
    const EErrorCode limit = EErrorCode::resource_quantity_limit_exceeded;
    const EErrorCode domain = EErrorCode::argument_out_of_domain;
    // In the case with id 7, the adds give 0 and 1, and restoring 7 leaves the next id at 2. After
    // 2 and 3 it is 4. Restoring 4, 5 and 6 moves it on each time, and past 6 it must skip the
    // used 7, so the last add gives 8. In the last case the move makes the order 1, 2, 0, capacity
    // 2 drops id 0, and 0 is free again.
    const Case cases[] = {
        {"empty container", big, {{Op::Remove, 0, 0, 0, domain}, {Op::MoveBefore, 0, 1, 0, domain}, add(0)}, {0}, 1},
        {"equal ids are refused before unknown ones", big, {{Op::MoveAfter, 5, 5, 0, bad}}, {}, 0},
        {"a removed id comes back first", big, {add(0), add(1), add(2), {Op::Remove, 1}, add(1)}, {0, 2, 1}, 3},
        {"a restored id beyond the next id leaves it",
         big,
         {add(0), add(1), {Op::AddId, 7}, add(2), add(3), {Op::AddId, 4}, {Op::AddId, 5}, {Op::AddId, 6}, add(8)},
         {0, 1, 7, 2, 3, 4, 5, 6, 8},
         9},
        {"a restored id equal to the next id advances it", big, {add(0), {Op::AddId, 1}, add(2)}, {0, 1, 2}, 3},
        {"a restored id in use is refused with 15", big, {add(0), {Op::AddId, 0, 0, 0, domain}}, {0}, 1},
        {"move the first after the last",
         big,
         {add(0), add(1), add(2), add(3), {Op::MoveAfter, 0, 3}},
         {1, 2, 3, 0},
         4},
        {"move the last before the first",
         big,
         {add(0), add(1), add(2), add(3), {Op::MoveBefore, 3, 0}},
         {3, 0, 1, 2},
         4},
        {"a move to where it stands succeeds",
         big,
         {add(0), add(1), add(2), add(3), {Op::MoveAfter, 2, 1}, {Op::MoveBefore, 1, 2}},
         {0, 1, 2, 3},
         4},
        {"a move onto an unknown id changes nothing",
         big,
         {add(0), add(1), {Op::MoveAfter, 0, 9, 0, domain}},
         {0, 1},
         2},
        {"a full container refuses an add with 12", 2, {add(0), add(1), addFull()}, {0, 1}, 2},
        {"a full container refuses a restore with 12, an id in use with 15 first",
         2,
         {add(0), add(1), {Op::AddId, 5, 0, 0, limit}, {Op::AddId, 1, 0, 0, domain}},
         {0, 1},
         2},
        {"a full container still replaces", 1, {add(0), {Op::Replace, 0}}, {0}, 1},
        {"an unknown id is not replaced", big, {add(0), {Op::Replace, 3, 0, 0, domain}}, {0}, 1},
        {"a smaller capacity drops the last in the order",
         big,
         {{Op::AddId, 4}, add(0), {Op::AddId, 7}, {Op::ResetMax, 2}},
         {4, 0},
         1},
        {"a dropped id below the next id becomes the next one",
         big,
         {add(0), add(1), add(2), {Op::MoveAfter, 0, 2}, {Op::ResetMax, 2}},
         {1, 2},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Container container;
        // The capacity has to be in place before the first operation, since the refusals with
        // limit depend on it.
        container.resetMaxCnt(c.capacity);
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "operation " << i);
            CErrorCode ec;
            ec.reset(EErrorCode::io_error);  // every operation sets its code, success included
            EXPECT_EQ(run(container, c.ops[i], ec), c.ops[i].result);
            EXPECT_EQ(ec.getCode(), c.ops[i].code);
        }
        EXPECT_EQ(orderOf(container), c.order);
        EXPECT_EQ(container.getNextId(), c.nextId);
    }
}

// The readers: copies in the user's order, raw entries by id order or by the ids asked for, and
// records patched through a raw entry.
TEST(DataContainerWithId, ReadersFollowTheirOwnOrders)
{
    Container container;
    // Restoring 5 leaves the next id at 0, so the two adds below get 0 and 1 and the order before
    // the move is 5, 0, 1.
    container.addIdData({5, "five"});
    container.addData("zero");
    container.addData("one");
    container.moveDataById(1, 5, false);  // order 1, 5, 0

    const auto copies = container.getOrderedCopiedData();
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0].data, "one");
    EXPECT_EQ(copies[1].data, "five");

    std::vector<uint32_t> byId;
    // Without a predicate every entry is returned, sorted by id and not in the user's order 1, 5,
    // 0.
    for (const auto& [id, data] : container.getRawDataIf()) {
        byId.push_back(id);
    }
    EXPECT_EQ(byId, (std::vector<uint32_t>{0, 1, 5}));
    // "zero" and "five" have four characters and pass, "one" has three and does not. Id 0 comes
    // first because the result follows the ids.
    const auto longNames = container.getRawDataIf([](const std::string& s) { return s.size() > 3; });
    ASSERT_EQ(longNames.size(), 2u);
    EXPECT_EQ(longNames[0].first, 0u);

    // The result follows the order of the request. The unknown id 9 is left out without a gap, so
    // id 0 moves up to index 1.
    const auto asked = container.getRawDataById({5, 9, 0});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, 5u);
    EXPECT_EQ(asked[1].first, 0u);
    *asked[0].second = "patched";
    // The write above went through the raw pointer into the stored entry, so a copy taken
    // afterwards must show it.
    ASSERT_EQ(container.getCopiedDataById(5).size(), 1u);
    EXPECT_EQ(container.getCopiedDataById(5)[0].data, "patched");
    EXPECT_TRUE(container.getCopiedDataById(9).empty());

    // The second function selects and the first one changes. Only "one" matches, which is why
    // "zero" must come out unchanged below.
    container.forEachDataIf([](std::string& s) { s += "!"; }, [](const std::string& s) { return s == "one"; });
    EXPECT_EQ(container.getCopiedDataById(1)[0].data, "one!");
    EXPECT_EQ(container.getCopiedDataById(0)[0].data, "zero");
}

}  // namespace
