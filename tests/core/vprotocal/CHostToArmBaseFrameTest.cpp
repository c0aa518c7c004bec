#include "core/interface/CObjectFactory.h"
#include "core/libevent/CLibevent.h"
#include "core/parser/CHtaParser.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CHostToArmFrame000200.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/utils/CAES.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <arpa/inet.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <cstring>
#include <numeric>

using namespace hostframe_test;

namespace {

// A handler that counts its runs and takes as long as the test says.
class CTimedHandler : public CHostToArmBaseFrame {
public:
    explicit CTimedHandler(std::string name) : CHostToArmBaseFrame(std::move(name)) {}
    FrameList localProcess() override
    {
        ++runs;
        ManualClock::advance(cost);
        return {};
    }
    int runs = 0;
    std::chrono::milliseconds cost{0};
};

std::shared_ptr<SFrameWrapper> request(const SHostFrame& header, EFrameChannelType channel = FrameChannelType_HTA_LAN)
{
    return makeFrame(header.bytes(), channel);
}

SHostFrame withBitmapBit(uint16_t unit, uint8_t byteValue, std::size_t byteIndex)
{
    SHostFrame f;
    f.flags = 0x01;
    f.unit = unit;
    f.target = 0xFFFF;
    f.bitmap[byteIndex] = byteValue;
    return f;
}

}  // namespace

TEST(CHostToArmBaseFrame, AddressingRule)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool forThisUnit;
    };
    SHostFrame broadcast;
    broadcast.cmd = 0x00EB;
    auto search = broadcast.bytes();
    search[5] = 0x55, search[6] = 0xEE, search[7] = 0xCC, search[8] = 0x12;  // target 0x12CC, unit 0xEE55
    auto notSearch = search;
    notSearch[7] = 0xCD;
    SHostFrame everyUnit;
    everyUnit.unit = 7;
    SHostFrame same;
    same.unit = same.target = 3;
    SHostFrame other;
    other.unit = 3;
    other.target = 4;
    auto bitmapMissing = withBitmapBit(9, 0x02, 1).bytes();
    bitmapMissing.resize(17);  // the bitmap is cut off: no bit can be read

    const Case cases[] = {
        {"target every unit", everyUnit.bytes(), true},
        {"target equals unit", same.bytes(), true},
        {"target names another unit", other.bytes(), false},
        {"bitmap bit of unit 9 set", withBitmapBit(9, 0x02, 1).bytes(), true},
        {"bitmap bit of unit 9 clear, target every unit", withBitmapBit(9, 0x00, 1).bytes(), false},
        {"bitmap with only another unit's bit", withBitmapBit(9, 0x01, 1).bytes(), false},
        {"bitmap cannot name unit 300", withBitmapBit(300, 0xFF, 31).bytes(), false},
        {"bitmap cut off", bitmapMissing, false},
        {"device search 55 EE CC", search, true},
        {"device search mark broken", notSearch, false},
    };
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    for (const auto& c : cases) {
        handler.setFrameWrapper(makeFrame(c.bytes));
        EXPECT_EQ(handler.isForThisUnit(), c.forThisUnit) << c.what;
    }
}

TEST(CHostToArmBaseFrame, HeaderFields)
{
    SHostFrame f;
    f.cmd = 0x1005;
    f.sub = 0x21;
    f.flags = 0x01 | 0x04 | 0x40;
    f.encoding = 0x01;
    f.sn = 0xBEEF;
    f.bitmap[0] = 0x01;
    f.payload = {1, 2, 3};
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    handler.setFrameWrapper(request(f));
    EXPECT_EQ(handler.getCmd(), 0x1005);
    EXPECT_EQ(handler.getSubCmd(), 0x21);
    EXPECT_EQ(handler.getHeadLen(), 48);
    EXPECT_EQ(handler.getSn(), 0xBEEF);
    EXPECT_TRUE(handler.isNeedAnswer());
    EXPECT_TRUE(handler.isLargeAnswer());
    EXPECT_TRUE(handler.isUtf8());
    EXPECT_TRUE(handler.isForThisUnit());
    ASSERT_EQ(handler.getPayloadLen(), 3u);
    EXPECT_EQ(handler.getPayload()[2], 3);

    // Every field follows the next request.
    handler.setFrameWrapper(request(SHostFrame{}));
    EXPECT_EQ(handler.getHeadLen(), 16);
    EXPECT_FALSE(handler.isNeedAnswer());
    EXPECT_FALSE(handler.isLargeAnswer());
    EXPECT_FALSE(handler.isUtf8());
    EXPECT_EQ(handler.getPayloadLen(), 0u);
    EXPECT_EQ(handler.getPayload(), nullptr);
}

class CHostToArmBaseFrameCipher : public ::testing::Test {
protected:
    void SetUp() override { CAES::setKeyForTesting(kKey); }
    void TearDown() override { CAES::resetKey(); }

    // `plain` followed by its sum byte, enciphered.
    static std::vector<uint8_t> sealed(std::vector<uint8_t> plain, uint8_t sumError = 0)
    {
        const auto sum = std::accumulate(plain.begin(), plain.end(), 0);
        plain.push_back(static_cast<uint8_t>(sum + sumError));
        CAES().Aes(plain.data(), static_cast<int>(plain.size()));
        return plain;
    }
    static std::vector<uint8_t> pattern(std::size_t n, uint8_t seed)
    {
        std::vector<uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i) {
            bytes[i] = static_cast<uint8_t>(seed + 7 * i);
        }
        return bytes;
    }
    static SHostFrame command(uint16_t cmd, uint8_t flags, std::vector<uint8_t> payload)
    {
        SHostFrame f;
        f.cmd = cmd;
        f.flags = flags;
        f.payload = std::move(payload);
        return f;
    }
    static std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    static constexpr CAES::Key kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                       0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
    static constexpr uint8_t kEnciphered = 0x08;
};

TEST_F(CHostToArmBaseFrameCipher, ValidityOfCommands)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool valid;
    };
    const auto account = pattern(32, 'a');
    auto tooLong = command(0x0012, kEnciphered, sealed(pattern(15, 1)));
    tooLong.length = 16 + 32;
    SHostFrame withBitmap = command(0x0012, kEnciphered | 0x01, sealed(pattern(31, 9)));
    withBitmap.bitmap[0] = 0x01;
    // 19 plain bytes and a correct sum: would pass the check unenciphered.
    auto notWholeBlocks = pattern(19, 4);
    notWholeBlocks.push_back(static_cast<uint8_t>(std::accumulate(notWholeBlocks.begin(), notWholeBlocks.end(), 0)));

    const Case cases[] = {
        {"0x0016 enciphered, sum right", command(0x0016, kEnciphered, sealed(pattern(15, 1))).bytes(), true},
        {"0x0016 enciphered, sum wrong", command(0x0016, kEnciphered, sealed(pattern(15, 1), 1)).bytes(), false},
        {"0x0012 enciphered, 32 bytes", command(0x0012, kEnciphered, sealed(pattern(31, 2))).bytes(), true},
        {"0x0012 enciphered region not whole blocks", command(0x0012, kEnciphered, notWholeBlocks).bytes(), false},
        {"0x0012 length beyond the frame", tooLong.bytes(), false},
        {"0x0012 behind a unit bitmap", withBitmap.bytes(), true},
        {"0x0014 account plain, password enciphered",
         command(0x0014, kEnciphered, concat(account, sealed(pattern(15, 3)))).bytes(), true},
        {"0x0013 account plain, password sum wrong",
         command(0x0013, kEnciphered, concat(account, sealed(pattern(31, 3), 0x80))).bytes(), false},
        {"0x0013 enciphered without password", command(0x0013, kEnciphered, account).bytes(), false},
        {"0x0012 in the clear", command(0x0012, 0, pattern(8, 0)).bytes(), true},
        {"0x0013 in the clear", command(0x0013, 0, pattern(40, 0)).bytes(), true},
        {"0x0014 in the clear", command(0x0014, 0, pattern(48, 0)).bytes(), false},
        {"0x0016 in the clear", command(0x0016, 0, pattern(16, 0)).bytes(), false},
        {"0x0001", command(0x0001, kEnciphered, pattern(5, 0)).bytes(), true},
        {"0x0100 outside group 0x00", command(0x0100, kEnciphered, pattern(5, 0)).bytes(), true},
    };
    // One object for all: validity is decided again for every request.
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    for (const auto& c : cases) {
        handler.setFrameWrapper(makeFrame(c.bytes));
        EXPECT_EQ(handler.isValid(), c.valid) << c.what;
    }
}

TEST_F(CHostToArmBaseFrameCipher, HandlerReadsThePlainPasswordAndTheCheckIsLogged)
{
    const auto account = pattern(32, 'a');
    const auto password = pattern(15, 3);
    const auto frame = makeFrame(command(0x0014, kEnciphered, concat(account, sealed(password))).bytes());
    LogCapture log;
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    handler.setFrameWrapper(frame);
    ASSERT_TRUE(handler.isValid());
    EXPECT_EQ(handler.getDataCopiedVector(32, 0), account);
    EXPECT_EQ(handler.getDataCopiedVector(15, 32), password);
    const int sum = static_cast<uint8_t>(std::accumulate(password.begin(), password.end(), 0));
    EXPECT_EQ(log.count(spdlog::level::info,
                        "DealAESCmd crcSum = " + std::to_string(sum) + ",crcSumCal = " + std::to_string(sum)),
              1u);
}

// The host gets nothing for a login in the clear; the maintainer gets one warning a minute for
// each host that sends one.
TEST_F(CHostToArmBaseFrameCipher, ALoginInTheClearIsDroppedWithOneLineAMinutePerHost)
{
    const auto fromHost = [](const char* address) {
        auto frame = makeFrame(command(0x0014, 0, pattern(64, 'a')).bytes());
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        inet_pton(AF_INET, address, &peer.sin_addr);
        std::memcpy(frame->interface.peerAddress, &peer, sizeof(peer));
        return frame;
    };
    LogCapture log;
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    for (const char* address : {"192.0.2.7", "192.0.2.7", "192.0.2.8", "192.0.2.7"}) {
        handler.setFrameWrapper(fromHost(address));
        EXPECT_FALSE(handler.isValid()) << address;
    }
    EXPECT_EQ(log.count(spdlog::level::warn, "CHostToArmFrame001400 from 192.0.2.7 dropped"), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "CHostToArmFrame001400 from 192.0.2.8 dropped"), 1u);
    EXPECT_EQ(log.count("crcSum"), 0u) << "nothing of it is deciphered";
}

TEST_F(CHostToArmBaseFrameCipher, PlainRegionOfPartialBlocksIsNeitherDecipheredNorAccepted)
{
    auto region = pattern(19, 4);
    region.push_back(static_cast<uint8_t>(std::accumulate(region.begin(), region.end(), 0)));
    LogCapture log;
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    handler.setFrameWrapper(makeFrame(command(0x0016, kEnciphered, region).bytes()));
    EXPECT_FALSE(handler.isValid());
    EXPECT_EQ(handler.getDataCopiedVector(20, 0), region);
    EXPECT_EQ(log.count("crcSum"), 0u);
    EXPECT_EQ(log.count(spdlog::level::err, "not whole 16-byte blocks"), 1u);
}

TEST(CHostToArmBaseFrame, StandardAnswerLayout)
{
    SHostFrame f;
    f.cmd = 0x0405;
    f.sub = 0x06;
    f.flags = 0x04;
    f.sn = 0x1234;
    auto req = request(f, FrameChannelType_HTA_RS232);
    req->interface.handle = 42;
    req->interface.peerAddress[3] = 9;
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    handler.setFrameWrapper(req);

    const uint8_t data[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    auto answer = handler.responseSuccess(ReturnStatus_Failed, 0xBEEF, data, sizeof(data), true);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->channelType, FrameChannelType_HTA_LAN);
    EXPECT_EQ(answer->interface.handle, 42);
    EXPECT_EQ(answer->interface.peerAddress[3], 9);
    EXPECT_EQ(answer->debug, "host_answer_immediately");
    const auto bytes = frameBytes(*answer);
    std::vector<uint8_t> expected(36, 0);
    expected[0] = 0xEF;
    expected[3] = 36;
    expected[8] = 0x34, expected[9] = 0x12;
    expected[10] = 0x05, expected[11] = 0x04;
    expected[12] = 0x06;
    expected[15] = 1;
    expected[16] = 0xEF, expected[17] = 0xBE;
    expected[20] = 0x02, expected[21] = 0x01;  // 258
    std::copy(data, data + 4, expected.begin() + 24);
    EXPECT_EQ(bytes, expected);

    std::vector<uint8_t> longData(20);
    std::iota(longData.begin(), longData.end(), 1);
    auto longAnswer = handler.responseSuccess(ReturnStatus_Success, 1, longData.data(), 20, false);
    ASSERT_NE(longAnswer, nullptr);
    const auto longBytes = frameBytes(*longAnswer);
    ASSERT_EQ(longBytes.size(), 44u);
    EXPECT_EQ(le16(longBytes, 3), 44);
    EXPECT_EQ(longBytes[15], 0);
    EXPECT_EQ(le32(longBytes, 16), 1u);
    EXPECT_EQ(std::vector<uint8_t>(longBytes.begin() + 24, longBytes.end()), longData);

    auto empty = handler.responseSuccess(ReturnStatus_Success, 0, nullptr, 0, true);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(frameBytes(*empty).size(), 36u);
}

TEST(CHostToArmBaseFrame, NoAnswerUnlessTheRequestAsksForOne)
{
    SHostFrame f;
    f.cmd = 0x0405;
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    handler.setFrameWrapper(request(f));
    const uint8_t data[2] = {1, 2};
    EXPECT_EQ(handler.responseSuccess(ReturnStatus_Success, 0, data, 2, true), nullptr);
}

TEST(CHostToArmBaseFrame, OversizedAnswerDataIsCut)
{
    SHostFrame f;
    f.flags = 0x04;
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    handler.setFrameWrapper(request(f));
    std::vector<uint8_t> data(20000, 0x5A);
    LogCapture log;
    auto answer = handler.responseSuccess(ReturnStatus_Success, 0, data.data(), 20000, true);
    ASSERT_NE(answer, nullptr);
    const auto bytes = frameBytes(*answer);
    ASSERT_EQ(bytes.size(), 24u + 16360u);
    EXPECT_EQ(le16(bytes, 3), 24 + 16360);
    EXPECT_EQ(bytes.back(), 0x5A);
    EXPECT_EQ(log.count(spdlog::level::err, "responseSuccess"), 1u);
}

#pragma pack(push, 1)
struct SRecord {
    uint16_t a;
    uint8_t b;
};
#pragma pack(pop)

TEST(CHostToArmBaseFrame, PayloadReadersStayInsideTheFrame)
{
    SHostFrame f;
    f.flags = 0x01;  // 48-byte header: offsets count from 48
    f.bitmap[0] = 0x01;
    f.payload = {0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x21, 0x22};  // two records and a half
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    handler.setFrameWrapper(request(f));
    LogCapture log;

    const auto whole = handler.getCopyDataBydataOffset<SRecord>(3);
    EXPECT_EQ(int(whole.a), 0x1211);
    EXPECT_EQ(int(whole.b), 0x13);
    const auto cut = handler.getCopyDataBydataOffset<SRecord>(6);
    EXPECT_EQ(int(cut.a), 0);
    EXPECT_EQ(int(cut.b), 0);
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF:  core/vprotocal/hta_frame/htaFrame:"), 1u);

    const auto partial = handler.getDataCopied<SRecord>(6);
    EXPECT_EQ(int(partial.a), 0x2221);
    EXPECT_EQ(int(partial.b), 0);
    const auto limited = handler.getDataCopied<SRecord>(0, 1);
    EXPECT_EQ(int(limited.a), 0x0001);
    EXPECT_EQ(int(handler.getDataCopied<SRecord>(100).a), 0);

    log.clear();
    const auto records = handler.getArrDataBydataOffset<SRecord>(0, 3);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(int(records[1].a), 0x1211);
    const auto refs = handler.getRefArrDataBydataOffset<SRecord>(0, 3);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(refs[1]), handler.getPayload() + 3);
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF"), 2u);

    EXPECT_EQ(handler.getDataCopiedVector(5, 6), (std::vector<uint8_t>{0x21, 0x22, 0, 0, 0}));
    EXPECT_EQ(handler.getDataCopiedVector(3, 50), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(CHostToArmBaseFrame, TextConversionByRequestEncodingAndWantedMode)
{
    const std::string gbk = "\xD6\xD0";       // one character in GBK
    const std::string utf8 = "\xE4\xB8\xAD";  // the same in UTF-8
    struct Case {
        uint8_t encoding;
        EncodeMode mode;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {0, EncodeMode_UTF8, "a" + gbk, "a" + utf8},
        {1, EncodeMode_UTF8, "ab" + utf8 + "\xE4\xB8", "ab" + utf8},  // cut character dropped
        {0, EncodeMode_GBK, "a" + gbk, "a" + gbk},
        {1, EncodeMode_GBK, utf8, gbk},
    };
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    for (const auto& c : cases) {
        SHostFrame f;
        f.encoding = c.encoding;
        handler.setFrameWrapper(request(f));
        EXPECT_EQ(handler.getEncodingString(c.in, c.mode), c.out) << int(c.encoding) << "/" << int(c.mode);
    }

    LogCapture log;
    EXPECT_EQ(handler.getEncodingString("abc", static_cast<EncodeMode>(2)), "");
    EXPECT_EQ(log.count(spdlog::level::err, "Unsupported character conversion!"), 1u);

    const uint8_t bytes[] = {'n', 'a', 'm', 'e', 0, 'x'};
    EXPECT_EQ(handler.getEncodingString(bytes, sizeof(bytes), EncodeMode_GBK), "name");
    EXPECT_EQ(handler.getEncodingString(bytes, 2, EncodeMode_GBK), "na");
}

TEST(CHostToArmBaseFrame, ProcessRunsOnlyAddressedValidRequestsAndLogsSlowOnes)
{
    ManualClock clock;
    CTimedHandler handler("CHostToArmFrame7f0001");
    SHostFrame other;
    other.unit = 1;
    other.target = 2;
    LogCapture log;
    handler.setFrameWrapper(request(other));
    EXPECT_TRUE(handler.process().empty());
    SHostFrame invalid;
    invalid.cmd = 0x0016;
    handler.setFrameWrapper(request(invalid));
    EXPECT_TRUE(handler.process().empty());
    EXPECT_EQ(handler.runs, 0);
    EXPECT_EQ(log.count("localProcess costTime_ms"), 0u);

    const std::string type = typeid(CTimedHandler).name();
    handler.setFrameWrapper(request(SHostFrame{}));
    handler.cost = std::chrono::milliseconds(49);
    handler.process();
    EXPECT_EQ(log.count(spdlog::level::info, type + " localProcess costTime_ms49"), 1u);
    handler.cost = std::chrono::milliseconds(50);
    handler.process();
    EXPECT_EQ(log.count(spdlog::level::err, type + " localProcess costTime_ms50"), 1u);
    EXPECT_EQ(handler.runs, 2);
}

TEST(CHostToArmBaseFrame, ConstructionEmptiesTheSharedFpgaKinds)
{
    CHostToArmBaseFrame::getSendParamFlagToFpga().insert(static_cast<EFpgaParam>(71));
    CHostToArmFrame04 handler("CHostToArmFrame04");
    EXPECT_TRUE(CHostToArmBaseFrame::getSendParamFlagToFpga().empty());
}

namespace pushtest {
struct CUploadabcd {
    explicit CUploadabcd(std::string className) : name(std::move(className)) {}
    void setCmdIDAndInterface(uint16_t id, const tagSInterface& from)
    {
        cmdId = id;
        iface = from;
    }
    std::string name;
    uint16_t cmdId = 0;
    tagSInterface iface;
};
}  // namespace pushtest

TEST(CHostToArmBaseFrame, PushObjectCarriesItsNameAndTheRequest)
{
    SHostFrame f;
    f.sn = 0x4321;
    auto req = request(f);
    req->interface.handle = 17;
    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    handler.setFrameWrapper(req);
    auto push = handler.getSharedPtrUploadObj<pushtest::CUploadabcd>();
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->name, "CUploadabcd");
    EXPECT_EQ(push->cmdId, 0x4321);
    EXPECT_EQ(push->iface.handle, 17);
}

TEST(CHostToArmBaseFrame, RequestCarriesTheKindOfHostOfItsConnection)
{
    event_base* base = event_base_new();
    ASSERT_NE(base, nullptr);
    bufferevent* bev = bufferevent_socket_new(base, -1, 0);
    ASSERT_NE(bev, nullptr);
    auto* libevent = CLibevent::getInstance();
    auto* context = new tagSTcpClientContext(bev, "127.0.0.1", 5000, base);
    libevent->addTcpClientContext(context);
    libevent->setTcpClientSource(bev, context->generation, 13, false, false);

    CHostToArmBaseFrame handler("CHostToArmBaseFrame");
    SHostFrame f;
    f.flags = 0x04;
    auto req = makeFrame(f.bytes(), FrameChannelType_HTA_LAN, bev);
    req->interface.generation = context->generation;
    handler.setFrameWrapper(req);
    EXPECT_EQ(req->interface.source, 13);
    auto answer = handler.responseSuccess(ReturnStatus_Success, 0, nullptr, 0, false);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->interface.source, 13);
    EXPECT_EQ(answer->interface.bev, bev);

    // A frame from no known connection carries no kind of host.
    auto udp = makeFrame(f.bytes());
    udp->interface.source = 99;
    handler.setFrameWrapper(udp);
    EXPECT_EQ(udp->interface.source, 0);

    libevent->removeTcpClientContext(bev);
    event_base_free(base);
}

TEST(CHostToArmFrame000200, AcceptedOnlyOnceTheDeviceParametersAreReady)
{
    // The handler finds the device model through the slot the centre manager fills.
    CCenterManager::getInstance();
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    ASSERT_NE(hub, nullptr);
    SHostFrame f;
    f.cmd = 0x0002;
    f.flags = 0x04;
    CHtaParser parser;
    LogCapture log;

    hub->SetDeviceParamReady(0);
    parser.setInputFrame(request(f));
    EXPECT_EQ(log.count("localProcess costTime_ms"), 0u);
    EXPECT_EQ(log.count("CHtaParser::process sn=000200"), 0u);

    hub->SetDeviceParamReady(5);
    parser.setInputFrame(request(f));
    EXPECT_EQ(log.count(typeid(CHostToArmFrame000200).name() + std::string(" localProcess costTime_ms")), 1u);
    EXPECT_EQ(log.count("CHtaParser::process sn=000200"), 1u);
    auto handler = std::dynamic_pointer_cast<CHostToArmFrame000200>(parser.getBaseFrame(request(f)));
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->localProcess().empty());
    hub->SetDeviceParamReady(0);
}
