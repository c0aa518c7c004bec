// The progress answers 0x0078, 0x0079 and 0x008a: their bytes from the basic data's records, the
// work statuses a query names and how far an answer goes when a screen or a buffer runs out.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/progress/CDetect0078.h"
#include "module/progress/CDetect0079.h"
#include "module/progress/CDetect008a.h"
#include "support/LittleEndianBytes.h"
#include "support/ScreenTestKit.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<uint8_t>;
using lebytes::le;

namespace {

CBasicData* basic()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData();
}

// The answer `detect` writes for a query whose payload is `payload`, into a buffer of `capacity`.
Bytes answer(IDataToHost& detect, const Bytes& payload = {}, uint32_t capacity = 1536)
{
    SDetect query(payload.data(), payload.size());
    detect.setDetectData(&query);
    Bytes buffer(capacity, 0);
    detect.setAnswerData(buffer.data(), capacity);
    buffer.resize(detect.doDetect());
    detect.setAnswerData(nullptr, 0);
    detect.setDetectData(nullptr);
    return buffer;
}

// A 0x008a query: `count` at payload offset 18, screen ids from 19, statuses from 26.
Bytes query008a(uint16_t count, const Bytes& screens, const std::vector<uint16_t>& statuses)
{
    Bytes payload(26, 0);
    lebytes::put(payload, 18, count, 2);
    for (std::size_t i = 0; i < screens.size() && 19 + i < 26; ++i) {
        payload[19 + i] = screens[i];
    }
    // The count's low byte doubles as the number of screen ids.
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        lebytes::put(payload, 26 + 2 * i, statuses[i], 2);
    }
    return payload;
}

class ProgressAnswers : public ::testing::Test {
protected:
    void SetUp() override { basic()->resetImportExportStatus(); }
    void TearDown() override { basic()->resetImportExportStatus(); }
};

}  // namespace

TEST_F(ProgressAnswers, ImportAndExportProgressCarryTheRecordAndItsKindDetails)
{
    struct Case {
        uint8_t kind;
        Bytes detailsAt33;
    };
    const Case cases[] = {
        {8, {0x34, 0x12, 3, 4, 5, 6, 7}},  // station logo: all seven bytes
        {6, {0x34, 0x12, 0, 0, 0, 0, 0}},  // OSD picture: screen and OSD id
        {4, {0, 0, 0, 0, 0, 0, 0}},        // a backup: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        basic()->resetImportExportStatus();
        basic()->setImportExportFileType(EFileImportExportType(c.kind));
        basic()->setCopyStatusAndProcess(255, 1200);
        basic()->setImportStatusAndProcess(0, 10000);
        basic()->setImportStationLogoPicProcessInfo({0x1234, 3, 4, 5, 6, 7});

        CDetect0078 detect;
        const Bytes bytes = answer(detect);
        ASSERT_EQ(bytes.size(), 45u);
        EXPECT_EQ(le(bytes, 0, 4), 0xABABABABu);
        EXPECT_EQ(le(bytes, 4, 2), 0x0078u);
        EXPECT_EQ(le(bytes, 6, 2), 45u);
        EXPECT_EQ(le(bytes, 8, 4), 37u);
        EXPECT_EQ(bytes[20], c.kind);
        EXPECT_EQ(le(bytes, 21, 2), 255u);
        EXPECT_EQ(le(bytes, 23, 2), 1200u);
        EXPECT_EQ(le(bytes, 29, 2), 0u);
        EXPECT_EQ(le(bytes, 31, 2), 10000u);
        EXPECT_EQ(Bytes(bytes.begin() + 33, bytes.begin() + 40), c.detailsAt33);
        EXPECT_EQ(Bytes(bytes.begin() + 40, bytes.end()), Bytes(5, 0));
    }

    basic()->resetImportExportStatus();
    basic()->setExoprtFileType(FileImportExportType_DeviceLog);
    basic()->setExportCopyStatusAndProcess(255, 3000);
    // The push reports the record of its own moment, not a later one.
    CUpload0079 push;
    basic()->setExportCopyStatusAndProcess(0, 10000);
    CDetect0079 detect;
    for (const auto& [bytes, status, progress] :
         {std::tuple{answer(detect), 0u, 10000u}, std::tuple{answer(push), 255u, 3000u}}) {
        ASSERT_EQ(bytes.size(), 25u);
        EXPECT_EQ(le(bytes, 4, 2), 0x0079u);
        EXPECT_EQ(le(bytes, 6, 2), 25u);
        EXPECT_EQ(le(bytes, 8, 4), 17u);
        EXPECT_EQ(bytes[20], 10);
        EXPECT_EQ(le(bytes, 21, 2), status);
        EXPECT_EQ(le(bytes, 23, 2), progress);
    }
}

TEST_F(ProgressAnswers, WorkStatusEntriesCarryTheTableAndTheirDetails)
{
    const auto screen = screenkit::listedScreen(SScreenGroupId(4));
    basic()->setDeviceWorkStatusInfo(DeviceWorkStatus_EdidSetting, {255, 800});
    basic()->setSignalSource({0x0102, 0x21, 1, 2, 3});
    basic()->setDeviceWorkStatusInfo(DeviceWorkStatus_StationLogoOther, {0, 10000});
    basic()->setStationLogo({0x0304, 0x22, 4, 5, 6, 7});
    basic()->setImageStatusInfo(SScreenGroupId(4), {255, 4000, 9});
    basic()->setOsdStatusInfo(SScreenGroupId(4), {255, 2500, SOsdId(6), 1});
    basic()->setDeviceWorkStatusInfo(DeviceWorkStatus_FactoryReset, {255, 2000});
    hostframe_test::LogCapture log;

    // Screen 250 does not exist: screen 4 is the first that does.
    CDetect008a detect;
    const Bytes bytes = answer(detect, query008a(5, {250, 4}, {12, 21, 16, 18, 6}));
    ASSERT_EQ(bytes.size(), 32u + 5 * 20);
    EXPECT_EQ(le(bytes, 4, 2), 0x008Au);
    EXPECT_EQ(le(bytes, 6, 2), 132u);
    EXPECT_EQ(le(bytes, 8, 4), 20u);
    EXPECT_EQ(le(bytes, 12, 2), 5u);
    const auto entry = [&](int k) { return Bytes(bytes.begin() + 32 + 20 * k, bytes.begin() + 52 + 20 * k); };
    EXPECT_EQ(entry(0), (Bytes{12, 0, 0, 0, 255, 0, 0x20, 0x03, 0x02, 0x01, 0x21, 1, 2, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(entry(1), (Bytes{21, 0, 0, 0, 0, 0, 0x10, 0x27, 0x04, 0x03, 0x22, 4, 5, 6, 7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(entry(2), (Bytes{16, 0, 0, 0, 255, 0, 0xA0, 0x0F, 4, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(entry(3), (Bytes{18, 0, 0, 0, 255, 0, 0xC4, 0x09, 4, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A status without details keeps its table values.
    EXPECT_EQ(entry(4), (Bytes{6, 0, 0, 0, 255, 0, 0xD0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log.count(spdlog::level::warn, "unrecognized device work status : 6"), 1u);
}

TEST_F(ProgressAnswers, WorkStatusAnswersEndWhereAScreenTheRequestOrTheBufferRunsOut)
{
    screenkit::screens()->DeleteAllOutputGroup();
    hostframe_test::LogCapture log;
    CDetect008a detect;

    // No screen for a screen-bound status: the entry counts, the rest is not answered, the header
    // still gives the whole list.
    Bytes bytes = answer(detect, query008a(3, {7}, {16, 12, 21}));
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(le(bytes, 6, 2), 52u);
    EXPECT_EQ(le(bytes, 12, 2), 3u);
    EXPECT_EQ(bytes[32], 16);
    EXPECT_EQ(log.count(spdlog::level::err, "outputGroup is empty!!!"), 1u);

    // An empty list: the head alone.
    bytes = answer(detect, query008a(0, {}, {}));
    EXPECT_EQ(bytes.size(), 32u);
    EXPECT_EQ(le(bytes, 6, 2), 32u);

    // A count beyond what the request carries: only the statuses it carries.
    bytes = answer(detect, query008a(500, {}, {12, 21}));
    EXPECT_EQ(le(bytes, 12, 2), 2u);
    EXPECT_EQ(bytes.size(), 72u);

    // A buffer that holds two entries and a half: two whole entries, the length saying so.
    bytes = answer(detect, query008a(3, {}, {12, 21, 12}), 32 + 50);
    EXPECT_EQ(bytes.size(), 72u);
    EXPECT_EQ(le(bytes, 6, 2), 72u);

    // The push twin: one status, one screen, count 1.
    CUpload008a push;
    push.setUploadParam(DeviceWorkStatus_EdidSetting);
    bytes = answer(push);
    EXPECT_EQ(bytes.size(), 52u);
    EXPECT_EQ(le(bytes, 12, 2), 1u);
    EXPECT_EQ(bytes[32], 12);
}
