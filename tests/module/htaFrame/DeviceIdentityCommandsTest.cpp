// Login flag, account and check, serial number and the old device-name command: a change is
// pushed and saved, a repeat is not, and a login check opens the gate for its own peer only.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostLoginGate.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "runtime/app/CCenterManager.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;

namespace {

// Every request in these tests carries this sequence number, so a push stamped with it can be tied
// to the request that caused it.
constexpr uint16_t kSequence = 0x3141;

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// Builds a host frame and then writes an IPv4 peer address into its interface, because makeFrame
// gets only the frame's bytes and the login gate tells hosts apart by their peer. The port is 4000
// in every request, so requests differ as peers only through `from`.
std::shared_ptr<SFrameWrapper> request(uint16_t cmd, const Bytes& payload, const char* from = "10.1.2.3")
{
    SHostFrame f;
    f.cmd = cmd;
    f.sn = kSequence;
    f.encoding = 1;
    f.payload = payload;
    auto frame = makeFrame(f.bytes());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(4000);
    inet_pton(AF_INET, from, &address.sin_addr);
    // Copied as raw bytes, so peerAddress must have room for a whole sockaddr_in.
    std::memcpy(frame->interface.peerAddress, &address, sizeof(address));
    return frame;
}

// Lays out the account payload: name at bytes 0-31, password at 32-47, zeros elsewhere. Longer
// values are cut and shorter ones are followed by zeros, so "operator" fills bytes 0-7 and leaves
// 8-31 zero.
Bytes account(const std::string& name, const std::string& password)
{
    Bytes payload(64, 0);
    std::memcpy(payload.data(), name.data(), std::min<std::size_t>(name.size(), 32));
    std::memcpy(payload.data() + 32, password.data(), std::min<std::size_t>(password.size(), 16));
    return payload;
}

// Runs the handler of `name` on the request, past the frame checks (the login commands arrive
// enciphered; their handlers see the plain payload).
void handle(const std::string& name, const std::shared_ptr<SFrameWrapper>& frame)
{
    auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
    // A failed ASSERT leaves this helper only; the calling test goes on with its next line.
    ASSERT_NE(handler, nullptr) << name;
    handler->setFrameWrapper(frame);
    EXPECT_TRUE(handler->localProcess().empty()) << name;
}

// The simulator is shared by the whole process, so the fixture keeps the serial number and device
// name it finds and puts them back after each test.
class DeviceIdentityCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        CCenterManager::getInstance();
        m_serial = security()->GetSerialNum();
        m_name = hub()->getBasicData()->GetDeviceName();
        // Starting from 0 makes the first "login flag set" case a real change, whatever ran
        // before.
        security()->SetDeviceLoginFlag(0);
    }
    void TearDown() override
    {
        security()->SecurityDataInit();
        // Set after SecurityDataInit, so the saved number stands at the end whatever the init does
        // to it.
        security()->SetSerialNum(m_serial);
        tagSDeviceName name{m_name};
        hub()->getBasicData()->SetDeviceName(name);
        CHostLoginGate::setPeerPassed(*request(0x0014, {}), false);
    }
    static CSecurityData* security() { return hub()->getSecurityData(); }

    tagSSerialNum m_serial{};
    std::string m_name;
};

}  // namespace

TEST_F(DeviceIdentityCommands, AChangeIsPushedWithTheRequestStampAndARepeatIsNot)
{
    Bytes serial(32);
    for (std::size_t i = 0; i < serial.size(); ++i) {
        // Values run from 0 to 31 * 7 = 217 without wrapping. The very first byte is zero, so a
        // store that treated the number as text would lose all of it.
        serial[i] = static_cast<uint8_t>(i * 7);  // zero bytes included
    }
    Bytes name(64, 'N');  // no zero byte: all 64 bytes are the name
    struct Case {
        const char* what;
        const char* handler;
        uint16_t cmd;
        Bytes payload;
        // One inner list for each push call; an empty outer list means that nothing was pushed.
        Names pushed;
    };
    // The order matters, since each case builds on what the one before stored: 0 to 1 is a change,
    // 1 again is not, and 1 to 2 is a change although both are non-zero.
    const Case cases[] = {
        {"login flag set", "CHostToArmFrame001200", 0x0012, {1}, {{"CUpload0060"}}},
        {"login flag again", "CHostToArmFrame001200", 0x0012, {1}, {}},
        {"whole-byte compare", "CHostToArmFrame001200", 0x0012, {2}, {{"CUpload0060"}}},
        {"serial number", "CHostToArmFrame001900", 0x0019, serial, {{"CUpload0067"}}},
        {"serial number again", "CHostToArmFrame001900", 0x0019, serial, {}},
        {"old-form name", "CHostToArmFrame001100", 0x0011, name, {{"CUpload0060"}}},
        {"old-form name again", "CHostToArmFrame001100", 0x0011, name, {}},
    };
    for (const Case& c : cases) {
        CapturedPushes pushes;
        handle(c.handler, request(c.cmd, c.payload));
        EXPECT_EQ(pushes.names(), c.pushed) << c.what;
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                EXPECT_EQ(object->getCmdID(), kSequence) << c.what;
            }
        }
    }
    EXPECT_EQ(security()->GetDeviceUserAccountPassword()[0], 2);
    const tagSSerialNum stored = security()->GetSerialNum();
    // This form of std::equal reads as many bytes from serial as stored holds, so serial must not
    // be the shorter one.
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), serial.begin()));
    EXPECT_EQ(hub()->getBasicData()->GetDeviceName(), std::string(64, 'N'));
}

TEST_F(DeviceIdentityCommands, ALoginCheckOpensTheGateForItsPeerAndAFailedOneClosesIt)
{
    security()->SetDeviceUserAccountPassword("operator", "Pa55-word");
    security()->SetDeviceLoginFlag(1);
    const auto command = request(0x0010, {});

    EXPECT_FALSE(CHostLoginGate::admits(*command, 0x0010));
    handle("CHostToArmFrame001400", request(0x0014, account("operator", "Pa55-word")));
    EXPECT_TRUE(CHostLoginGate::admits(*command, 0x0010));
    EXPECT_FALSE(CHostLoginGate::admits(*request(0x0010, {}, "10.1.2.4"), 0x0010)) << "another host";

    // Same peer, wrong password: the pass it earned above is withdrawn, not merely left unrenewed.
    handle("CHostToArmFrame001400", request(0x0014, account("operator", "wrong")));
    EXPECT_FALSE(CHostLoginGate::admits(*command, 0x0010));

    // With the flag at 0 no login is needed, so the peer is admitted even though its last check
    // failed.
    security()->SetDeviceLoginFlag(0);
    EXPECT_TRUE(CHostLoginGate::admits(*command, 0x0010));
}

TEST_F(DeviceIdentityCommands, AccountCommandStoresThePairAndNeitherLoginCommandLogsAccountOrPassword)
{
    // The name has 33 characters, so account() drops the final "t". The password is exactly 16
    // bytes and fills its field with no terminating zero inside it.
    const std::string name = "alice-operator-of-the-night-shift";  // cut to the field's 32 bytes
    {
        LogCapture log;
        CapturedPushes pushes;
        handle("CHostToArmFrame001300", request(0x0013, account(name, "sixteen-bytes-pw")));
        EXPECT_EQ(pushes.names(), (Names{{"CUpload0060"}}));
        EXPECT_TRUE(security()->VerifyDeviceUserAccountPassword(name.substr(0, 32), "sixteen-bytes-pw"));
        // This one hit also proves that the capture works; without it the two zero counts below
        // could pass because nothing was logged at all.
        EXPECT_EQ(log.count(spdlog::level::info, "CHostToArmFrame001300: a new account and password"), 1u);
        EXPECT_EQ(log.count("alice"), 0u);
        EXPECT_EQ(log.count("sixteen"), 0u);
    }
    // A second capture, begun after the first has ended, so its counts belong to the login check
    // alone.
    LogCapture log;
    handle("CHostToArmFrame001400", request(0x0014, account(name, "sixteen-bytes-pw")));
    EXPECT_EQ(log.count(spdlog::level::info, "CHostToArmFrame001400: a login check"), 1u);
    EXPECT_EQ(log.count("alice"), 0u);
    EXPECT_EQ(log.count("sixteen"), 0u);
}
