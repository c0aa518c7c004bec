// The background-picture commands: show or hide, delete, fit, shown without signal, and the two
// import forms, with what each starts, sends, pushes, saves and answers.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/backgroundImage/CBackgroundImageProcess.h"
#include "module/og/backgroundImage/CDetect06b9.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "support/DeferredImportAnswers.h"
#include "support/FileText.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/module/og/backgroundImage/BackgroundImageKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

using namespace featurecmd;
namespace fs = std::filesystem;

// Encoding byte for text sent as UTF-8. ask() uses it by default; the encoding test passes 0
// instead to send GBK.
constexpr uint8_t kUtf8 = 0x01;

// The parts of an answer frame the tests look at: value comes from bytes 16 to 19 and status from
// bytes 20 and 21, both little-endian.
struct SAnswer {
    uint16_t status = 0;
    uint32_t value = 0;
};

// Drives each command handler directly with a hand-built request, and records the image processes
// it starts instead of running them. ask() returns the answer, if there is one, while the helpers
// below read the recorded pushes, parameter frames and processes. The import reservation, the
// process runner and the storage figures outlive a single test, so SetUp and TearDown both have to
// put them in order.
class BackgroundImageCommands : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        backBoard();
        card = netportCard(3, {{0, 0}});
        screen = screenOf(2, {card});
        giveCanvas(card);
        // The reservation is static and could be left over from an earlier test, in which case the
        // first import here would be answered 13.
        CBackgroundImageProcess::releaseImport();
        // The replacement runner only stores the process, so nothing an apply, delete or import
        // would do later shows up in these tests. It captures this, so TearDown has to take it out
        // again.
        CBackgroundImageProcess::setRunnerForTesting(
            [this](const std::shared_ptr<CBackgroundImageProcess>& process) { started.push_back(process); });
        constexpr uint64_t quota = CMonitoringData::kBackgroundQuota;
        // Leaves exactly 1000 bytes of the quota: a 1000-byte picture is accepted and a 1001-byte
        // one is refused with 12.
        monitoring()->setStorageForTesting(MonitorFile_BackgroundImage, {quota - 1000, quota, 1000});
        // Drops what set-up itself caused to be recorded, so a test sees only the effects of its
        // own commands.
        forget();
    }
    void TearDown() override
    {
        CBackgroundImageProcess::setRunnerForTesting(nullptr);
        // Dropping the last references ends the recorded processes, and an import among them gives
        // its reservation back.
        started.clear();
        CBackgroundImageProcess::releaseImport();
        monitoring()->updateBackgroundStorageSize();
        FeatureCommandTest::TearDown();
    }
    static CMonitoringData* monitoring() { return device()->getDeviceSimulatorHelper()->getMonitoringData(); }
    COutputGroupBackgroundImage& model() { return *screen->getImage(); }

    // Runs the command; its 0x00EF answer, when it sent one.
    std::optional<SAnswer> ask(uint16_t cmd, uint8_t sub, const Bytes& payload, uint8_t encoding = kUtf8)
    {
        char name[40];
        // The handler is looked up by class name: cmd 0x1040 with sub 0x03 gives
        // "CHostToArmFrame104003", 21 characters and so well within the buffer.
        std::snprintf(name, sizeof(name), "CHostToArmFrame%04x%02x", cmd, sub);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        EXPECT_NE(handler, nullptr) << name;
        // The expectation above does not stop the test, so this return avoids a null dereference.
        // It looks like "no answer" to the caller; only the failed expectation tells the two
        // apart.
        if (handler == nullptr) {
            return std::nullopt;
        }
        hostframe_test::SHostFrame request;
        request.cmd = cmd;
        request.sub = sub;
        request.flags = 0x04;
        request.encoding = encoding;
        // A started process carries this number as its command id, which the delete test checks.
        request.sn = kSequence;
        request.payload = payload;
        auto frame = hostframe_test::makeFrame(request.bytes());
        frame->interface.handle = kHandle;
        handler->setFrameWrapper(frame);
        auto frames = handler->process();
        if (frames.empty() && cmd == 0x001c) {
            // An import whose picture is checked on a worker answers when the check ends.
            if (auto later = deferred.next()) {
                frames.push_back(later);
            }
        }
        if (frames.empty()) {
            return std::nullopt;
        }
        // Only the first frame is read, so any further frames a handler returns go unnoticed here.
        const Bytes bytes = hostframe_test::frameBytes(*frames.front());
        SAnswer answer;
        // The top byte is widened to unsigned before the shift, because a value of 0x80 or more
        // would otherwise reach the sign bit of an int.
        answer.value = bytes.at(16) | (bytes.at(17) << 8) | (bytes.at(18) << 16) | (uint32_t(bytes.at(19)) << 24);
        answer.status = static_cast<uint16_t>(bytes.at(20) | (bytes.at(21) << 8));
        return answer;
    }
    // The picture ids each background-picture push reported, push by push.
    std::vector<std::vector<uint8_t>> pushedIds() const
    {
        std::vector<std::vector<uint8_t>> all;
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                std::vector<uint8_t> ids;
                // A change is pushed in both an older and a newer form, so expected lists hold the
                // same ids twice, as in {2, 5}, {2, 5}. Objects of other types, such as
                // CUpload0057, are skipped.
                if (auto* older = dynamic_cast<Obsolete::CUpload003c*>(object.get())) {
                    older->getOutputGroupsImageInfo(ids);
                    all.push_back(ids);
                } else if (auto* newer = dynamic_cast<CUpload06b9*>(object.get())) {
                    newer->getOutputGroupsImageInfo(ids);
                    all.push_back(ids);
                }
            }
        }
        return all;
    }
    // Lists operations in the order they were started since started was last cleared, so a test
    // with several steps clears it in between.
    std::vector<EImageOperate> operations() const
    {
        std::vector<EImageOperate> all;
        for (const auto& process : started) {
            all.push_back(process->getOperate());
        }
        return all;
    }
    // How many background-picture parameter frames went to the cards.
    std::size_t paramFrames() const
    {
        std::size_t n = 0;
        for (const auto& composite : out.composites) {
            for (const auto& w : wrappersOf(composite)) {
                // Byte 16 of a card frame tells its kind: 0x66 is a parameter frame, while picture
                // packets carry 0x65.
                n += lanFrame(*w).at(16) == 0x66 ? 1 : 0;
            }
        }
        return n;
    }
    // A 001c04 request: screen 2, mode, name field, path field.
    static Bytes fixedImport(uint8_t mode, const std::string& name, const std::string& path)
    {
        // The layout leaves 38 bytes for the name (6 to 43) and 128 for the path (44 to 171),
        // zero-filled behind the text. Both texts must fit their fields.
        Bytes p(172, 0);
        p[0] = 2;
        p[5] = mode;
        std::copy(name.begin(), name.end(), p.begin() + 6);
        std::copy(path.begin(), path.end(), p.begin() + 44);
        return p;
    }
    // Builds a 001c10 request: screen 2, mode 1, the name length at byte 12, the name, the path
    // length, then the path. The name is cut or zero-padded to its stated length so that the path
    // length follows where expected. The path is appended as given, so pathLength may claim more
    // bytes than are sent.
    static Bytes lengthImport(uint32_t nameLength, const std::string& name, uint32_t pathLength,
                              const std::string& path)
    {
        Bytes p(16, 0);
        p[0] = 2;
        p[5] = 1;
        for (int i = 0; i < 4; ++i) {
            // Little-endian: 2049 (0x0801) becomes 01 08 00 00.
            p[12 + i] = static_cast<uint8_t>(nameLength >> (8 * i));
        }
        Bytes field(nameLength, 0);
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), nameLength), field.begin());
        p.insert(p.end(), field.begin(), field.end());
        for (int i = 0; i < 4; ++i) {
            p.push_back(static_cast<uint8_t>(pathLength >> (8 * i)));
        }
        p.insert(p.end(), path.begin(), path.end());
        return p;
    }
    // A picture (an 8 x 8 JPEG) padded behind its end to `size` bytes: an import decodes it whole.
    std::string fileOfSize(std::size_t size)
    {
        // The path is the same on each call, so a later call replaces the file that an earlier
        // returned path names.
        const std::string path = screen->getSaveDir() + "/upload.jpg";
        bkgkit::writePicture(path, 8, 8);
        const auto written = static_cast<std::size_t>(fs::file_size(path));
        EXPECT_LE(written, size) << "the picture must fit the size asked for";
        // The min keeps the unsigned subtraction from wrapping to a huge length when the picture
        // is already larger than size.
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(size - std::min(size, written), 'x');
        return path;
    }

    COutputBoardSimulator* card = nullptr;
    DeferredImportAnswers deferred;
    std::shared_ptr<COutputGroup> screen;
    // Holding these pointers keeps the processes alive, and with them an import's reservation,
    // until the vector is cleared.
    std::vector<std::shared_ptr<CBackgroundImageProcess>> started;
};

TEST_F(BackgroundImageCommands, ShowingAnotherPicturePushesBothAndStartsAnApply)
{
    // The arguments are the current id, the no-signal flag, the show flag and the list, whose
    // entries begin with id and fit mode.
    model().setImageInfos(2, 0, 1, {{2, 0, "a", ""}, {5, 0, "b", ""}});
    // Byte 1 is the picture id and byte 5 the show flag. Success sends no answer, hence the
    // EXPECT_FALSE.
    EXPECT_FALSE(ask(0x1040, 0x03, {2, 5, 0, 0, 0, 1}));
    EXPECT_EQ(model().getCurrentImageId(), 5);
    EXPECT_EQ(pushedIds(), (std::vector<std::vector<uint8_t>>{{2, 5}, {2, 5}}));
    EXPECT_EQ(operations(), (std::vector<EImageOperate>{ImageOperate_Apply}));
    EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{{&model()}}));

    // The picture already shown: nothing at all.
    forget();
    started.clear();
    EXPECT_FALSE(ask(0x1040, 0x03, {2, 5, 0, 0, 0, 2}));
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(started.empty());

    // A picture the list does not hold still becomes the current one.
    EXPECT_FALSE(ask(0x1040, 0x03, {2, 7, 0, 0, 0, 1}));
    EXPECT_EQ(model().getCurrentImageId(), 7);
    EXPECT_EQ(operations(), (std::vector<EImageOperate>{ImageOperate_Apply}));
}

TEST_F(BackgroundImageCommands, HidingSendsTheParametersEvenWhenNothingChanged)
{
    model().setImageInfos(4, 0, 1, {{4, 0, "a", ""}});
    EXPECT_FALSE(ask(0x1040, 0x03, {2, 4, 0, 0, 0, 0}));
    EXPECT_EQ(model().getImageIsShow(), 0);
    EXPECT_EQ(model().getCurrentImageId(), 4);
    EXPECT_EQ(pushedIds(), (std::vector<std::vector<uint8_t>>{{4}, {4}}));
    EXPECT_GT(paramFrames(), 0u);
    EXPECT_TRUE(started.empty());

    forget();
    const auto again = ask(0x1040, 0x03, {2, 4, 0, 0, 0, 0});
    ASSERT_TRUE(again);
    // The repeated hide is answered with 10 and pushes nothing, although the parameters went to
    // the cards again.
    EXPECT_EQ(again->status, 10);
    EXPECT_GT(paramFrames(), 0u);
    EXPECT_TRUE(pushes.names().empty());

    // A request of the screen id alone reads as hiding picture 0.
    EXPECT_FALSE(ask(0x1040, 0x03, {2}));
    EXPECT_EQ(model().getCurrentImageId(), 0);
}

TEST_F(BackgroundImageCommands, UnknownScreensAreRefused)
{
    struct Case {
        uint8_t sub;
        bool answered;
    };
    for (const Case c : {Case{0x03, true}, Case{0x06, true}, Case{0x09, true}, Case{0x0b, false}}) {
        SCOPED_TRACE(c.sub);
        // No screen 9 exists. Bytes 4 and 5 are both set because 0x0b reads its flag from byte 4,
        // while show and fit use byte 5.
        const auto answer = ask(0x1040, c.sub, {9, 1, 0, 0, 1, 1});
        EXPECT_EQ(answer.has_value(), c.answered);
        if (answer) {
            EXPECT_EQ(answer->status, 10);
        }
    }
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(BackgroundImageCommands, DeleteStartsTheOperationForTheId)
{
    // The test sets up no picture list, yet the delete is started for id 6 all the same.
    EXPECT_FALSE(ask(0x1040, 0x06, {2, 6}));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->getOperate(), ImageOperate_Delete);
    EXPECT_EQ(started[0]->getImageId(), 6);
    EXPECT_EQ(started[0]->getCmdId(), kSequence);
}

TEST_F(BackgroundImageCommands, ANewFitIsPushedAndSavedOrReapplied)
{
    model().setImageInfos(1, 0, 0, {{1, 0, "a", ""}, {3, 0, "b", ""}});
    // Unknown id or the same fit: nothing.
    EXPECT_FALSE(ask(0x1040, 0x09, {2, 8, 0, 0, 0, 1}));
    // Picture 3 already has mode 0, so this request changes nothing.
    EXPECT_FALSE(ask(0x1040, 0x09, {2, 3, 0, 0, 0, 0}));
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());

    // A hidden picture: pushed and saved, nothing sent.
    EXPECT_FALSE(ask(0x1040, 0x09, {2, 3, 0, 0, 0, 2}));
    EXPECT_EQ(pushedIds(), (std::vector<std::vector<uint8_t>>{{3}, {3}}));
    EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{{&model()}}));
    EXPECT_TRUE(started.empty());

    // The shown picture: sent again by an apply, which saves.
    model().setBackgroundImageFlagById(1, 1);
    forget();
    EXPECT_FALSE(ask(0x1040, 0x09, {2, 1, 0, 0, 0, 1}));
    EXPECT_EQ(operations(), (std::vector<EImageOperate>{ImageOperate_Apply}));
    // The apply is only recorded here, not run, so its save does not appear; the command must not
    // save by itself.
    EXPECT_TRUE(saves.all().empty());
}

TEST_F(BackgroundImageCommands, NoSignalDisplaySendsPushesAndSavesAlways)
{
    model().setImageInfos(0, 0, 0, {{0, 0, "a", ""}, {6, 0, "b", ""}});
    // In the second round the flag is already 1, and the command must still send, push and save.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        forget();
        EXPECT_FALSE(ask(0x1040, 0x0b, {2, 0, 0, 0, 1}));
        EXPECT_EQ(model().getNoSignalDisplay(), 1);
        EXPECT_EQ(sends(), (Kinds{{72}}));
        EXPECT_EQ(pushes.names(), (Names{{"CUpload003c", "CUpload06b9", "CUpload0057"}}));
        EXPECT_EQ(pushedIds(), (std::vector<std::vector<uint8_t>>{{0, 6}, {0, 6}}));
        EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{{&model()}}));
    }
}

TEST_F(BackgroundImageCommands, FixedImportChecksRoomAndIdsAndAnswersTheNewId)
{
    model().setImageInfos(0, 0, 0, {{0, 0, "a", ""}});
    const std::string exact = fileOfSize(1000);
    auto answer = ask(0x001c, 0x04, fixedImport(2, "Bild", exact));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0);
    // Id 0 is taken by the listed picture, so the import gets 1.
    EXPECT_EQ(answer->value, 1u);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->getOperate(), ImageOperate_Import);
    EXPECT_EQ(started[0]->getImageId(), 1);
    EXPECT_EQ(started[0]->getImageMode(), 2);
    EXPECT_EQ(started[0]->getImageName(), "Bild");
    EXPECT_EQ(started[0]->getSourcePath(), exact);

    // While it is queued a second import is refused at once, not handed the same id.
    answer = ask(0x001c, 0x04, fixedImport(0, "zwei", exact));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 13);
    EXPECT_EQ(started.size(), 1u);
    started.clear();  // the import ends and gives its reservation back

    answer = ask(0x001c, 0x04, fixedImport(0, "big", fileOfSize(1001)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 12);

    std::vector<tagSOGImageInfo> nine;
    for (uint8_t id = 0; id < 9; ++id) {
        nine.push_back({id, 0, "p", ""});
    }
    model().setImageInfos(0, 0, 0, nine);
    answer = ask(0x001c, 0x04, fixedImport(0, "ten", exact));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 12);
    // A refused import must not keep the reservation, or later imports would be answered 13.
    EXPECT_FALSE(CBackgroundImageProcess::importReserved());
    EXPECT_TRUE(started.empty());
}

TEST_F(BackgroundImageCommands, ImportNamesAreTakenInTheRequestsEncoding)
{
    struct Case {
        uint8_t encoding;
        std::string sent;
        std::string name;
    };
    // The literals are split before "e" because it is a hex digit and would otherwise be read as
    // part of the \x9F escape. In the GBK case two characters of two bytes each become two of
    // three bytes in UTF-8.
    const Case cases[] = {
        {kUtf8,
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {0, "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD"},  // GBK
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        started.clear();
        ask(0x001c, 0x04, fixedImport(0, c.sent, "/nowhere.jpg"), c.encoding);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0]->getImageName(), c.name);
        // The second request needs the first import's reservation back, otherwise it would be
        // refused with 13.
        started.clear();
        // Lengths count bytes, not characters: the UTF-8 name is 7 bytes long for 5 characters,
        // and the path is 12.
        ask(0x001c, 0x10, lengthImport(static_cast<uint32_t>(c.sent.size()), c.sent, 12, "/nowhere.jpg"), c.encoding);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0]->getImageName(), c.name);
        EXPECT_EQ(started[0]->getSourcePath(), "/nowhere.jpg");
    }
}

TEST_F(BackgroundImageCommands, LengthPrefixedImportBoundsItsNameAndPath)
{
    struct Case {
        uint32_t nameLength;
        uint32_t pathLength;
        uint16_t status;
    };
    // Both limits are inclusive: 2048 passes and 2049 is answered 10. The stated path length is
    // what counts, since only 12 path bytes are sent even when 2048 are claimed.
    for (const Case c : {Case{2048, 12, 0}, Case{2049, 12, 10}, Case{4, 2048, 0}, Case{4, 2049, 10}}) {
        SCOPED_TRACE(testing::Message() << c.nameLength << " " << c.pathLength);
        started.clear();
        const auto answer = ask(0x001c, 0x10, lengthImport(c.nameLength, "n", c.pathLength, "/nowhere.jpg"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // A refused request must not start an import, while an accepted one starts exactly one.
        EXPECT_EQ(started.size(), c.status == 0 ? 1u : 0u);
    }
}

}  // namespace
