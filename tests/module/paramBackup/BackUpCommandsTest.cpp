// The backup commands 0x002001 to 0x002007: what each hands to the backup manager, what it
// answers, and what it refuses (overlong or unsafe names, a request while one is pending).
#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

CParamBackUpManger* manager()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getParamBackUpManger();
}

Bytes le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes ref(uint8_t kind, uint32_t index)
{
    Bytes b{kind, 0, 0, 0};
    const Bytes i = le32(index);
    b.insert(b.end(), i.begin(), i.end());
    return b;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s, std::size_t size = 0)
{
    Bytes b(s.begin(), s.end());
    if (size > b.size()) {
        b.resize(size, 0);
    }
    return b;
}

std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class BackUpCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The requests stay in the slot until the test runs them.
        manager()->deleteThread();
        while (manager()->isBusy()) {
            manager()->startBackUp();
        }
        COpBackUpFile::setSleepForTesting([](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); });
        SStoreParamItem::setRequestHandOffForTesting(&BackUpCommands::noteSave);
        saves().clear();
        fs::remove_all(manual());
        fs::create_directories(manual());
    }
    void TearDown() override
    {
        while (manager()->isBusy()) {
            manager()->startBackUp();
        }
        COpBackUpFile::setSleepForTesting({});
        SStoreParamItem::setRequestHandOffForTesting(nullptr);
    }
    static fs::path manual() { return manager()->getManualBackupDir(); }
    // The save requests handed to the save thread, as the objects each holds.
    static std::vector<std::set<IBaseStoreParam*>>& saves()
    {
        static std::vector<std::set<IBaseStoreParam*>> all;
        return all;
    }
    static void noteSave(const SStoreParamItem& request) { saves().push_back(request.m_params); }

    // The status of the answer, or nothing when the command answered nothing.
    static std::optional<int> send(uint8_t sub, const Bytes& payload, uint16_t sn = 0x0102, bool utf8 = true)
    {
        char name[32];
        std::snprintf(name, sizeof name, "CHostToArmFrame0020%02x", sub);
        auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>(name);
        EXPECT_NE(handler, nullptr) << name;
        if (handler == nullptr) {
            return std::nullopt;
        }
        hostframe_test::SHostFrame request;
        request.cmd = 0x0020;
        request.sub = sub;
        request.flags = 0x04;
        request.encoding = utf8 ? 1 : 0;
        request.sn = sn;
        request.payload = payload;
        handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
        const auto answers = handler->process();
        if (answers.empty()) {
            return std::nullopt;
        }
        return hostframe_test::le16(hostframe_test::frameBytes(*answers.front()), 20);
    }
};

}  // namespace

TEST_F(BackUpCommands, ManualBackupRequestsAnswerAndNameTheArchive)
{
    // Newer form: a counted name; older form: 32 bytes without a terminator are all taken.
    EXPECT_EQ(send(0x07, le32(4) + text("Show") + text("tail")), 0);
    EXPECT_TRUE(manager()->isBusy());
    // A second request while the first is pending.
    EXPECT_EQ(send(0x07, le32(3) + text("Two")), 13);
    EXPECT_EQ(send(0x02, text("Old")), 13);
    manager()->startBackUp();
    const std::string longName(32, 'L');
    EXPECT_EQ(send(0x02, text(longName) + text("beyond")), 0);
    manager()->startBackUp();
    // The length says more than was sent: the name ends where the frame does.
    EXPECT_EQ(send(0x07, le32(2048) + text("Short")), 0);
    manager()->startBackUp();
    EXPECT_EQ(namesIn(manual()), (std::set<std::string>{"Show_idx0.zip", longName + "_idx1.zip", "Short_idx2.zip"}));

    struct Refusal {
        const char* what;
        uint8_t sub;
        Bytes payload;
        int status;
    };
    const Refusal refusals[] = {
        {"counted name too long", 0x07, le32(2049) + text("x"), 10},
        {"name with a slash", 0x07, le32(9) + text("../escape"), 10},
        {"name that is ..", 0x02, text(".."), 10},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(send(r.sub, r.payload), r.status) << r.what;
        EXPECT_FALSE(manager()->isBusy()) << r.what;
    }
}

// A file name holds at most 255 bytes: a name whose archive (<name>_idx<N>.zip) would be longer is
// refused with status 10 before anything is queued, counted in bytes of UTF-8.
TEST_F(BackUpCommands, ANameWhoseArchiveNameWouldPass255BytesIsRefused)
{
    std::string cjk;
    for (int i = 0; i < 86; ++i) {
        cjk += "\xE5\xA4\x87";  // 3 bytes each: 258
    }
    struct Case {
        const char* what;
        std::string name;
        int status;
    };
    const Case cases[] = {
        {"247 bytes", std::string(247, 'a'), 10},
        {"86 CJK characters", cjk, 10},
        {"2048 bytes", std::string(2048, 'b'), 10},
        {"246 bytes: 255 with _idx0.zip", std::string(246, 'c'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(0x07, le32(static_cast<uint32_t>(c.name.size())) + text(c.name)), c.status);
        EXPECT_EQ(manager()->isBusy(), c.status == 0);
        manager()->startBackUp();
    }
    EXPECT_EQ(namesIn(manual()), std::set<std::string>{std::string(246, 'c') + "_idx0.zip"});

    // A rename keeps the archive's "_idx12.zip" (10 bytes).
    fs::remove_all(manual());
    fs::create_directories(manual());
    std::ofstream(manual() / "x_idx12.zip") << "z";
    for (const std::size_t size : {std::size_t{300}, std::size_t{246}}) {
        EXPECT_EQ(send(0x06, ref(1, 12) + le32(static_cast<uint32_t>(size)) + text(std::string(size, 'r'))), 10)
            << size;
        EXPECT_FALSE(manager()->isBusy());
    }
    EXPECT_EQ(namesIn(manual()), std::set<std::string>{"x_idx12.zip"});
    EXPECT_EQ(send(0x06, ref(1, 12) + le32(245) + text(std::string(245, 'r'))), std::nullopt);
    manager()->startBackUp();
    EXPECT_EQ(namesIn(manual()), std::set<std::string>{std::string(245, 'r') + "_idx12.zip"});
}

TEST_F(BackUpCommands, RenameAndDeleteReachTheArchiveAndAnswerOnlyARefusal)
{
    std::ofstream(manual() / "x_idx12.zip") << "z";
    std::ofstream(manual() / "y_idx3.zip") << "z";
    EXPECT_EQ(send(0x06, ref(1, 12) + le32(3) + text("new")), std::nullopt);
    manager()->startBackUp();
    EXPECT_EQ(send(0x03, ref(1, 3) + text("old", 32)), std::nullopt);
    manager()->startBackUp();
    EXPECT_EQ(namesIn(manual()), (std::set<std::string>{"new_idx12.zip", "old_idx3.zip"}));

    EXPECT_EQ(send(0x06, ref(1, 12) + le32(2049)), 10);
    EXPECT_EQ(send(0x06, ref(1, 12) + le32(5) + text("a/b/c")), 10);
    EXPECT_FALSE(manager()->isBusy());

    CapturedPushes pushes;
    EXPECT_EQ(send(0x05, ref(1, 3), 0x0777), std::nullopt);
    // While that delete is pending every other operation is refused at once, with status 13.
    EXPECT_EQ(send(0x04, ref(1, 12)), 13);
    EXPECT_EQ(send(0x05, ref(1, 12)), 13);
    EXPECT_EQ(send(0x03, ref(1, 12) + text("other", 32)), 13);
    EXPECT_EQ(send(0x06, ref(1, 12) + le32(5) + text("other")), 13);
    manager()->startBackUp();
    EXPECT_EQ(namesIn(manual()), std::set<std::string>{"new_idx12.zip"});
    ASSERT_FALSE(pushes.objects().empty());
    EXPECT_EQ(pushes.objects().front().at(0)->getCmdID(), 0x0777);
}

// A delete whose frame ends before the archive's index would, read as zeros, name index 0.
TEST_F(BackUpCommands, ADeleteWithoutTheWholeReferenceChangesNothingAndAnswersStatus10)
{
    std::ofstream(manual() / "kept_idx0.zip") << "z";
    EXPECT_EQ(send(0x05, Bytes{1}), 10);
    EXPECT_FALSE(manager()->isBusy());
    manager()->startBackUp();
    EXPECT_EQ(namesIn(manual()), std::set<std::string>{"kept_idx0.zip"});
}

TEST_F(BackUpCommands, TheSchedulePushesTheListsOnlyWhenItChanged)
{
    const Bytes schedule = Bytes{1, 0, 0, 0, 3, 22, 15, 0};
    manager()->setBackUpTime(0, 1, {1, 1, 1});
    CapturedPushes pushes;
    EXPECT_EQ(send(0x01, schedule, 0x0033), std::nullopt);
    EXPECT_EQ(manager()->getBackUpFreq(), 3);
    EXPECT_EQ(manager()->getBackUpTime(), (tagSDataBackUpTime{22, 15, 0}));
    EXPECT_NE(manager()->getNextAutoBackUpTime().tm_mday, 0);
    ASSERT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload0084", "CUpload32b1"}}));
    EXPECT_EQ(pushes.objects()[0][1]->getCmdID(), 0x0033);
    // The schedule lives in the backup manager's file: a change is saved with it.
    const std::set<IBaseStoreParam*> managerOnly{manager()};
    const auto onlyTheManager = [&] {
        const auto all = saves();
        return !all.empty() && std::all_of(all.begin(), all.end(), [&](const auto& s) { return s == managerOnly; });
    };
    EXPECT_TRUE(onlyTheManager());
    // The same again: nothing to push.
    EXPECT_EQ(send(0x01, schedule), std::nullopt);
    EXPECT_EQ(pushes.names().size(), 1u);
    // Switched off: stored, the next time left as it was.
    const std::tm before = manager()->getNextAutoBackUpTime();
    const std::size_t savedBefore = saves().size();
    EXPECT_EQ(send(0x01, Bytes{0, 0, 0, 0, 5, 1, 2, 3}), std::nullopt);
    EXPECT_EQ(manager()->getBackUpPower(), 0);
    EXPECT_GT(saves().size(), savedBefore);
    EXPECT_TRUE(onlyTheManager());
    EXPECT_EQ(manager()->getNextAutoBackUpTime().tm_mday, before.tm_mday);
    EXPECT_EQ(manager()->getNextAutoBackUpTime().tm_hour, before.tm_hour);
    EXPECT_EQ(pushes.names().size(), 2u);
}
