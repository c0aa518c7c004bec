// The EDID progress and the log export, second by second through an injected sleep: what the
// hosts are shown, what is saved or packed, and the refusal of a second one while one runs.
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/progress/CDetect0079.h"
#include "module/progress/CDetect008a.h"
#include "module/progress/CExportFileNotify.h"
#include "module/progress/CSetEdidProgress.h"
#include "runtime/zip/CZipImplement.h"
#include "support/CapturedPushes.h"
#include "support/ScopedEnv.h"
#include "support/TempRoot.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs EDID setting and log export in a test process without real waiting. The fixture swaps the
// sleep of CProcessBase for a counter with an optional hook, and diverts save requests into a
// list. Each test then starts an operation through updateProcessInfo, or drives the export's two
// halves itself, and reads back the captured pushes in order. The work status marks sit in the
// simulator singleton and outlast a test, so they are cleared after each one.
CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

std::mutex g_savedMutex;
// The hand-off lambda captures nothing, so requests land in this namespace-scope list. Hold
// g_savedMutex for every access.
std::vector<SStoreParamItem> g_saved;

class LongOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The requested duration is ignored: one call counts as one second. The count rises before
        // the hook runs, so the hook sees 1 on the first sleep.
        CProcessBase::setSleepForTesting([this](std::chrono::milliseconds) {
            ++seconds;
            if (atSecond) {
                atSecond(seconds);
            }
        });
        SStoreParamItem::setRequestHandOffForTesting([](const SStoreParamItem& request) {
            std::lock_guard lock(g_savedMutex);
            g_saved.push_back(request);
        });
        // The list outlives the fixture, so requests of an earlier test have to go before the next
        // one checks it.
        std::lock_guard lock(g_savedMutex);
        g_saved.clear();
    }
    void TearDown() override
    {
        // The sleep lambda captures this fixture and must be taken out before the fixture is
        // destroyed.
        CProcessBase::setSleepForTesting({});
        SStoreParamItem::setRequestHandOffForTesting(nullptr);
        // A mark left set would get the next test's operation refused, so all three are cleared
        // even if a test stopped half way.
        hub()->setDeviceWorkStatus(DeviceWorkStatus_EdidSetting, 0);
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 0);
    }

    static tagSInterface requester()
    {
        tagSInterface from;
        from.handle = 5;
        from.source = 2;
        return from;
    }

    // Atomic because the last test polls it while a progress thread counts it up.
    std::atomic<unsigned> seconds{0};
    // Runs on the sleeping thread and is read without a lock, so set it before the operation
    // starts. Empty means no extra step.
    std::function<void(unsigned)> atSecond;
};

}  // namespace

TEST_F(LongOperations, EdidSettingShowsTwelveSecondsThenTheEdidsAndSavesNoCardForAnEmptySlot)
{
    // A source in a slot without a card: the pushes happen, nothing is saved.
    hub()->getBasicData()->setSignalSource({0x00EE, 0x21, 0, 0, 0});
    CapturedPushes pushes;
    CSetEdidProgress(0x4242, requester(), nullptr).updateProcessInfo();

    const auto names = pushes.names();
    // Twelve running pushes, one final progress push and one call with the EDIDs make 14. The
    // assert also guards the indexing below.
    ASSERT_EQ(names.size(), 14u);
    for (std::size_t i = 0; i < 13; ++i) {
        ASSERT_EQ(names[i], std::vector<std::string>{"CUpload008a"}) << i;
        auto push = std::dynamic_pointer_cast<CUpload008a>(pushes.objects()[i][0]);
        ASSERT_NE(push, nullptr);
        EXPECT_EQ(push->getStatus(), DeviceWorkStatus_EdidSetting);
        EXPECT_EQ(push->getCmdID(), 0x4242);
        EXPECT_EQ(push->getInterface().handle, 5);
        const tagSDeviceWorkProcessInfo info = push->getProcessInfo();
        // State 255 means still running, 0 done. Progress climbs by 800 a push, from 0 to 8800 at
        // i = 11, then jumps to 10000 at i = 12.
        EXPECT_EQ(info.state, i < 12 ? 255 : 0) << i;
        EXPECT_EQ(info.progress, i < 12 ? 800 * i : 10000) << i;
    }
    // Both objects travel in a single call, hence one list of two names; index [13][1] below is
    // the CUpload006b.
    EXPECT_EQ(names[13], (std::vector<std::string>{"CUpload0004", "CUpload006b"}));
    EXPECT_EQ(pushes.objects()[13][1]->getCmdID(), 0x4242);
    EXPECT_EQ(seconds, 12u);
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_EdidSetting));
    std::lock_guard lock(g_savedMutex);
    EXPECT_TRUE(g_saved.empty());
}

// Sets each blocking mark by hand and expects the operation to return without a push or a sleep,
// leaving the marks as it found them.
TEST_F(LongOperations, ASecondOperationIsRefusedAtOnce)
{
    hostframe_test::LogCapture log;
    CapturedPushes pushes;
    hub()->setDeviceWorkStatus(DeviceWorkStatus_EdidSetting, 1);
    CSetEdidProgress(1, requester(), nullptr).updateProcessInfo();
    hub()->setDeviceWorkStatus(DeviceWorkStatus_EdidSetting, 0);

    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 1);
    CExportFileNotify(FileImportExportType_DeviceLog, 1, requester(), nullptr).updateProcessInfo();
    // The mark belongs to the running export, so a refused one must not clear it on its way out.
    EXPECT_TRUE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport)) << "the running one keeps its mark";
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 1);
    CExportFileNotify(FileImportExportType_DeviceLog, 1, requester(), nullptr).updateProcessInfo();
    // The test cleared this mark before the call, so a set one could only come from the refused
    // export.
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport)) << "a refused one takes no mark";

    EXPECT_TRUE(pushes.names().empty());
    EXPECT_EQ(seconds, 0u);
    EXPECT_EQ(log.count(spdlog::level::err, "The Device is undergoing import or export file operation"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "some chips is upgrading!!!"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "CSetEdidProgress: an EDID is being set already"), 1u);
}

TEST_F(LongOperations, LogExportPacksTheLogAndCrashDumpsAndReportsEachSecond)
{
    TempRoot root;
    // Declared after root, so it is destroyed first, while root still exists.
    ScopedEnv env("VORA_ROOT", root.path().string());
    const fs::path logs = root.path() / "data/local/videoProcessor/logs";
    fs::create_directories(logs);
    std::ofstream(logs / "rotating.log") << "the log";
    fs::create_directories(root.path() / "data/tombstones");
    std::ofstream(root.path() / "data/tombstones/tombstone_00") << "a crash";

    CapturedPushes pushes;
    CExportFileNotify operation(FileImportExportType_DeviceLog, 0x77, requester(), nullptr);
    // A "second" is a millisecond here: the packing takes a few of them.
    atSecond = [](unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    operation.updateProcessInfo();

    std::vector<std::pair<uint8_t, uint16_t>> shown;
    for (const auto& call : pushes.objects()) {
        ASSERT_EQ(call.size(), 1u);
        auto push = std::dynamic_pointer_cast<CUpload0079>(call[0]);
        ASSERT_NE(push, nullptr);
        EXPECT_EQ(push->getCmdID(), 0x77);
        const tagSImportExportStatus status = push->getStatus();
        EXPECT_EQ(unsigned{status.fileType}, unsigned{FileImportExportType_DeviceLog});
        // The braces make value copies and would not compile if a conversion narrowed.
        shown.emplace_back(uint8_t{status.copyStatus}, uint16_t{status.copyProgress});
    }
    // How many pushes fall in between depends on how long packing takes, so only the first and the
    // last are certain.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.front(), (std::pair<uint8_t, uint16_t>{255, 1000}));
    EXPECT_EQ(shown.back(), (std::pair<uint8_t, uint16_t>{0, 10000}));
    for (std::size_t i = 1; i + 1 < shown.size(); ++i) {
        EXPECT_EQ(shown[i].first, 255);
        // The cap is reached at the tenth push: i = 1 gives 2000, i = 9 gives 10000, and i = 10
        // stays at 10000 instead of 11000.
        EXPECT_EQ(shown[i].second, std::min<unsigned>(1000 * (i + 1), 10000));
    }
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));

    const fs::path archive = root.path() / "data/local/masterControl/export/RKLog.zip";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(root.path() / "data/local/masterControl/exportZipTmp"));
    const fs::path out = root.path() / "unpacked";
    CZipImplement zip;
    EXPECT_TRUE(zip.unPackFiles(archive.string(), out.string()).first);
    // The log's own folder is dropped in the archive, while the crash dump keeps its tombstones
    // folder.
    EXPECT_TRUE(fs::exists(out / "rotating.log"));
    EXPECT_TRUE(fs::exists(out / "tombstones/tombstone_00"));
}

TEST_F(LongOperations, LogExportOfLongerThanTenSecondsAndOfOtherKinds)
{
    TempRoot root;
    ScopedEnv env("VORA_ROOT", root.path().string());
    CapturedPushes pushes;
    CExportFileNotify operation(FileImportExportType_DeviceLog, 1, requester(), nullptr);
    // Packing takes 25 s: ten rising pushes, then 10000 running until the result.
    std::thread exporter;
    std::atomic<bool> packed{false};
    // Holds the progress thread in its 25th sleep until the result is recorded, so no 26th running
    // push can slip in.
    atSecond = [&](unsigned second) {
        while (second >= 25 && !packed) {
            std::this_thread::yield();
        }
    };
    std::vector<std::pair<uint8_t, uint16_t>> shown;
    {
        std::thread progress([&] { operation.uploadFileExportProcessInfo(FileImportExportType_DeviceLog); });
        while (seconds < 25) {
            std::this_thread::yield();
        }
        // The result has to be set before packed releases the progress thread; the other way round
        // it could push once more as running.
        operation.StopFileExportProcessInfo(EFuntionStatus_Success);
        packed = true;
        // Joining ends the writes to pushes before they are read; destroying a joinable thread
        // would also terminate the process.
        progress.join();
    }
    for (const auto& call : pushes.objects()) {
        auto push = std::dynamic_pointer_cast<CUpload0079>(call.at(0));
        ASSERT_NE(push, nullptr);
        const tagSImportExportStatus status = push->getStatus();
        shown.emplace_back(uint8_t{status.copyStatus}, uint16_t{status.copyProgress});
    }
    // 25 running pushes, one per sleep, plus the result.
    ASSERT_EQ(shown.size(), 26u);
    EXPECT_EQ(shown[9], (std::pair<uint8_t, uint16_t>{255, 10000}));
    // Progress stands at 10000 from the tenth push on, so only the state tells running from done.
    EXPECT_EQ(shown[24], (std::pair<uint8_t, uint16_t>{255, 10000}));
    EXPECT_EQ(shown[25], (std::pair<uint8_t, uint16_t>{0, 10000}));

    // Kind 4: its own text, result 51, no progress pushed, the mark cleared again.
    hostframe_test::LogCapture log;
    CapturedPushes none;
    // The blocking hook is still installed, but packed is true by now, so a sleep would not hang
    // here.
    CExportFileNotify(FileImportExportType_ParameterBackup, 1, requester(), nullptr).updateProcessInfo();
    EXPECT_EQ(log.count(spdlog::level::err, "backup file should use protocal 001c03 to export"), 1u);
    EXPECT_TRUE(none.names().empty());
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
}
