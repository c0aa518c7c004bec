// The custom product type: on/off and its name in both forms, pushed as 0x007E and 0x31B1
// together on a change, and the length-prefixed name bounded like every name.
#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "runtime/app/CCenterManager.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;

namespace {

// The security data belongs to the one device of the process, so each test resets it before and
// after its cases.
CSecurityData* security()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getSecurityData();
}

// Writes the length as four bytes, low byte first, and then the name. The two are independent, so
// a length may disagree with the text: -1 becomes four bytes of 0xFF.
Bytes lengthPrefixed(int32_t length, const std::string& name)
{
    const auto value = static_cast<uint32_t>(length);
    Bytes b{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    for (char c : name) {
        b.push_back(static_cast<uint8_t>(c));
    }
    return b;
}

// Creates the handler by its class name and feeds it a whole host frame around the payload. The
// returned list holds the frames sent back to the host, so an empty one means the command was
// taken without a reply.
CBaseFrame::FrameList run(const std::string& handler, uint16_t cmd, uint8_t sub, const Bytes& payload)
{
    SHostFrame f;
    f.cmd = cmd;
    f.sub = sub;
    f.encoding = 1;
    f.flags = 0x04;
    f.sn = 0x0042;
    f.payload = payload;
    auto frame = CObjectFactory::createSharedPtrObject<CBaseFrame>(handler);
    EXPECT_NE(frame, nullptr) << handler;
    frame->setFrameWrapper(makeFrame(f.bytes()));
    return frame->process();
}

}  // namespace

TEST(CustomProductTypeCommands, AChangeIsPushedAsBothAnswersAndARepeatIsNot)
{
    CCenterManager::getInstance();
    security()->SecurityDataInit();
    // One inner list is one push, so both answers have to go out together and not as two pushes.
    const Names both = {{"CUpload007e", "CUpload31b1"}};
    struct Case {
        const char* what;
        const char* handler;
        uint8_t sub;
        Bytes payload;
        Names pushed;
        std::string name;
        uint8_t enable;
    };
    const std::string longName(40, 'L');
    // Each case builds on the state the one before it left: the enable byte 7 stays through the
    // name cases, and a repeat counts as one only because its predecessor stored the same value.
    const Case cases[] = {
        {"enable", "CHostToArmFrame001e01", 1, {1}, both, "", 1},
        {"enable again", "CHostToArmFrame001e01", 1, {1}, {}, "", 1},
        {"any other byte is a change", "CHostToArmFrame001e01", 1, {7}, both, "", 7},
        {"fixed field, 17 bytes", "CHostToArmFrame001e02", 2, Bytes(17, 'F'), both, std::string(17, 'F'), 7},
        {"length-prefixed, kept whole", "CHostToArmFrame001e03", 3, lengthPrefixed(40, longName), both, longName, 7},
        {"the same name again", "CHostToArmFrame001e03", 3, lengthPrefixed(40, longName), {}, longName, 7},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps an earlier push from hiding that a repeat pushed
        // nothing.
        CapturedPushes pushes;
        EXPECT_TRUE(run(c.handler, 0x001E, c.sub, c.payload).empty()) << c.what;
        EXPECT_EQ(pushes.names(), c.pushed) << c.what;
        EXPECT_EQ(security()->GetCustomProductType().name, c.name) << c.what;
        EXPECT_EQ(security()->GetCustomProductType().enable, c.enable) << c.what;
    }
    security()->SecurityDataInit();
}

TEST(CustomProductTypeCommands, ANameLengthOutsideZeroTo2048IsRefusedWithStatus10)
{
    CCenterManager::getInstance();
    security()->SecurityDataInit();
    struct Case {
        int32_t length;
        bool refused;
    };
    // 2048 is the last length accepted. The text is only a few characters long, and "n2048" is
    // stored without padding, so a length beyond the bytes sent is no reason to refuse.
    for (const Case& c : {Case{2048, false}, Case{2049, true}, Case{-1, true}}) {
        CapturedPushes pushes;
        // The name differs per case, so the stored one can't be mistaken for that of another case.
        const std::string name = "n" + std::to_string(c.length);
        auto answer = run("CHostToArmFrame001e03", 0x001E, 3, lengthPrefixed(c.length, name));
        ASSERT_EQ(answer.size(), c.refused ? 1u : 0u) << c.length;
        if (c.refused) {
            // A refusal is a single answer with the status in two bytes at offset 20, low byte
            // first, and the hosts get no push.
            EXPECT_EQ(le16(frameBytes(*answer.front()), 20), 10) << c.length;
            EXPECT_TRUE(pushes.names().empty());
        } else {
            EXPECT_EQ(security()->GetCustomProductType().name, name);
        }
    }
    security()->SecurityDataInit();
}
