// The screen commands of command group 0x10: creating (both forms), deleting, renaming (both
// forms), moving, and setting the layout mode and the maximum frame rate of a screen of the
// device's own screen manager; what each answers, changes, pushes and asks of the FPGAs and of the
// subsystems still to come.
#include "module/og/color/COutputGroupColor.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outPort/CDetect0034.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/CHostToArmFrame100c01.h"
#include "module/og/outputGroup/CHostToArmFrame100c02.h"
#include "module/og/outputGroup/CHostToArmFrame100c03.h"
#include "module/og/outputGroup/CHostToArmFrame100c04.h"
#include "module/og/outputGroup/CHostToArmFrame100c05.h"
#include "module/og/outputGroup/CHostToArmFrame100c06.h"
#include "module/og/outputGroup/CHostToArmFrame100c07.h"
#include "module/og/outputGroup/CHostToArmFrame100c08.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/CUploadOutputGrpoupManager.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/preview/AtpCapture.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;

// Set by default in run(), so a command that is expected to stay silent is silent although an
// answer was asked for.
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint8_t kUtf8 = 1;
constexpr uint8_t kGbk = 0;
// The same character in both encodings. Names are compared with the UTF-8 form whichever encoding
// the request used, so the GBK bytes must have been converted before storing.
const Bytes kEastUtf8{0xE4, 0xB8, 0x9C};  // U+4E1C
const Bytes kEastGbk{0xB6, 0xAB};
const std::string kEast(kEastUtf8.begin(), kEastUtf8.end());
// FF cannot start a GBK character, so this name cannot be converted and has to be refused.
const Bytes kNotGbk{0xFF, 0xFE};

// Writes the lowest byte first and enlarges the buffer with zeros when the field lies beyond its
// end, so a payload may start out as just its screen id.
void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    if (bytes.size() < at + width) {
        bytes.resize(at + width, 0);
    }
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Copies by the string's length and not up to a zero byte, so names with a zero inside reach the
// handler whole.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A handler whose standard answers sent at once are kept instead of going out.
template <class Handler>
class Probe : public Handler {
public:
    explicit Probe(std::string name) : Handler(std::move(name)) {}
    // Takes the place of the sending step, so nothing leaves the test. Answers given this way land
    // in `sent`; those a handler returns from process() are collected separately by runAs().
    void response(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        if (frame) {
            sent.push_back(frameBytes(*frame));
        }
    }
    std::vector<Bytes> sent;
};

// What one command did: the frames it returned and the answers it sent at once.
struct SRun {
    std::vector<Bytes> returned;
    std::vector<Bytes> sent;
    // Every standard answer, whichever way it went.
    std::vector<Bytes> answers() const
    {
        // Returned answers come before sent ones, whatever their order in time. Use this where the
        // way an answer took does not matter.
        std::vector<Bytes> all = returned;
        all.insert(all.end(), sent.begin(), sent.end());
        return all;
    }
};

template <class Handler>
SRun runAs(uint8_t sub, const Bytes& payload, uint8_t encoding, uint8_t flags)
{
    SHostFrame request;
    request.cmd = 0x100c;
    request.sub = sub;
    request.flags = flags;
    request.encoding = encoding;
    // The serial number comes back in the answers, where decode() checks it, and as the command id
    // of the push that a create sets off.
    request.sn = 0x1234;
    request.payload = payload;
    Probe<Handler> handler("handler");
    handler.setFrameWrapper(makeFrame(request.bytes()));
    SRun run;
    for (const auto& frame : handler.process()) {
        run.returned.push_back(frameBytes(*frame));
    }
    // The handler fills `sent` while process() runs, so it can only be copied after the loop.
    run.sent = handler.sent;
    return run;
}

// Command 0x100c with sub-command `sub`, asking for an answer.
SRun run(uint8_t sub, const Bytes& payload, uint8_t encoding = kUtf8, uint8_t flags = kAnswerWanted)
{
    // Each sub-command has a handler class of its own, so the template argument must be chosen
    // here. Any number not listed goes to the handler of 0x08.
    switch (sub) {
        case 0x01: return runAs<Obsolete::CHostToArmFrame100c01>(sub, payload, encoding, flags);
        case 0x02: return runAs<CHostToArmFrame100c02>(sub, payload, encoding, flags);
        case 0x03: return runAs<CHostToArmFrame100c03>(sub, payload, encoding, flags);
        case 0x04: return runAs<CHostToArmFrame100c04>(sub, payload, encoding, flags);
        case 0x05: return runAs<CHostToArmFrame100c05>(sub, payload, encoding, flags);
        case 0x06: return runAs<CHostToArmFrame100c06>(sub, payload, encoding, flags);
        case 0x07: return runAs<CHostToArmFrame100c07>(sub, payload, encoding, flags);
        default: return runAs<CHostToArmFrame100c08>(sub, payload, encoding, flags);
    }
}

// The standard answer's status and value.
struct SAnswer {
    uint16_t status;
    uint32_t value;
    bool operator==(const SAnswer&) const = default;
};
// Checks the command word at 0 and the echoed serial number at 8, then takes the value from 16 and
// the status from 20. No answers decode to an empty list, which is how silence is compared.
std::vector<SAnswer> decode(const std::vector<Bytes>& answers)
{
    std::vector<SAnswer> decoded;
    for (const Bytes& a : answers) {
        EXPECT_EQ(le16(a, 0), 0x00EF);
        EXPECT_EQ(le16(a, 8), 0x1234);
        decoded.push_back({le16(a, 20), le32(a, 16)});
    }
    return decoded;
}

// The defaults describe a create that is accepted: 60 Hz as 6000 and a canvas of 1920 x 1080. A
// test changes only the fields it is about.
struct SCreate {
    uint8_t type = 0;
    uint8_t layoutMode = 0;
    uint16_t maxFrameRate = 6000;
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint8_t lineCnt = 0;
    uint8_t columnCnt = 0;
};

// Payload of 0x100c/0x08; `nameLength` is the declared length (the name bytes follow as given).
Bytes create08(const SCreate& c, const Bytes& name, uint32_t nameLength)
{
    // The fixed part is 32 bytes with the declared name length at 28. The name follows unpadded,
    // so the declared length and the real one can be made to disagree.
    Bytes p(32, 0);
    p[0] = c.type;
    p[2] = c.layoutMode;
    put(p, 6, c.maxFrameRate, 2);
    put(p, 8, c.width, 4);
    put(p, 12, c.height, 4);
    p[18] = c.lineCnt;
    p[19] = c.columnCnt;
    put(p, 28, nameLength, 4);
    return join(p, name);
}

// Payload of 0x100c/0x01 (the name field holds at most 64 bytes).
Bytes create01(const SCreate& c, const Bytes& name)
{
    Bytes p(84, 0);
    p[0] = c.type;
    p[2] = c.layoutMode;
    // The name field runs from byte 4 to 67. The limit of 64 keeps a longer name from running into
    // the frame rate at 70.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 64), p.begin() + 4);
    put(p, 70, c.maxFrameRate, 2);
    put(p, 72, c.width, 4);
    put(p, 76, c.height, 4);
    p[82] = c.lineCnt;
    p[83] = c.columnCnt;
    return p;
}

// The kinds of a traced step "name {a,b,...}".
std::set<int> kindsOf(const std::string& step)
{
    std::set<int> kinds;
    const std::size_t open = step.find('{');
    // A step without a brace starts at its end, so the loop does not run and the set is empty.
    std::size_t at = open == std::string::npos ? step.size() : open + 1;
    while (at < step.size() && step[at] != '}') {
        std::size_t used = 0;
        kinds.insert(std::stoi(step.substr(at), &used));
        // Steps over the number and the one character after it. In "{4,28}" the 4 uses one
        // character, so the next read starts at 28; the last step passes the closing brace and
        // reaches the end of the string.
        at += used + 1;
    }
    return kinds;
}

bool contains(const std::vector<std::string>& all, const std::string& wanted)
{
    return std::find(all.begin(), all.end(), wanted) != all.end();
}

// Each command is observed in several places: its answers through SRun, the pushes, the steps
// traced by the frame engine, the frames queued for the cards, and what the preview card is told.
// Tests that expect nothing to happen check these for being empty.
class ScreenCommands : public outputkit::OutputCardFrameTest {
protected:
    void SetUp() override
    {
        OutputCardFrameTest::SetUp();
        ogManager()->ClearOutputGroupVector();
        engine()->setStepTraceForTesting(&steps);
    }
    void TearDown() override
    {
        // The engine belongs to the device and outlives this fixture, so it must let go of `steps`
        // before the vector is destroyed.
        engine()->setStepTraceForTesting(nullptr);
        OutputCardFrameTest::TearDown();
    }
    static CArmToFpgaFrame* engine() { return device()->getDeviceSimulatorHelper()->getArmToFpgaFrame(); }
    static std::shared_ptr<COutputGroup> screen(uint8_t id, const std::string& name = "")
    {
        auto made = ogManager()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
        made->getBasePara()->SetOGName(name);
        return made;
    }
    // Ids in the manager's own list order, which is what the move command changes. It is not
    // sorted.
    static std::vector<int> order()
    {
        std::vector<int> ids;
        for (const auto& s : ogManager()->getVectorOutputGroup()) {
            ids.push_back(s->getOutputGroupIdx().getValue());
        }
        return ids;
    }
    static std::shared_ptr<COutputGroup> live(uint8_t id) { return ogManager()->getOutputGroup(SScreenGroupId(id)); }
    // A preview card without outputs, so that what its program is told shows in `atp`.
    void previewCard()
    {
        ASSERT_NE(putInService<CPreviewBoardRK3588Simulator>(224, static_cast<ESubBoardID>(0xC1), BoardSet_Preview),
                  nullptr);
        // Putting the card in service may already send commands. They are taken out here, so later
        // checks see only what the tested command caused.
        atp.take();
    }
    bool echoNamesSent()
    {
        // Command 4 carries the screen names. The renaming cases read the capture once per case
        // without clearing it, so a read also takes out what it returns.
        const std::vector<int> commands = atp.commands();
        return std::find(commands.begin(), commands.end(), 4) != commands.end();
    }

    CapturedPushes pushes;
    std::vector<std::string> steps;
    previewkit::AtpCapture atp;
};

// ---- Creating

TEST_F(ScreenCommands, CreateDecodesItsPayloadIntoTheNewScreenAndAnswersItsId)
{
    previewCard();
    struct Case {
        const char* what;
        uint8_t encoding;
        Bytes name;
        int declaredLength;  // -1: the name's own length
        uint16_t maxFrameRate;
        std::string storedName;
        uint16_t storedRate;
    };
    // The rates test both edges of the range: 2398 and 24000 are kept, while 2397 and 24001 leave
    // the new screen at 6000. The name with a zero inside is built with its length, as otherwise
    // the string would already end at the zero.
    const Case cases[] = {
        {"UTF-8 name", kUtf8, join(text("Wall "), kEastUtf8), -1, 12000, "Wall " + kEast, 12000},
        {"GBK name", kGbk, kEastGbk, -1, 2398, kEast, 2398},
        {"zero byte ends the name", kUtf8, text(std::string("ab\0cd", 5)), -1, 24000, "ab", 24000},
        {"length beyond the frame", kUtf8, text("xyz"), 100, 6000, "xyz", 6000},
        {"cut UTF-8 character dropped", kUtf8, join(text("A"), {0xE4, 0xB8}), -1, 2397, "A", 6000},
        {"empty name", kUtf8, {}, -1, 24001, "", 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ogManager()->ClearOutputGroupVector();
        // Takes id 0, so the created screen must get 1. An answer of 0 for the status then cannot
        // be mistaken for the id.
        screen(0, "first");
        pushes.clear();
        steps.clear();

        SCreate request;
        // Any non-zero layout mode is stored as 1, which is why 2 is sent here and 1 expected
        // below.
        request.layoutMode = 2;
        request.maxFrameRate = c.maxFrameRate;
        request.width = 7680;
        request.height = 1080;
        request.lineCnt = 2;
        request.columnCnt = 5;
        // A declared length of 100 for the three bytes "xyz" checks that reading stops at the end
        // of the frame instead of running on or refusing the name.
        const uint32_t length = c.declaredLength < 0 ? static_cast<uint32_t>(c.name.size()) : c.declaredLength;
        const SRun result = run(0x08, create08(request, c.name, length), c.encoding);

        // The smallest free id; the answer goes out at once, none is returned.
        EXPECT_TRUE(result.returned.empty());
        EXPECT_EQ(decode(result.sent), (std::vector<SAnswer>{{0, 1}}));
        const auto made = live(1);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getBasePara()->GetOGName(), c.storedName);
        EXPECT_EQ(made->getBasePara()->GetLayoutMode(), 1);
        EXPECT_EQ(made->getLayerCanvas(), (std::pair<uint32_t, uint32_t>{7680, 1080}));
        const tagSOGOutputPortJoint joint = made->getOutputPort()->GetOGOutputPortJoint();
        EXPECT_EQ(joint.lineCnt, 2u);
        EXPECT_EQ(joint.columnCnt, 5u);
        EXPECT_EQ(made->getColor()->GetOGMaxFrameRate(), c.storedRate);

        // The whole new screen is pushed, and the preview echo layout (64) is sent for it.
        ASSERT_EQ(pushes.names(), (Names{{"CUploadOutputGrpoupManager"}}));
        // The push is held through its base class. The cast gives access to the screens inside,
        // which must be the very object in the manager's list and not a copy.
        const auto* composite = dynamic_cast<CUploadOutputGrpoupManager*>(pushes.objects()[0][0].get());
        ASSERT_NE(composite, nullptr);
        EXPECT_EQ(composite->m_outputGroups, (std::vector<std::shared_ptr<COutputGroup>>{made}));
        EXPECT_EQ(composite->getCmdID(), 0x1234);
        EXPECT_EQ(pushes.methods(), (std::vector<EUploadMethod>{UploadMethod_Active}));
        EXPECT_TRUE(contains(steps, "sendEchoLayout"));
        // The preview boards get the names only when the name changed.
        EXPECT_EQ(echoNamesSent(), !c.storedName.empty());
    }
}

TEST_F(ScreenCommands, CreateRefusesATooLongNameAndAFullListAndMakesNothing)
{
    // 2048 bytes are taken whole.
    const std::string longest(2048, 'n');
    // The list is empty at the start of the test, so the created screen gets id 0 and the answer
    // is status 0 with value 0.
    EXPECT_EQ(decode(run(0x08, create08({}, text(longest), 2048)).sent), (std::vector<SAnswer>{{0, 0}}));
    EXPECT_EQ(live(0)->getBasePara()->GetOGName(), longest);

    // 2049: status 10 with value 0, returned to the parser.
    pushes.clear();
    // One byte over the limit is refused rather than shortened. The way of the answer differs too:
    // a refusal comes back from process(), while a success is sent at once.
    const SRun tooLong = run(0x08, create08({}, text(longest + "n"), 2049));
    EXPECT_TRUE(tooLong.sent.empty());
    EXPECT_EQ(decode(tooLong.returned), (std::vector<SAnswer>{{10, 0}}));
    EXPECT_EQ(order(), (std::vector<int>{0}));
    EXPECT_TRUE(pushes.names().empty());

    // A full list: status 12 with 0xFFFF from both forms.
    for (int id = 1; id < ogManager()->getMaxOutputGroupCnt(); ++id) {
        screen(static_cast<uint8_t>(id));
    }
    const std::vector<int> full = order();
    for (const uint8_t sub : {0x08, 0x01}) {
        SCOPED_TRACE(static_cast<int>(sub));
        pushes.clear();
        steps.clear();
        const Bytes payload = sub == 0x08 ? create08({}, text("x"), 1) : create01({}, text("x"));
        // The value 0xFFFF stands where the new id would be, so it cannot be taken for one of the
        // ids in use.
        EXPECT_EQ(decode(run(sub, payload).answers()), (std::vector<SAnswer>{{12, 0xFFFF}}));
        EXPECT_EQ(order(), full);
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(steps.empty());
    }
}

// A screen's canvas is drawn as one bitmap at most: 64 MiB of four-byte pixels (16,777,216) with
// sides of at most 16384. A create naming a larger canvas is refused (12, 0xFFFF) and makes nothing.
TEST_F(ScreenCommands, CreateRefusesACanvasNoBitmapMayHaveAndMakesNothing)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        bool made;
    };
    // Both limits are tried on their own. 4096 x 4096 and 16384 x 1024 are exactly 16,777,216
    // pixels and pass; 4097 x 4096 is 4096 pixels over. 16385 x 1 has few pixels but too long a
    // side.
    const Case cases[] = {
        {65535, 65535, false}, {4097, 4096, false}, {16385, 1, false},    {1, 16385, false},
        {4096, 4096, true},    {16384, 1024, true}, {16384, 1025, false},
    };
    for (const uint8_t sub : {0x08, 0x01}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(sub) + ": " + std::to_string(c.width) + " x " + std::to_string(c.height));
            // Emptied for each case, so that an accepted create gets id 0 and a refused one leaves
            // an empty list.
            ogManager()->ClearOutputGroupVector();
            pushes.clear();
            SCreate request;
            request.width = c.width;
            request.height = c.height;
            const Bytes payload = sub == 0x08 ? create08(request, text("x"), 1) : create01(request, text("x"));
            const SRun result = run(sub, payload);
            if (c.made) {
                EXPECT_EQ(decode(result.answers()), (std::vector<SAnswer>{{0, 0}}));
                ASSERT_NE(live(0), nullptr);
                EXPECT_EQ(live(0)->getLayerCanvas(), (std::pair<uint32_t, uint32_t>{c.width, c.height}));
            } else {
                EXPECT_EQ(decode(result.answers()), (std::vector<SAnswer>{{12, 0xFFFF}}));
                EXPECT_TRUE(order().empty());
                EXPECT_TRUE(pushes.names().empty());
            }
        }
    }
}

// The older form has no name length, so a name that fills all 64 bytes has no zero to end it. It
// must stop at the field's end and not take in the bytes that follow.
TEST_F(ScreenCommands, OlderCreateReadsItsFixedLayoutAndKeepsAFullNameField)
{
    const std::string full(64, 'f');
    SCreate request;
    request.type = 2;
    request.layoutMode = 1;
    request.maxFrameRate = 5000;
    request.width = 3840;
    request.height = 2160;
    request.lineCnt = 3;
    request.columnCnt = 4;
    // The name is plain ASCII, which reads the same in GBK, so the result depends only on the
    // field's layout.
    EXPECT_EQ(decode(run(0x01, create01(request, text(full)), kGbk).sent), (std::vector<SAnswer>{{0, 0}}));
    const auto made = live(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getBasePara()->GetOGName(), full);
    EXPECT_EQ(made->GetOGScreenType(), 2);
    EXPECT_EQ(made->getBasePara()->GetLayoutMode(), 1);
    EXPECT_EQ(made->getColor()->GetOGMaxFrameRate(), 5000);
    EXPECT_EQ(made->getLayerCanvas(), (std::pair<uint32_t, uint32_t>{3840, 2160}));
    EXPECT_EQ(made->getOutputPort()->GetOGOutputPortJoint().lineCnt, 3u);
    EXPECT_EQ(made->getOutputPort()->GetOGOutputPortJoint().columnCnt, 4u);
    EXPECT_EQ(pushes.names(), (Names{{"CUploadOutputGrpoupManager"}}));

    // A GBK name in the older form.
    run(0x01, create01({}, kEastGbk), kGbk);
    // The first screen is still there, so this one gets id 1.
    EXPECT_EQ(live(1)->getBasePara()->GetOGName(), kEast);
}

// ---- Deleting

TEST_F(ScreenCommands, DeleteClearsTheCardsResetsSendsDeletesPicturesRemovesAndPushes)
{
    previewCard();
    ASSERT_NE(backBoard(), nullptr);
    auto* card = videoCard(4102, {{0, 0}, {1, 1}});
    ASSERT_NE(card, nullptr);
    const auto doomed = listedScreenOf(3, {card});
    ASSERT_NE(doomed, nullptr);
    doomed->getBasePara()->SetOGName("doomed");
    ASSERT_TRUE(doomed->getOsdPic()->createOsdPicParamm(SOsdId(1), {}));
    ASSERT_TRUE(doomed->getOsdPic()->createOsdPicParamm(SOsdId(4), {}));
    // A real file in the picture's directory, so the check at the end shows that the files are
    // removed and not only the entry in the list.
    std::ofstream(doomed->getOsdPic()->getStoreOsdSrcImgDir(SOsdId(1)) + "/picture.png") << "picture";
    screen(5, "kept");

    // What the four clearing calls send for the card, made by hand first.
    const std::list<SBoard> boards{card->getBoardKey()};
    // Runs the four calls directly to record their frames as a reference. The queue is emptied
    // afterwards, so the command's own frames start at index 0 and can be compared one by one.
    CArmToFpgaFrame::deleteOutputVideoArea(boards);
    CArmToFpgaFrame::deleteOutputPortArea_ex(boards);
    CArmToFpgaFrame::deleteScalerParam(boards);
    CArmToFpgaFrame::clearSubBoardBindGroup(boards);
    const auto clearing = out.queued;
    ASSERT_FALSE(clearing.empty());
    out.queued.clear();

    const SRun result = run(0x02, {3});

    // A delete gives no answer, not even when the request asks for one.
    EXPECT_TRUE(result.answers().empty());
    EXPECT_EQ(order(), (std::vector<int>{5}));
    // The test still holds the removed screen, so it can see that its settings were reset and not
    // just that it left the list.
    EXPECT_EQ(doomed->getBasePara()->GetOGName(), "");
    // More frames may follow the clearing ones, as the defaults are sent as well. Only the leading
    // part is compared, which also fixes that clearing comes first.
    ASSERT_GE(out.queued.size(), clearing.size());
    // Frame by frame the same card and command (some bodies carry a running count).
    const auto kind = [](const SFrameWrapper& frame) {
        const Bytes bytes = lanFrame(frame);
        // The first 18 bytes are enough to tell card and command; a shorter frame is compared
        // whole.
        return Bytes(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 18));
    };
    for (std::size_t i = 0; i < clearing.size(); ++i) {
        EXPECT_EQ(kind(*out.queued[i]), kind(*clearing[i])) << i;
    }
    // The defaults go to the cards with the deletion kinds and without the preview ones; a screen
    // of video ports takes the video-output area (14), not the net-port one (15).
    const auto sent = std::find_if(steps.begin(), steps.end(),
                                   [](const std::string& s) { return s.rfind("sendDisplayRelateFrames_ex", 0) == 0; });
    ASSERT_NE(sent, steps.end());
    const std::set<int> kinds = kindsOf(*sent);
    for (const int kind : {4, 28, 29, 34, 14}) {
        EXPECT_EQ(kinds.count(kind), 1u) << *sent << " lacks " << kind;
    }
    for (const int kind : {15, 59, 60, 62, 63, 64, 65, 66, 67}) {
        EXPECT_EQ(kinds.count(kind), 0u) << *sent << " holds " << kind;
    }
    // The preview card's program gets the echo mosaic without the screen, then the names.
    EXPECT_EQ(atp.commands(), (std::vector<int>{2, 4}));
    // Each picture display goes with its files, its counter and the monitoring state; then the
    // background pictures' counter and storage state.
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0033", "CDetect0089"},
                                     {"CUpload0033", "CDetect0089"},
                                     {"CUpload0033"},
                                     {"CDetect0089"},
                                     {"CUpload004a", "CUpload0033"}}));
    EXPECT_FALSE(std::filesystem::exists(doomed->getSaveDir() + "/osd/pic/id1"));
}

TEST_F(ScreenCommands, CommandsForAnIdWithoutALiveScreenDoNothing)
{
    screen(1, "one");
    const Bytes one{1};
    // Covers every command except the creates. The move is tried with the missing screen as the
    // one to move and as the target, and with a screen moved onto itself. The rate 0x70, 0x17 is
    // 0x1770 = 6000, a valid one, so only the id can stop it.
    for (const auto& [sub, payload] : std::vector<std::pair<uint8_t, Bytes>>{
             {0x02, {9}},
             {0x03, join({9}, text("name"))},
             {0x07, join(Bytes{9, 0, 0, 0, 4, 0, 0, 0}, text("name"))},
             {0x04, {9, 1}},
             {0x04, {1, 9}},
             {0x04, {1, 1}},
             {0x05, {9, 1}},
             {0x06, {9, 0x70, 0x17}},
         }) {
        SCOPED_TRACE(static_cast<int>(sub));
        const SRun result = run(sub, payload);
        EXPECT_TRUE(result.answers().empty());
        // Nothing is cleared between the cases, so a push or frame from any of them would also
        // fail the ones after it.
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(steps.empty());
        EXPECT_TRUE(out.queued.empty());
    }
    EXPECT_EQ(order(), (std::vector<int>{1}));
    EXPECT_EQ(live(1)->getBasePara()->GetOGName(), "one");
}

// ---- Renaming

TEST_F(ScreenCommands, RenameTakesBothFormsAndBothEncodingsAndRefusesWhatItCannotStore)
{
    previewCard();
    const auto named = screen(2, "old");
    // Payload of 0x03: the id and a field of 64 bytes, padded with zeros. A full name leaves no
    // zero at its end.
    const auto field64 = [](const Bytes& name) {
        Bytes p{2};
        p.resize(65, 0);
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 64), p.begin() + 1);
        return p;
    };
    // Payload of 0x07: the id at 0, the name length at 4 and the name from 8. The length is passed
    // separately so that it can be chosen freely.
    const auto prefixed = [](const Bytes& name, uint32_t length) {
        Bytes p{2, 0, 0, 0};
        put(p, 4, length, 4);
        return join(p, name);
    };
    struct Case {
        const char* what;
        uint8_t sub;
        Bytes payload;
        uint8_t encoding;
        std::string name;              // stored afterwards
        std::vector<SAnswer> answers;  // returned
        bool pushed;
    };
    const std::string full(64, 'q');
    const std::string longest(2048, 'l');
    // The cases build on each other and must stay in this order. "Hall" with the same character in
    // GBK counts as the same name, because the comparison is made after conversion; a refused name
    // leaves the one stored by the case before.
    const Case cases[] = {
        {"fixed field, UTF-8", 0x03, field64(join(text("Hall "), kEastUtf8)), kUtf8, "Hall " + kEast, {}, true},
        {"the same name again", 0x03, field64(join(text("Hall "), kEastUtf8)), kUtf8, "Hall " + kEast, {}, false},
        {"the same name in GBK", 0x03, field64(join(text("Hall "), kEastGbk)), kGbk, "Hall " + kEast, {}, false},
        {"a full field", 0x03, field64(text(full)), kGbk, full, {}, true},
        {"fixed field, not GBK", 0x03, field64(kNotGbk), kGbk, full, {{10, 0}}, false},
        {"prefixed, 2048 bytes", 0x07, prefixed(text(longest), 2048), kUtf8, longest, {}, true},
        {"prefixed, 2049 bytes", 0x07, prefixed(text(longest + "l"), 2049), kUtf8, longest, {{10, 0}}, false},
        {"prefixed, not GBK", 0x07, prefixed(kNotGbk, 2), kGbk, longest, {{10, 0}}, false},
        {"prefixed, cut at a zero byte", 0x07, prefixed(text(std::string("ab\0c", 4)), 4), kUtf8, "ab", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pushes.clear();
        const SRun result = run(c.sub, c.payload, c.encoding);
        // Renames never send an answer at once. A refusal is returned with status 10, and a rename
        // that works, or changes nothing, gives no answer.
        EXPECT_TRUE(result.sent.empty());
        EXPECT_EQ(decode(result.returned), c.answers);
        EXPECT_EQ(named->getBasePara()->GetOGName(), c.name);
        // Both forms of the name answer are pushed together, as the older one cuts names at 64
        // bytes and the newer one sends them whole.
        EXPECT_EQ(pushes.names(), c.pushed ? (Names{{"CUpload0038", "CUpload01b9"}}) : Names{});
        EXPECT_EQ(atp.commands(), c.pushed ? std::vector<int>{4} : std::vector<int>{});
    }
    // A name is of no interest to the output cards, so no rename may start a step of the frame
    // engine.
    EXPECT_TRUE(steps.empty());
}

// ---- Moving, layout mode, frame rate

TEST_F(ScreenCommands, MoveReordersTheListAndPushesItOnlyWhenItChanged)
{
    screen(1);
    screen(2);
    screen(3);
    // Screen 3 takes the place of screen 1 and the others move back by one: 1, 2, 3 becomes 3, 1,
    // 2.
    EXPECT_TRUE(run(0x04, {3, 1}).answers().empty());
    EXPECT_EQ(order(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload004a"}}));

    pushes.clear();
    // A move onto itself keeps the order reached above, and without a change there is no push.
    run(0x04, {3, 3});
    EXPECT_EQ(order(), (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(ScreenCommands, LayoutModeIsStoredAsOnOrOffAndPushedInBothLayoutAnswers)
{
    const auto shown = screen(4);
    // Four different numbers, so the bytes and words checked below show which field went where.
    shown->getOutputPort()->SetOGOutputPortJoint({6, 1, 2, 3});
    shown->getLayer()->SetOGCanvasSize({5760, 2160});

    EXPECT_TRUE(run(0x05, {4, 2}).answers().empty());
    EXPECT_EQ(shown->getBasePara()->GetLayoutMode(), 1);
    ASSERT_EQ(pushes.names(), (Names{{"CUpload0037", "CUpload0034"}}));

    // Both answers report the screen with its layout mode on.
    const auto data = [](IDataToHost& push) {
        // Lets the push build its packets as it would for sending. The upload header is then cut
        // off, so the offsets below count from the start of the 32-byte answer head.
        const auto packets = push.fillFrame(false);
        EXPECT_EQ(packets.size(), 1u);
        const Bytes bytes = packets.empty() ? Bytes{} : frameBytes(*packets[0]);
        return Bytes(bytes.begin() + IDataToHost::kUploadHeaderLength, bytes.end());
    };
    const Bytes older = data(*pushes.objects()[0][0]);
    ASSERT_EQ(older.size(), 32u + 32);
    EXPECT_EQ(le16(older, 4), 0x0037);
    EXPECT_EQ(older[12], 1);
    EXPECT_EQ(older[32], 4);
    EXPECT_EQ(le32(older, 33), 5760u);
    EXPECT_EQ(le32(older, 37), 2160u);
    // The older answer holds the four joint values as single bytes, while the newer one below uses
    // four-byte words at 4, 12 and 16 of its record.
    EXPECT_EQ((Bytes{older[41], older[42], older[43], older[44]}), (Bytes{6, 1, 2, 3}));
    EXPECT_EQ(older[50], 1);
    const Bytes newer = data(*pushes.objects()[0][1]);
    ASSERT_EQ(newer.size(), 32u + 76);
    EXPECT_EQ(le16(newer, 4), 0x0034);
    EXPECT_EQ(le32(newer, 32 + 4), 6u);
    EXPECT_EQ(le32(newer, 32 + 12), 2u);
    EXPECT_EQ(le32(newer, 32 + 16), 3u);
    EXPECT_EQ(le32(newer, 32 + 24), 5760u);
    EXPECT_EQ(newer[32 + 36], 1);
    EXPECT_EQ(newer[32 + 49], 1);

    // Any other non-zero mode is no change.
    pushes.clear();
    // Mode 2 was stored as 1, so sending 1 now asks for what is already set and nothing is pushed.
    // Only going to 0 counts as a change again.
    run(0x05, {4, 1});
    EXPECT_TRUE(pushes.names().empty());
    run(0x05, {4, 0});
    EXPECT_EQ(shown->getBasePara()->GetLayoutMode(), 0);
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0037", "CUpload0034"}}));
}

TEST_F(ScreenCommands, MaximumFrameRateTakesOnlyItsRangeAndPushesTheChange)
{
    const auto shown = screen(6);
    // The rate follows the id directly at the odd offset 1, lowest byte first: 12000 is 0x2EE0, so
    // the payload is 06 E0 2E.
    const auto rate = [](uint16_t value) {
        Bytes p{6};
        put(p, 1, value, 2);
        return p;
    };
    EXPECT_TRUE(run(0x06, rate(12000)).answers().empty());
    EXPECT_EQ(shown->getColor()->GetOGMaxFrameRate(), 12000);
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0057"}}));

    // The first two lie just outside the range from 2398 to 24000. The third is the rate already
    // stored; it is valid but no change, so it is not pushed either.
    for (const uint16_t refused : {uint16_t{2397}, uint16_t{24001}, uint16_t{12000}}) {
        pushes.clear();
        run(0x06, rate(refused));
        EXPECT_EQ(shown->getColor()->GetOGMaxFrameRate(), 12000);
        EXPECT_TRUE(pushes.names().empty()) << refused;
    }
    EXPECT_TRUE(steps.empty());
}

// The colour file keeps the maximum frame rate and the bit width with the colour records, and init
// brings the defaults back.
TEST(ScreenColourFile, TheFrameRateAndBitWidthAreSavedWithTheColourRecords)
{
    // Built without a screen, so loading, saving and resetting are tested on the colour settings
    // alone.
    COutputGroupColor colour(nullptr);
    EXPECT_EQ(colour.GetOGMaxFrameRate(), COutputGroupColor::kDefaultMaxFrameRate);
    // The key names, including their spelling, are those of the stored file. The precise colour
    // group is empty, and loading must still succeed.
    ASSERT_TRUE(colour.loadParamFromJson(nlohmann::json::parse(
        R"({"OGBrightColor":{"OGBC_bright":8000},"OGPrciseColor":{},"OG_maxFrameRate":5000,"OG_BitWidth":2})")));
    EXPECT_EQ(colour.GetOGMaxFrameRate(), 5000);
    EXPECT_EQ(colour.GetOGBitWidth(), 2);
    EXPECT_EQ(colour.GetOGBright(), 8000);
    // 24000 is the highest rate accepted. It replaces the loaded 5000, so the saved value must
    // come from the live setting and not from the file that was read.
    EXPECT_TRUE(colour.SetOGMaxFrameRate(24000));
    nlohmann::json saved;
    colour.paramToJson(saved);
    EXPECT_EQ(saved["OG_maxFrameRate"], 24000);
    EXPECT_EQ(saved["OG_BitWidth"], 2);
    EXPECT_EQ(saved["OGBrightColor"]["OGBC_bright"], 8000);

    colour.init();
    EXPECT_EQ(colour.GetOGMaxFrameRate(), COutputGroupColor::kDefaultMaxFrameRate);
    // Saves into the same object as before, so the old values 24000, 2 and 8000 must be
    // overwritten by the defaults and not merely left standing.
    colour.paramToJson(saved);
    EXPECT_EQ(saved["OG_maxFrameRate"], 6000);
    EXPECT_EQ(saved["OG_BitWidth"], 0);
    EXPECT_EQ(saved["OGBrightColor"]["OGBC_bright"], 10000);
}

}  // namespace
