// File notices: the import notice sets the hot-standby role and pushes 0x0060 and 0x01B2 before its
// import runs; the three notices queue their operations with the request's fields; the operations
// refuse a busy device and the kinds they do not know, and record what they would carry out.
#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CDetect0089.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/dualMachine/CDetect01b2.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/paramBackup/CExportBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/progress/CDetect0079.h"
#include "module/progress/CExportFileNotify.h"
#include "module/progress/CImportFileNotify.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/configure/CConfigure.h"
#include "support/CapturedPushes.h"
#include "support/LogTap.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace hostframe_test;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;

namespace {

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

CDualMachineHoStandby* standby()
{
    return hub()->getDualMachineHoStandby();
}

// Runs one 0x001C notice through the handler's whole process(). The class name is built with
// lowercase hex, so sub 3 becomes CHostToArmFrame001c03. The handler must return no frames; its
// effects show in pushes, state and log.
void run(uint8_t sub, uint16_t sn, const Bytes& payload)
{
    SHostFrame f;
    f.cmd = 0x001C;
    f.sub = sub;
    f.sn = sn;
    f.payload = payload;
    char name[32];
    std::snprintf(name, sizeof name, "CHostToArmFrame001c%02x", sub);
    auto frame = CObjectFactory::createSharedPtrObject<CBaseFrame>(name);
    ASSERT_NE(frame, nullptr) << name;
    frame->setFrameWrapper(makeFrame(f.bytes()));
    EXPECT_TRUE(frame->process().empty()) << name;
}

// Lends the answer a zeroed buffer, lets doDetect() write into it and cuts the buffer to the
// length doDetect() returns. The capacity must cover the whole answer, which is why the 0x0060
// caller passes 300 instead of the default 64.
Bytes answerOf(IDataToHost& answer, std::size_t capacity = 64)
{
    Bytes buffer(capacity, 0);
    answer.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(answer.doDetect());
    // The answer object lives on after this call while the buffer does not, so the pointer is
    // taken back first.
    answer.setAnswerData(nullptr, 0);
    return buffer;
}

// The standby role and the busy marks belong to the shared simulator. The role is reset before and
// after each test, and the marks are cleared in TearDown, which also runs when an ASSERT has ended
// the test early.
class FileNoticeCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        CCenterManager::getInstance();
        standby()->init();
    }
    void TearDown() override
    {
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 0);
        standby()->init();
    }

    // Returns everything logged since the test began, not just the latest lines. Callers therefore
    // count hits against a running total or cut the text at a remembered offset.
    std::string logText() const { return m_log.text("%+"); }

    LogTap::Capture m_log;
};

}  // namespace

TEST_F(FileNoticeCommands, TheImportNoticeSetsTheRoleAndPushesItEveryTimeBeforeTheImportRuns)
{
    // One push call carrying both answers, 0x0060 first; the indexing of objects[0] below relies
    // on that order.
    const Names pushed = {{"CUpload0060", "CDetect01b2"}};
    struct Case {
        const char* what;
        uint16_t sn;
        Bytes payload;
        uint8_t workMode;
        uint8_t funcEnable;
    };
    // Payload byte 0 is the file type, byte 1 the role and byte 2 the function switch. So {4, 1,
    // 0} gives work mode 1 with function 0, and {0, 0, 1} gives work mode 0 with function 1. The
    // repeated role must still push, although setWorkMode reports no change for it.
    const Case cases[] = {
        {"backup import as the backup machine, function open", 0x0101, {4, 1, 0}, 1, 0},
        {"the same role again is pushed all the same", 0x0102, {4, 1, 0}, 1, 0},
        {"upgrade file, primary, function closed", 0x0103, {0, 0, 1}, 0, 1},
        {"a short frame reads zeros", 0x0104, {}, 0, 0},
    };
    // Chips being upgraded: each import the notices queue ends at once, without a push of its own.
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 1);
    // The log is never cleared between cases, so the expected number of refusals grows with it: 1,
    // 2, 3, 4.
    std::size_t queued = 0;
    for (const Case& c : cases) {
        CapturedPushes pushes;
        run(1, c.sn, c.payload);
        EXPECT_EQ(pushes.names(), pushed) << c.what;
        EXPECT_EQ(standby()->getWorkMode(), c.workMode) << c.what;
        EXPECT_EQ(standby()->getFuncEnable(), c.funcEnable) << c.what;

        const auto objects = pushes.objects();
        ASSERT_EQ(objects.size(), 1u) << c.what;
        for (const auto& object : objects[0]) {
            EXPECT_EQ(object->getCmdID(), c.sn) << c.what << " " << object->getClassName();
        }
        // Both answers are written from the role the notice set: 0x0060 carries it as a bit.
        const Bytes basic = answerOf(*objects[0][0], 300);
        // Guards the read of byte 201, whose bit 0x02 is set for the backup role and clear for the
        // primary.
        ASSERT_GT(basic.size(), 201u) << c.what;
        EXPECT_EQ((basic[201] & 0x02) != 0, c.workMode == 1) << c.what;
        const Bytes role = answerOf(*objects[0][1]);
        ASSERT_EQ(role.size(), 34u) << c.what;
        EXPECT_EQ(role[11], c.funcEnable) << c.what;
        EXPECT_EQ(role[12], c.workMode) << c.what;

        // The notice's import reached the pool.
        ++queued;
        // Counts how often the refusal stands in the whole log. The text is fetched once per call,
        // so the search positions stay valid while the pool keeps logging.
        const auto refusals = [this] {
            std::size_t count = 0;
            const std::string text = logText();
            for (auto at = text.find("some chips is upgrading!!!"); at != std::string::npos;
                 at = text.find("some chips is upgrading!!!", at + 1)) {
                ++count;
            }
            return count;
        };
        // Waits up to 500 * 10 ms = 5 s for the pool. Waiting within the case also keeps a late
        // import from starting after TearDown has cleared the upgrade mark, when it would no
        // longer be refused.
        for (int wait = 0; wait < 500 && refusals() < queued; ++wait) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(refusals(), queued) << c.what;
    }
}

TEST_F(FileNoticeCommands, TheExportRequestsQueueTheirOperationsWithTheRequestFields)
{
    // The log export runs on the pool; its "seconds" are milliseconds here.
    CProcessBase::setSleepForTesting([](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); });
    CapturedPushes pushes;
    // Type 10 is the log export. The sequence number 0x0201 comes back as 513 in the check of each
    // progress push.
    run(2, 0x0201, {10});
    // Its progress goes to the requester until the last push carries the result.
    bool done = false;
    // The captured list is read again from its start in each round, for at most 1000 * 10 ms = 10
    // s. Pushes of other types are skipped by the cast.
    for (int wait = 0; wait < 1000 && !done; ++wait) {
        for (const auto& call : pushes.objects()) {
            auto push = std::dynamic_pointer_cast<CUpload0079>(call.at(0));
            if (push == nullptr) {
                continue;
            }
            EXPECT_EQ(push->getCmdID(), 513);
            // A copyStatus of 255 means the export is still under way; the first other value is
            // its result. The "done ||" keeps a result already seen from being lost to a later
            // push.
            done = done || push->getStatus().copyStatus != 255;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(done);
    // The operation ends by clearing its mark.
    for (int wait = 0; wait < 500 && hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport); ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    // The mark has to be gone before the backup export below, because that operation refuses to
    // run while a file import or export is marked.
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
    // The sleep hook is static and would outlast this test, so it is emptied, but only once the
    // export that used it has ended.
    CProcessBase::setSleepForTesting({});
    // Kind 1, id 0x01020304 little-endian at bytes 4-7; bytes 1-3 are not read.
    const std::filesystem::path manual = hub()->getParamBackUpManger()->getManualBackupDir();
    std::filesystem::create_directories(manual);
    // The id stands in the file name in decimal: 0x01020304 = 16909060. The stream is a temporary,
    // so the file is written and closed before the request goes out.
    std::ofstream(manual / "Picked_idx16909060.zip") << "zip";
    const std::filesystem::path exported = CConfigure().getExportBackUpPath() + "/Picked.bak";
    // A copy left by an earlier run would end the wait below at once and hide an export that never
    // happened.
    std::filesystem::remove(exported);
    // The 0xEE fillers would spoil the id if the handler read it from the wrong offset. The
    // exported file appears under the name without its _idx part.
    run(3, 0x0301, {1, 0xEE, 0xEE, 0xEE, 0x04, 0x03, 0x02, 0x01});
    for (int wait = 0; wait < 500 && !std::filesystem::exists(exported); ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(std::filesystem::exists(exported));
    std::filesystem::remove(manual / "Picked_idx16909060.zip");
}

TEST_F(FileNoticeCommands, TheOperationsRefuseABusyDeviceAndKindsTheyDoNotKnow)
{
    using Make = std::function<std::shared_ptr<CProcessBase>()>;
    const tagSInterface from{};
    // The inner lambda copies its captures, because `type` is gone by the time the loop calls it.
    // Handing out factories lets each operation be built after its busy mark is set.
    const auto import = [&](uint8_t type) {
        return Make([=] { return std::make_shared<CImportFileNotify>(EFileImportExportType(type), 1, from, nullptr); });
    };
    const auto exportFile = [&](uint8_t type) {
        return Make([=] { return std::make_shared<CExportFileNotify>(EFileImportExportType(type), 1, from, nullptr); });
    };
    const auto exportBackup = [&](uint8_t kind) {
        return Make([=] { return std::make_shared<CExportBackUpFile>(kind, 7, 1, from, nullptr); });
    };
    struct Case {
        const char* what;
        Make make;
        EDeviceWorkStatus busy;
        // The text to find in the log; nullptr means that the case checks no text and just runs
        // the operation.
        const char* logged;
    };
    // Stands for "no mark to set". The loop compares against it and never sets this status on the
    // device.
    const EDeviceWorkStatus idle = DeviceWorkStatus_OsdEvent;
    // The busy cases mostly use types that would otherwise be accepted, so the refusal comes from
    // the mark. The logged texts are matched letter for letter, odd spellings included.
    const Case cases[] = {
        {"import during an import", import(4), DeviceWorkStatus_FileImportExport,
         "The device is undergoing import file operations"},
        {"import during an upgrade", import(0), DeviceWorkStatus_FirmwareUpgrade, "some chips is upgrading!!!"},
        {"import of an unknown type", import(2), idle, "unknow import type!"},
        {"export during an import", exportFile(10), DeviceWorkStatus_FileImportExport,
         "The Device is undergoing import or export file operation"},
        {"export during an upgrade", exportFile(10), DeviceWorkStatus_FirmwareUpgrade, "some chips is upgrading!!!"},
        {"export of an upgrade file", exportFile(1), idle, "moraine not support for now"},
        {"export of a backup", exportFile(4), idle, "backup file should use protocal 001c03 to export"},
        {"export of an unknown type", exportFile(9), idle, "unrecognized expoer file type 9"},
        {"backup export during an import", exportBackup(0), DeviceWorkStatus_FileImportExport,
         "The device is undergoing import or export operations"},
        {"backup export during an upgrade", exportBackup(0), DeviceWorkStatus_FirmwareUpgrade, nullptr},
        {"backup export of kind 2", exportBackup(2), idle, "unknow backUp type"},
    };
    for (const Case& c : cases) {
        if (c.busy != idle) {
            hub()->setDeviceWorkStatus(c.busy, 1);
        }
        // The log only grows, so cutting it at this length leaves just what the case itself wrote.
        const std::size_t before = logText().size();
        c.make()->updateProcessInfo();
        // Cleared before the check, so the mark cannot reach the next case.
        if (c.busy != idle) {
            hub()->setDeviceWorkStatus(c.busy, 0);
        }
        const std::string logged = logText().substr(before);
        if (c.logged != nullptr) {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << c.what << ": " << logged;
        }
    }
}

TEST(HotStandbyAnswer, TheScreenLevelBlockAndTheTwinsStampedForTheirRequest)
{
    CCenterManager::getInstance();
    CDualMachineHoStandby* role = standby();
    // This test has no fixture, so it resets the shared role itself, here and again after its
    // checks.
    role->init();
    tagSInterface from{};
    from.source = 3;
    // Two answers alive at once with different numbers show that each object keeps its own stamp.
    CUpload01b2 first(0x0011, from);
    CUpload01b2 second(0x0022, from);
    EXPECT_TRUE(role->setWorkMode(DOdeV::DMHS::backup));
    // Setting the role it already has returns false; only a change returns true.
    EXPECT_FALSE(role->setWorkMode(DOdeV::DMHS::backup));

    // The defaults: function closed, screen level with no listed screen, trigger 1, all screens.
    const Bytes expected = {0xAB, 0xAB, 0xAB, 0xAB, 0xB2, 0x01, 34, 0, 0, 0, 0, 1, 1, 1, 16, 0, 0,
                            0,    0,    0,    1,    1,    0,    0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0};
    // Bytes 4-5 hold the id 0x01B2 low byte first, and byte 6 holds 34, the length of the whole
    // answer. Byte 11 is the function switch, 1 for closed, and byte 12 the role, 1 for the backup
    // set above.
    EXPECT_EQ(answerOf(first), expected);
    EXPECT_EQ(first.getCmdID(), 0x0011);
    EXPECT_EQ(second.getCmdID(), 0x0022);
    // The object is a CUpload01b2 but reports the name CDetect01b2, which is why the captured push
    // lists show that name.
    EXPECT_EQ(second.getClassName(), "CDetect01b2");
    EXPECT_EQ(second.getInterface().source, 3);
    role->init();

    CUpload0089 monitoring(0x0033, from);
    EXPECT_EQ(monitoring.getClassName(), "CDetect0089");
    EXPECT_EQ(monitoring.getAnswerId(), 0x0089);
    EXPECT_EQ(monitoring.getCmdID(), 0x0033);
}
