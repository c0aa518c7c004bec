// The device-wide commands of the basic data: serial-line parameters, the device output EDID, the
// input bindings and two switches of the miscellaneous flags; what each stores, sends, pushes and saves.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCommandKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

using hostframe_test::SHostFrame;
using inputkit::CapturedSaves;
using inputkit::runCommand;

namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;
// Sent as the frame's sn and expected back from getCmdID() of each push, which ties a push to the
// command that caused it.
constexpr uint16_t kSequence = 0x6565;

CBasicData* basic()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData();
}

// Flag 0x04 asks for an answer, so the empty result that run() expects shows that these commands
// stay silent even when asked.
SHostFrame command(uint16_t cmd, uint8_t sub, Bytes payload)
{
    SHostFrame f;
    f.cmd = cmd;
    f.sub = sub;
    f.sn = kSequence;
    f.flags = 0x04;
    f.payload = std::move(payload);
    return f;
}

// Writes the low bytes of value into an existing payload, least significant first. put(p, 3, 5994,
// 2) has 5994 = 0x176A, so 0x6A goes to p[3] and 0x17 to p[4]. The payload must already be long
// enough: at() throws past the end instead of growing it.
void put(Bytes& b, std::size_t at, uint32_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        b.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Runs the command, which never answers.
void run(const SHostFrame& f)
{
    EXPECT_TRUE(runCommand(fmt::format("CHostToArmFrame{:04x}{:02x}", f.cmd, f.sub), f).empty());
}

class BasicDataCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handlers find the device model through the slot the centre manager fills.
        CCenterManager::getInstance();
        // Bindings 4 and 9 are what the binding test deletes and sets. Loading comes before
        // forget(), so nothing captured during the setup can count as the effect of a command.
        ASSERT_TRUE(
            basic()->loadParamFromJson(nlohmann::json::parse(R"({"input_bind":[{"bind_id":4},{"bind_id":9}]})")));
        forget();
    }
    void TearDown() override
    {
        // The basic data is reached through a singleton and outlives the test, so its bindings and
        // EDID are put back for the tests that follow.
        basic()->loadParamFromJson(nlohmann::json::parse(R"({"input_bind":[]})"));
        tagSDeviceEDID defaults;
        defaults.freq = 6000;
        defaults.width = 1920;
        defaults.height = 1080;
        basic()->SetDeviceOutputEdid(defaults);
    }
    void forget()
    {
        pushes.clear();
        saves.clear();
    }
    // Expects exactly one push batch with one object, and one save request naming the basic data
    // alone. The ASSERT lines guard the indexing below them; when one fails it leaves only this
    // helper, and the calling test runs on.
    void expectPushedAndSaved(const std::string& push, bool immediate)
    {
        ASSERT_EQ(pushes.names(), (Names{{push}}));
        EXPECT_EQ(pushes.objects()[0][0]->getCmdID(), kSequence);
        const auto saved = saves.all();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].params, (std::set<IBaseStoreParam*>{basic()}));
        EXPECT_EQ(saved[0].immediate, immediate);
    }
    // Means something only after forget(), because the captures keep adding up until they are
    // cleared.
    void expectNothing()
    {
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
    }

    CapturedPushes pushes;
    CapturedSaves saves;
};

}  // namespace

TEST_F(BasicDataCommands, OutputEdidGoesToEveryScreenIsPushedAndSaved)
{
    std::vector<std::string> steps;
    CArmToFpgaFrame* engine = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    // The engine is handed the address of a local vector, so the trace has to be switched off at
    // the end of the test, before steps goes away.
    engine->setStepTraceForTesting(&steps);
    // 13 bytes of head and 256 of EDID data make 269. The 0xCC filling leaves the unused bytes
    // non-zero, so a reserved field of 0 proves that bytes 11-12 were not copied.
    Bytes p(269, 0xCC);
    put(p, 3, 5994, 2);
    put(p, 5, 3840, 2);
    put(p, 7, 2160, 2);
    put(p, 9, 1, 2);
    // Every data byte holds its own index, so data[255] == 255 shows that the block was neither
    // shifted nor cut short.
    for (std::size_t i = 0; i < 256; ++i) {
        p[13 + i] = static_cast<uint8_t>(i);
    }
    hostframe_test::LogCapture log;
    run(command(0x0065, 0x00, p));

    const tagSDeviceEDID edid = basic()->GetDeviceOutputEdid();
    EXPECT_EQ(edid.freq, 5994);
    EXPECT_EQ(edid.width, 3840);
    EXPECT_EQ(edid.height, 2160);
    EXPECT_EQ(edid.flag, 1);
    EXPECT_EQ(edid.reserved, 0);  // bytes 11-12 never reach the record
    EXPECT_EQ(edid.data[255], 255);
    // Other steps may be in the trace as well; only the EDID send is counted, and it must occur
    // once.
    std::size_t edidSends = 0;
    for (const std::string& step : steps) {
        edidSends += step == "sendDisplayRelateFrames_ex {17}" ? 1 : 0;
    }
    EXPECT_EQ(edidSends, 1u);
    const std::size_t screens =
        CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger()->getVectorOutputGroup().size();
    EXPECT_EQ(log.count(spdlog::level::debug, fmt::format("outputGroups.size={},", screens)), 1u);
    expectPushedAndSaved("CUpload006b", false);

    // The same EDID again, whatever bytes 0-2 and 11-12 hold: nothing.
    forget();
    steps.clear();
    std::fill(p.begin(), p.begin() + 3, 0x11);
    run(command(0x0065, 0x00, p));
    EXPECT_TRUE(steps.empty());
    expectNothing();
    engine->setStepTraceForTesting(nullptr);
}

// The steps build on each other: binding 4 is deleted, deleted again without effect, and at the
// end used as the target of a set that must not bring it back.
TEST_F(BasicDataCommands, BindingsAreDeletedAndSetOnlyWhenTheyExist)
{
    forget();
    run(command(0x0066, 0x02, {4}));
    expectPushedAndSaved("CUpload0082", true);
    tagSInputBinding gone;
    EXPECT_FALSE(basic()->GetInputBinding(4, gone));
    forget();
    run(command(0x0066, 0x02, {4}));
    expectNothing();

    // Two inputs declared, one carried: the list ends with the frame.
    Bytes p(27, 0);
    // Byte 0 is the binding id and byte 1 the declared number of inputs. The head takes 27 bytes
    // and an input 24, so this payload of 51 bytes holds one input where two would need 75; hence
    // the single port expected below.
    p[0] = 9;
    p[1] = 2;
    put(p, 7, 3840, 4);
    put(p, 11, 2160, 4);
    put(p, 15, 1920, 4);
    put(p, 19, 1080, 4);
    put(p, 23, 2, 2);
    put(p, 25, 3, 2);
    Bytes input(24, 0);
    put(input, 0, 0x1001, 2);
    // Bytes 4 and 5 differ on purpose: the clipId of 1 expected below tells byte 5 from byte 4,
    // which holds 2.
    input[2] = 0x11;
    input[4] = 2;
    input[5] = 1;
    put(input, 20, 1080, 4);
    p.insert(p.end(), input.begin(), input.end());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        forget();
        run(command(0x0066, 0x03, p));
        // Equal values are stored and pushed again all the same.
        expectPushedAndSaved("CUpload007a", true);
        tagSInputBinding binding;
        ASSERT_TRUE(basic()->GetInputBinding(9, binding));
        EXPECT_EQ(binding.width, 3840u);
        EXPECT_EQ(binding.inputHeight, 1080u);
        EXPECT_EQ(binding.rows, 2);
        EXPECT_EQ(binding.cols, 3);
        ASSERT_EQ(binding.ports.size(), 1u);
        EXPECT_EQ(binding.ports[0].slot, 0x1001);
        EXPECT_EQ(binding.ports[0].clipId, 1);
        EXPECT_EQ(binding.ports[0].signalHeight, 1080u);
    }
    // Apart from the id this is the payload that was just accepted for binding 9, so only the
    // missing binding can explain that nothing happens.
    p[0] = 4;  // deleted above
    forget();
    run(command(0x0066, 0x03, p));
    expectNothing();
}

TEST_F(BasicDataCommands, FlagSwitchesTouchTheirOwnBitOnly)
{
    // The mask 0x30 covers bits 4 and 5, the two switches. The remaining bits are remembered here
    // and compared after each command.
    const uint8_t others = basic()->GetVpMiscellaneous() & ~0x30;
    struct Case {
        uint8_t sub;
        uint8_t value;
        uint8_t flags;  // bits 4 and 5 afterwards
        bool changed;
    };
    // The order matters, as each case starts from the flags the one before it left. From 0x00, sub
    // 01 sets bit 4 (0x10) and its repeat is ignored; sub 02 adds bit 5 (0x30); sub 01 with 0
    // leaves 0x20; sub 02 with 2 clears the rest. The last case changes no flag, yet is still
    // pushed and saved.
    const Case cases[] = {
        {0x01, 1, 0x10, true}, {0x01, 1, 0x10, false}, {0x02, 1, 0x30, true},
        {0x01, 0, 0x20, true}, {0x02, 2, 0x00, true},  {0x02, 2, 0x00, true},
    };
    // Both switches start off whatever ran earlier; otherwise the first case might find its bit
    // already set and count as unchanged.
    unsigned char off = 0;
    basic()->SetColorTemperatureBrightnessConstEable(off);
    basic()->SetSimpleEDID(off);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.sub) << " " << int(c.value));
        forget();
        Bytes p(8, 0);
        p[0] = c.value;
        run(command(0x006b, c.sub, p));
        EXPECT_EQ(basic()->GetVpMiscellaneous() & 0x30, c.flags);
        EXPECT_EQ(basic()->GetVpMiscellaneous() & ~0x30, others);
        if (c.changed) {
            expectPushedAndSaved("CUpload0067", true);
        } else {
            expectNothing();
        }
    }
}

TEST_F(BasicDataCommands, UartParametersAreKeptInMemoryOnly)
{
    Bytes p(9, 0);
    p[0] = 3;
    // The field has 16 bits, so 115200 is carried as 115200 - 65536 = 49664. The record compared
    // below uses the same reduced value.
    put(p, 4, 115200 & 0xFFFF, 2);
    p[6] = 1;
    p[7] = 8;
    p[8] = 2;
    run(command(0x0062, 0x00, p));
    expectNothing();
    // The record went in under line 3 in the order of its fields.
    tagSUartParam stored{115200 & 0xFFFF, 8, 1, 2};
    // The stored record is checked indirectly: setting an equal one reports false. The payload has
    // 1 before 8 at bytes 6 and 7, while the record takes 8 before 1, so a plain copy of the bytes
    // would not match.
    EXPECT_FALSE(basic()->SetUartParam(3, stored));
    // Each of these commands gets a payload of 30 ones and must neither answer, push nor save. The
    // captures are not cleared in between, so the one check after the loop covers them all.
    for (const auto& [cmd, sub] : std::vector<std::pair<uint16_t, uint8_t>>{
             {0x0060, 0x00}, {0x0061, 0x00}, {0x0066, 0x01}, {0x0066, 0x04}, {0x0066, 0x05}, {0x0066, 0x06}}) {
        run(command(cmd, sub, Bytes(30, 1)));
    }
    expectNothing();
}
