// The device-wide net-port group table: the batches with their count and index limits, the names
// of any length bounded by the received frame, the brightness resend on a change, and the reset
// kinds that wait for the next 0x0052.
#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "module/htaFrame/CFactoryResetCommand.h"
#include "module/htaFrame/CNetportGroupCommands.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <cstring>

using Bytes = std::vector<uint8_t>;
using hostframe_test::LogCapture;
using hostframe_test::SHostFrame;

namespace {

// Low byte first, whatever the machine's own byte order: 0x1234 is appended as 34 12.
void put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(Bytes& b, uint32_t v)
{
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}

// The count is written as given and not taken from the entries, so a test can claim 17 entries
// while carrying one. Each entry is 34 bytes: a 16-bit index and a fixed 32-byte name field.
Bytes nameBatch(uint16_t count, std::initializer_list<std::pair<uint16_t, std::string>> entries)
{
    Bytes b;
    put16(b, count);
    for (const auto& [index, name] : entries) {
        put16(b, index);
        Bytes field(32, 0);
        // A shorter name leaves the rest of the field zero. A name of 32 bytes fills it and leaves
        // no terminating zero, and anything longer is cut.
        std::memcpy(field.data(), name.data(), std::min<std::size_t>(name.size(), 32));
        b.insert(b.end(), field.begin(), field.end());
    }
    return b;
}

// Entries are four bytes here, index then brightness, and the count is again independent of them.
Bytes brightBatch(uint16_t count, std::initializer_list<std::pair<uint16_t, uint16_t>> entries)
{
    Bytes b;
    put16(b, count);
    for (const auto& [index, bright] : entries) {
        put16(b, index);
        put16(b, bright);
    }
    return b;
}

// 0x005b: count, two unused bytes, then per entry 4 unused, index, 2 unused, length, name.
Bytes longNames(std::initializer_list<std::pair<uint16_t, std::string>> entries, int32_t lengthDelta = 0)
{
    Bytes b;
    put16(b, static_cast<uint16_t>(entries.size()));
    put16(b, 0);
    for (const auto& [index, name] : entries) {
        put32(b, 0);
        put16(b, index);
        put16(b, 0);
        // The delta changes each claimed length but none of the bytes. With a delta of 1, "three"
        // claims 6 bytes, the sixth being the first zero of the next entry. A walk that steps by
        // claimed lengths then reads the second length one byte late, as 00 00 00 'f', which is
        // 0x66000000 and far beyond the frame.
        put32(b, static_cast<uint32_t>(static_cast<int32_t>(name.size()) + lengthDelta));
        b.insert(b.end(), name.begin(), name.end());
    }
    return b;
}

// The group table lives in the device's basic data, not in the fixture, so it is initialised both
// before and after each test to keep names and brightness from reaching the next one.
class NetportGroupCommands : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        CCenterManager::getInstance();
        basic()->BasicDataInit(1, 1);
    }
    void TearDown() override
    {
        basic()->BasicDataInit(1, 1);
        FrameModelTest::TearDown();
    }
    static CBasicData* basic() { return device()->getDeviceSimulatorHelper()->getBasicData(); }
    // Returns a copy of the table as it stands now, so call it again after each run() to see the
    // effect.
    static tagSNetportGroups groups()
    {
        tagSNetportGroups g;
        basic()->GetNetPortGroups(g);
        return g;
    }
    // The name alone picks the handler class, while cmd and sub only go into the frame's bytes, so
    // the two must be kept matching by the caller. The handler runs on this thread, and its
    // effects can be checked as soon as this returns.
    CBaseFrame::FrameList run(const std::string& name, uint16_t cmd, uint8_t sub, const Bytes& payload,
                              uint8_t flags = 0)
    {
        SHostFrame f;
        f.cmd = cmd;
        f.sub = sub;
        f.flags = flags;
        f.encoding = 1;
        f.payload = payload;
        auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>(name);
        EXPECT_NE(handler, nullptr) << name;
        handler->setFrameWrapper(hostframe_test::makeFrame(f.bytes()));
        return handler->process();
    }
};

}  // namespace

TEST_F(NetportGroupCommands, NameBatchesStopAtTheirLimits)
{
    // The 32-byte name has no terminator in its field, so this also checks that reading it back
    // stops at the field's end.
    run("CHostToArmFrame005800", 0x0058, 0, nameBatch(2, {{3, "left"}, {5, std::string(32, 'r')}}));
    EXPECT_EQ(groups().groups[3].name.ToString(), "left");
    EXPECT_EQ(groups().groups[5].name.ToString(), std::string(32, 'r'));
    EXPECT_EQ(groups().groups[4].name.ToString(), "");

    LogCapture log;
    // Entry 0 is valid by itself; only the claimed count of 17 is over the limit, so an empty name
    // 0 shows that the batch was refused before its first entry.
    run("CHostToArmFrame005800", 0x0058, 0, nameBatch(17, {{0, "over"}}));
    EXPECT_EQ(log.count(spdlog::level::err, "over netport group cnt, max cnt 16, current cnt=17"), 1u);
    EXPECT_EQ(groups().groups[0].name.ToString(), "");

    // The count of 3 is allowed, and index 20 sits between two valid entries to show that what
    // comes before it stays applied.
    run("CHostToArmFrame005a00", 0x005A, 0, brightBatch(3, {{1, 5000}, {20, 6000}, {2, 7000}}));
    // Copies of the packed brightness: a reference to it could be misaligned.
    EXPECT_EQ(uint16_t{groups().groups[1].bright}, 5000);
    EXPECT_NE(uint16_t{groups().groups[2].bright}, 7000) << "the walk ends at the index above 15";
}

TEST_F(NetportGroupCommands, LongNamesAreReadEntryByEntryAndNeverBeyondTheFrame)
{
    run("CHostToArmFrame005b00", 0x005B, 0, longNames({{0, "zero"}, {1, "one"}, {2, std::string(40, 'x')}}));
    EXPECT_EQ(groups().groups[0].name.ToString(), "zero");
    EXPECT_EQ(groups().groups[1].name.ToString(), "one");
    EXPECT_EQ(groups().groups[2].name.ToString(), std::string(32, 'x')) << "stored as its first 32 bytes";

    // The second entry claims more bytes than the frame holds: the first stays applied, the
    // refusal is answered when asked.
    LogCapture log;
    // The final 0x04 is the frame's flags, which ask for the answer checked below.
    auto answer = run("CHostToArmFrame005b00", 0x005B, 0, longNames({{3, "three"}, {4, "four"}}, 1), 0x04);
    EXPECT_EQ(groups().groups[3].name.ToString(), "three");
    EXPECT_EQ(groups().groups[4].name.ToString(), "");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(hostframe_test::le16(hostframe_test::frameBytes(*answer.front()), 20), 10);
    EXPECT_EQ(log.count(spdlog::level::err, "refused"), 1u);

    Bytes tooLong;
    put16(tooLong, 1);
    put16(tooLong, 0);
    put32(tooLong, 0);
    put16(tooLong, 5);
    put16(tooLong, 0);
    put32(tooLong, 2049);
    // All 2049 bytes are really present, so the refusal comes from the name limit and not from the
    // end of the frame.
    tooLong.resize(tooLong.size() + 2049, 'y');
    run("CHostToArmFrame005b00", 0x005B, 0, tooLong);
    EXPECT_EQ(groups().groups[5].name.ToString(), "") << "a name above 2048 bytes is refused";
}

TEST_F(NetportGroupCommands, EnableAndBrightnessResendTheNetportBrightnessOnlyOnAChange)
{
    netportCard(4600, {{0, 0}});
    auto sent = [this](const std::string& name, uint16_t cmd, const Bytes& payload) {
        // Frames may leave by any of three lists, so their sizes are summed before and after, and
        // only this call's frames are counted.
        const std::size_t before = out.queued.size() + out.atOnce.size() + out.composites.size();
        run(name, cmd, 0, payload);
        return out.queued.size() + out.atOnce.size() + out.composites.size() - before;
    };
    EXPECT_GT(sent("CHostToArmFrame005700", 0x0057, {1}), 0u);
    // The order matters: this repeats the value the line above has just stored, so nothing has
    // changed. The brightness pair below works the same way.
    EXPECT_EQ(sent("CHostToArmFrame005700", 0x0057, {1}), 0u);
    EXPECT_GT(sent("CHostToArmFrame005a00", 0x005A, brightBatch(1, {{1, 4321}})), 0u);
    EXPECT_EQ(sent("CHostToArmFrame005a00", 0x005A, brightBatch(1, {{1, 4321}})), 0u);
    // A new name does change the table, yet it must not cause a brightness resend.
    EXPECT_EQ(sent("CHostToArmFrame005800", 0x0058, nameBatch(1, {{1, "never sent"}})), 0u);
}

TEST_F(NetportGroupCommands, ResetKindsWaitApartAndJoinOnlyTheNextResend)
{
    const std::set<EFpgaParam> reset = CArmToFpgaFrame::getParamFlagToFpgaWhenResetFactory();
    // With an empty set the comparisons below would hold even if nothing were kept.
    ASSERT_FALSE(reset.empty());
    CHostToArmFrame005100::holdResetKinds(reset);
    // A handler object made in between empties the shared pending set, not these.
    CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame005600");
    EXPECT_EQ(CHostToArmFrame005100::takeResetKinds(), reset);

    // Taking the kinds above also emptied the store, so they are held again for the resend.
    CHostToArmFrame005100::holdResetKinds(reset);
    CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame005600");
    run("CHostToArmFrame005200", 0x0052, 0, {});
    EXPECT_TRUE(CHostToArmFrame005100::takeResetKinds().empty()) << "the resend took them";
    EXPECT_TRUE(CHostToArmBaseFrame::getSendParamFlagToFpga().empty()) << "and sent the pending set";
}
