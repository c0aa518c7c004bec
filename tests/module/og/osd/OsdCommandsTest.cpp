// The display commands of a screen (0x1030) with their events and operations captured instead of
// run: the refusals in their order with status and log, then what each command changes, queues,
// sends, pushes, saves and answers; the enable rule, the canvas answers and the string decoding.
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/COsdCommandQueue.h"
#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/CTextOsdAnswers.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "tests/module/og/FeatureCommandKit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

using namespace featurecmd;

namespace {

// The expected push strings below spell this number out, as in "CUpload003b(4/0)", so a change
// here has to be made there too. Requests for screen 9 stand for a screen that was not created.
constexpr uint8_t kScreen = 4;

// Stores the low `width` bytes of the value with the least significant first: 1921 (0x0781) at
// offset 5 with width 2 puts 0x81 at 5 and 0x07 at 6. The width must not exceed 4, since the shift
// of a 32-bit value would otherwise reach 32 bits.
void putLe(Bytes& bytes, std::size_t at, uint32_t value, int width)
{
    // A write past the end grows the buffer with zero bytes, which is what lets putString append
    // its length field. A buffer that is already long enough keeps its size.
    if (bytes.size() < at + static_cast<std::size_t>(width)) {
        bytes.resize(at + static_cast<std::size_t>(width), 0);
    }
    for (int i = 0; i < width; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Appends a 4-byte length and then the bytes, with no terminator: "P" becomes 01 00 00 00 50. The
// length counts bytes and not characters, so two Chinese characters in GBK count as 4.
void putString(Bytes& bytes, const std::string& text)
{
    const std::size_t at = bytes.size();
    putLe(bytes, at, static_cast<uint32_t>(text.size()), 4);
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// A text request in either form.
struct SText {
    uint8_t screen = kScreen;
    uint8_t id = 0;
    uint8_t type = 0;
    uint8_t enable = 0;
    uint8_t fontEffect = 1;
    uint16_t flag = 0;
    // Size, rectangle and text match what addText stores, but font name, colour, spacing, scroll
    // and name do not. A default request against an addText item is therefore still a change.
    uint16_t fontSize = 60;
    tagSOGOsdRect rect{0, 0, 1920, 100};
    uint8_t scrollDirection = 0;
    uint8_t posLock = 0;
    uint8_t transparency = 0;
    // In the fixed form the font has 64 bytes (6 to 69), the text 1030 (100 to 1129) and the name
    // 32 (1156 to 1187). Longer strings belong in the prefixed form.
    std::string font = "f.ttf";
    std::string text = "News";
    std::string name = "sub";

    // The fields of fixed bytes 70-99 and 1130-1148 at `drawing` and `placement`.
    void fields(Bytes& b, std::size_t drawing, std::size_t placement) const
    {
        // Switch and font effect sit at bytes 4 and 5 of both layouts, counted from the request's
        // start in the fixed form and from the tail's start in the prefixed one, so they need no
        // offset argument.
        b[4] = enable;
        b[5] = fontEffect;
        putLe(b, drawing, fontSize, 2);
        // Together with the 255 two bytes further on, this decodes to the font colour {8, 0, 255,
        // 0, 0} that the equal-settings case stores by hand. Change one and the other has to
        // follow.
        b[drawing + 2] = 8;
        putLe(b, drawing + 4, 255, 2);
        putLe(b, drawing + 18, flag, 2);
        // The spacing, also repeated in the equal-settings case. With `drawing` at 6 it fills tail
        // bytes 34 and 35, the last two of the short 36-byte tail.
        putLe(b, drawing + 28, 2, 2);
        // Starts the scroll setting: this 1, the direction and the 4-byte 300 are read back as
        // tagSOGOsdScroll{1, direction, 300}.
        b[placement] = 1;
        b[placement + 1] = scrollDirection;
        putLe(b, placement + 2, 300, 4);
        b[placement + 9] = posLock;
        putLe(b, placement + 10, rect.x, 2);
        putLe(b, placement + 12, rect.y, 2);
        putLe(b, placement + 14, rect.width, 2);
        putLe(b, placement + 16, rect.height, 2);
        b[placement + 18] = transparency;
    }
    Bytes fixed() const
    {
        // All bytes not written below stay zero, which also ends each string that is shorter than
        // its field.
        Bytes b(1188, 0);
        b[0] = screen;
        b[1] = id;
        b[2] = type;
        fields(b, 70, 1130);
        // The copies do no length check. A font above 64 bytes would run over the drawing fields
        // that were just written at byte 70, and a name above 32 bytes would run past the end of
        // the buffer.
        std::copy(font.begin(), font.end(), b.begin() + 6);
        std::copy(text.begin(), text.end(), b.begin() + 100);
        std::copy(name.begin(), name.end(), b.begin() + 1156);
        return b;
    }
    // Name, font and text (or font and text alone, with the short tail).
    Bytes prefixed(bool withName = true) const
    {
        // Only three of the eight head bytes are set. The strings follow directly, so the place of
        // everything after them depends on their lengths, and the remaining fields have to travel
        // in a tail.
        Bytes b(8, 0);
        b[0] = screen;
        b[1] = id;
        b[2] = type;
        // The text parameter command 0x31 is sent without a name; 0x32, 0x33 and 0x34 are sent
        // with one.
        if (withName) {
            putString(b, name);
        }
        putString(b, font);
        putString(b, text);
        Bytes tail(72, 0);
        // Written into a full 72-byte tail even when only half is sent, because the placement
        // fields reach byte 64 and the writes by index need the room.
        fields(tail, 6, 46);
        // The short tail stops at byte 36, straight after the spacing, and so carries no scroll,
        // lock, rectangle or transparency. With the default strings a request has 8+7+9+8+72 = 104
        // bytes with the name and 8+9+8+36 = 61 without it.
        b.insert(b.end(), tail.begin(), tail.begin() + (withName ? 72 : 36));
        return b;
    }
};

// Builds the small requests: `head` gives the first bytes, zeros fill up to `size`, and each pair
// in `u16s` is an offset and a 16-bit value. A head of {4, 0, 0}, size 9 and {{5, 10}, {7, 20}}
// give 04 00 00 00 00 0A 00 14 00.
Bytes shortRequest(std::initializer_list<uint8_t> head, std::size_t size,
                   std::initializer_list<std::pair<int, int>> u16s = {})
{
    Bytes b(head);
    // Has to come after the head and before the pairs. The head must not be longer than `size`,
    // since resize would cut it off.
    b.resize(size, 0);
    for (const auto& [at, value] : u16s) {
        putLe(b, static_cast<std::size_t>(at), static_cast<uint32_t>(value), 2);
    }
    return b;
}

// The -1 defaults are no status that a case expects from an answer, so a default SAnswer compares
// unequal to every expected one.
struct SAnswer {
    int status = -1;
    int value = -1;
    Bytes data;
};

// A test fills the models directly, calls clearAll, sends one request through command() and then
// reads the effect from four places: events() for queued work, sends() for frames, pushed() for
// uploads and savedModels() for save requests. The models themselves are read back with text() and
// picture().
class OsdCommands : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        // The busy marks are static and outlive a fixture, so they are cleared both here and in
        // TearDown. A mark left by an earlier test would turn commands into busy refusals.
        COutputGroupOsd::clearOsdProcessorStatus();
        ASSERT_NE(backBoard(), nullptr);
        card = netportCard(4100, {{0, 0}});
        ASSERT_NE(card, nullptr);
        screen = newScreen(kScreen, 1);
        place(card, screen, {{0, 0, 1920, 1080}});
        // The canvas is the limit the size checks work against: a width of 1921 or a height of
        // 1081 is refused with status 12.
        screen->getLayer()->SetOGCanvasSize({1920, 1080});
        texts = screen->getOsd();
        pictures = screen->getOsdPic();
        // Events are kept instead of run. What a test finds in the models was therefore done by
        // the command itself, and a mark taken for queued work stays until the test clears it or
        // calls afterRun by hand.
        COsdCommandQueue::setQueueForTesting([this](const std::shared_ptr<CBaseEvent>& event) {
            // The list is shared with whoever queues, so each read or write of `queued` in this
            // fixture and its tests takes this mutex.
            std::lock_guard lock(queuedMutex);
            queued.push_back(event);
            return true;
        });
    }
    void TearDown() override
    {
        // The hook captures `this`, so it has to be removed before the fixture is destroyed.
        COsdCommandQueue::setQueueForTesting({});
        pictures->setOsds({});
        COutputGroupOsd::clearOsdProcessorStatus();
        FeatureCommandTest::TearDown();
    }

    // The standard answer of one command; none when it sent none.
    std::optional<SAnswer> command(uint8_t sub, const Bytes& payload, bool utf8 = true)
    {
        // The handler is found by its class name, built from the sub command in two lower-case hex
        // digits: 0x0a gives "CHostToArmFrame10300a".
        const std::string name = fmt::format("CHostToArmFrame1030{:02x}", sub);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        // A handler that is not registered also returns no answer, which many cases expect, so
        // this check is what makes the test fail in that situation.
        EXPECT_NE(handler, nullptr) << name;
        if (handler == nullptr) {
            return std::nullopt;
        }
        hostframe_test::SHostFrame request;
        request.cmd = 0x1030;
        request.sub = sub;
        request.flags = 0x04;
        // Tells the handler how to read the strings: 1 for UTF-8, 0 for the GBK that
        // StringsAreDecodedByTheEncodingFlag sends.
        request.encoding = utf8 ? 1 : 0;
        request.sn = kSequence;
        request.payload = payload;
        auto frame = hostframe_test::makeFrame(request.bytes());
        frame->interface.handle = kHandle;
        handler->setFrameWrapper(frame);
        const auto answers = handler->process();
        if (answers.empty()) {
            return std::nullopt;
        }
        EXPECT_EQ(answers.size(), 1u);
        const Bytes a = hostframe_test::frameBytes(*answers.front());
        // The answer frame holds a 32-bit value at byte 16 and a 16-bit status at byte 20.
        // Everything from byte 24 to the end is taken as data, so the frame must be at least 24
        // bytes long.
        SAnswer answer{hostframe_test::le16(a, 20), static_cast<int>(hostframe_test::le32(a, 16)),
                       Bytes(a.begin() + 24, a.end())};
        return answer;
    }
    // Folds status and value into one pair for a single comparison. A command without an answer
    // gives (-1, -1), which differs from every pair the tests expect.
    std::pair<int, int> statusOf(uint8_t sub, const Bytes& payload)
    {
        const auto answer = command(sub, payload);
        return answer ? std::make_pair(answer->status, answer->value) : std::make_pair(-1, -1);
    }

    // "text <op> <id>[ still][ items]" or "picture <op> <id> <display><crop>[ params]".
    std::vector<std::string> events()
    {
        std::lock_guard lock(queuedMutex);
        std::vector<std::string> all;
        // Only the two display event types are turned into lines; an event of another type leaves
        // no trace in the result. The order is the order of queueing.
        for (const auto& event : queued) {
            if (auto text = std::dynamic_pointer_cast<COsdEvent>(event)) {
                std::string line =
                    fmt::format("text {} {}", static_cast<int>(text->getOsdOp()), text->getOsdId().getValue());
                // "still" marks an event that asks for no redraw, as a text move does: "text 2 0
                // still" is operation 2 on text 0.
                if (!text->getReDraw()) {
                    line += " still";
                }
                // Each item is printed as id/type, so "text 3 1 0/0 0/1" is operation 3 on text 1,
                // carrying text 0 and picture 0.
                for (const auto& [id, type] : text->getOsdItems()) {
                    line += fmt::format(" {}/{}", id.getValue(), type);
                }
                all.push_back(line);
            } else if (auto picture = std::dynamic_pointer_cast<COsdImageEvent>(event)) {
                // The two flags are printed without a space between them: "picture 2 0 10" is
                // operation 2 on picture 0 with the display size changed and the crop unchanged.
                all.push_back(fmt::format("picture {} {} {}{}{}", static_cast<int>(picture->getOsdOp()),
                                          picture->getOsdId().getValue(), picture->getRefreshCtrl().displaySizeChanged,
                                          picture->getRefreshCtrl().tailorSizeChanged,
                                          picture->getRefreshParamOnly() != 0 ? " params" : ""));
            }
        }
        return all;
    }
    // Each push call: its objects' names, with the (screen/id) pairs of the list pushes.
    std::vector<std::string> pushed() const
    {
        std::vector<std::string> all;
        // One line per call and not per object, so that two uploads pushed together, such as
        // "CUpload003b(4/0) CUpload05b9(4/0)", can be told from two separate pushes.
        for (const auto& call : pushes.objects()) {
            std::string line;
            for (const auto& object : call) {
                line += line.empty() ? "" : " ";
                line += object->getClassName();
                // Only list pushes carry screen and id pairs. Other objects, such as CUpload0033,
                // show up with their class name alone.
                if (auto* pairs = dynamic_cast<COsdPairs*>(object.get())) {
                    for (const auto& [s, id] : pairs->getOsdPairs()) {
                        line += fmt::format("({}/{})", s.getValue(), id.getValue());
                    }
                }
            }
            all.push_back(line);
        }
        return all;
    }
    // Each save request: "text", "picture" or "text+picture".
    std::vector<std::string> savedModels() const
    {
        std::vector<std::string> all;
        for (const auto& models : saved()) {
            std::string line;
            // The models are recognised by address, so this works only for the screen created in
            // SetUp. A request that names neither of the two gives an empty line, which still
            // counts as a save.
            if (models.count(texts) != 0) {
                line = "text";
            }
            if (models.count(pictures) != 0) {
                line += line.empty() ? "picture" : "+picture";
            }
            all.push_back(line);
        }
        return all;
    }
    // Called after a case has set up its items, so that the records hold only what the command
    // under test did.
    void clearAll()
    {
        forget();
        std::lock_guard lock(queuedMutex);
        queued.clear();
    }

    // Goes straight to the model and not through a create command, so it takes no busy mark and
    // can store an enabled item, which the create command would switch off. On an emptied list the
    // ids count up from 0, and the tables rely on that.
    SOsdId addText(int enable = 0, tagSOGOsdRect rect = {0, 0, 1920, 100})
    {
        tagSOGOsdSubtitleInfo osd;
        osd.osdAttr.enable = enable;
        osd.osdAttr.display = rect;
        osd.textParam.fontSize = 60;
        osd.textParam.content = "News";
        SOsdId id;
        EXPECT_TRUE(texts->newOsd(osd, id));
        return id;
    }
    // Takes a free id first and then stores the picture under it. Text and picture ids are counted
    // separately, so text 0 and picture 0 can exist side by side.
    SOsdId addPicture(int enable = 0)
    {
        tagSOGOsdPicInfo info;
        info.osdAttr.type = EOsdType_Picture;
        info.osdAttr.enable = enable;
        info.osdAttr.display = {0, 0, 64, 32};
        const SOsdId id(static_cast<uint8_t>(pictures->createNewOsdPicID()));
        EXPECT_TRUE(pictures->createOsdPicParamm(id, info));
        return id;
    }
    // Returns a copy, so a snapshot taken before a command stays as it was. For an unknown id the
    // check fails and the caller gets default values.
    tagSOGOsdSubtitleInfo text(SOsdId id) const
    {
        tagSOGOsdSubtitleInfo info;
        EXPECT_TRUE(texts->getOsdInfo(id, info));
        return info;
    }
    tagSOGOsdPicInfo picture(SOsdId id) const
    {
        tagSOGOsdPicInfo info;
        EXPECT_TRUE(pictures->getOsdInfo(id, info));
        return info;
    }

    CNetportOrFiberBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
    COutputGroupOsd* texts = nullptr;
    COutputGroupOsdPicture* pictures = nullptr;
    std::mutex queuedMutex;
    std::vector<std::shared_ptr<CBaseEvent>> queued;
};

// The order of the checks is proved by requests that break several rules at once. An unknown
// screen with the mark held gives 10, so the screen is checked before the mark; a height of 15
// with the mark held gives 13, so the mark is checked before the size.
TEST_F(OsdCommands, RefusalsComeInTheirOrderWithStatusAndLogAndChangeNothing)
{
    const SOsdId textId = addText(0);
    const SOsdId pictureId = addPicture(0);
    SText tall;
    // One below the smallest accepted height of 16.
    tall.rect.height = 15;
    SText vertical;
    vertical.flag = tagSOGOsdTextParam::kVertical;
    // For a vertical text the limit applies to the width: 15 is refused although the height of
    // 1080 is ample.
    vertical.rect = {0, 0, 15, 1080};
    SText pictureType;
    pictureType.type = 1;
    SText elsewhere;
    elsewhere.screen = 9;
    SText longName;
    // One byte above the longest accepted string; the next test sends 2048 bytes and expects
    // success. These three go out in the prefixed form, as the fixed fields are far shorter.
    longName.name = std::string(2049, 'n');
    SText longFont;
    longFont.font = std::string(2049, 'f');
    SText longText;
    longText.text = std::string(2049, 't');
    // One pixel wider than the canvas. It is used twice: with the mark held it gives 13 and
    // without it 12, so the mark is checked before the canvas.
    const Bytes wide = shortRequest({kScreen, textId.getValue(), 0}, 9, {{5, 1921}, {7, 100}});
    struct Case {
        const char* name;
        uint8_t sub;
        Bytes payload;
        bool busy;
        int status;  // -1: no answer
        // An empty text means that the log is not checked for this case.
        std::string log;
    };
    // The log texts are expected exactly as the commands write them, prefixes included: the fixed
    // live size 0x0d reports under 10300c, and a quick position for an unknown text reports under
    // 103005.
    const Case cases[] = {
        {"text params: type 1", 0x01, pictureType.fixed(), true, 10,
         "CHostToArmFrame103001 SSetOGOsdTextParam: param error!"},
        {"text params: screen", 0x01, elsewhere.fixed(), true, 10,
         "CHostToArmFrame103001 SSetOGOsdTextParam: invalid param!"},
        {"text params: busy", 0x01, SText{}.fixed(), true, 13, "CHostToArmFrame103001 SSetOGOsdTextParam: busy!"},
        {"newer text params: font", 0x31, longFont.prefixed(false), false, 10,
         " CHostToArmFrame103031 osd font Len:2049 is too long"},
        {"newer text params: text", 0x31, longText.prefixed(false), false, 10,
         " CHostToArmFrame103031 text Len:2049 is too long"},
        {"newer text params: busy", 0x31, SText{}.prefixed(false), true, 13,
         "CHostToArmFrame103031 SSetOGOsdTextParam: busy!"},
        {"create: screen", 0x02, elsewhere.fixed(), true, 10, "CHostToArmFrame103002 SNewOOsd: invalid param!"},
        {"create: busy", 0x02, tall.fixed(), true, 13, "CHostToArmFrame103002 SNewOOsd: busy!"},
        {"create: height 15", 0x02, tall.fixed(), false, 15,
         "CHostToArmFrame103002 SNewOOsd: resource exceed min limit!"},
        {"create: vertical, width 15", 0x02, vertical.fixed(), false, 15, "SNewOOsd: resource exceed min limit!"},
        {"create: picture", 0x02, pictureType.fixed(), false, 10,
         "CHostToArmFrame103002::localProcess : unrecognized error"},
        {"newer create: name", 0x33, longName.prefixed(), false, 10,
         " CHostToArmFrame103033 osd nameLen:2049 is too long"},
        {"newer create: font", 0x33, longFont.prefixed(), false, 10,
         " CHostToArmFrame103033 font Len:2049 is too long"},
        {"newer create: text", 0x33, longText.prefixed(), false, 10,
         " CHostToArmFrame103033 text Len:2049 is too long"},
        {"rename: screen", 0x03, shortRequest({9, 0, 0}, 37), false, 10,
         "CHostToArmFrame103003 SSetOGOsdName: invalid param!"},
        {"newer rename: name", 0x35,
         [] {
             // The newer rename has a 6-byte head and then a length-prefixed name, while the older
             // one keeps its name in a fixed field from byte 5.
             Bytes b = shortRequest({kScreen, 0, 0}, 6);
             putString(b, std::string(2049, 'n'));
             return b;
         }(),
         false, 10, " CHostToArmFrame103035 osd name Len:2049 is too long"},
        {"move: screen", 0x04, shortRequest({9, 0, 0}, 9, {{5, 10}}), false, -1, ""},
        {"resize: screen", 0x05, shortRequest({9, 0, 0}, 9), false, 10,
         "CHostToArmFrame103005 SSetOGOsdDisplaySize: invalid param!"},
        {"resize: busy", 0x05, wide, true, 13, "CHostToArmFrame103005 SSetOGOsdDisplaySize: busy!"},
        {"resize: unknown text", 0x05, shortRequest({kScreen, 7, 0}, 9, {{5, 100}, {7, 100}}), false, 10,
         "CHostToArmFrame103005 SSetOGOsdDisplaySize: invalid param!"},
        {"resize: text height 15", 0x05, shortRequest({kScreen, textId.getValue(), 0}, 9, {{5, 100}, {7, 15}}), false,
         15, "CHostToArmFrame103005 SSetOGOsdDisplaySize: resource exceed min limit!"},
        {"resize: text past the canvas", 0x05, wide, false, 12,
         "CHostToArmFrame103005 SSetOGOsdDisplaySize: resource exceed!"},
        {"resize: unknown picture", 0x05, shortRequest({kScreen, 7, 1}, 9, {{5, 10}, {7, 10}}), false, 10,
         "CHostToArmFrame103005 SSetOGOsdDisplaySize: invalid param!"},
        {"resize: picture past the canvas", 0x05,
         shortRequest({kScreen, pictureId.getValue(), 1}, 9, {{5, 64}, {7, 1081}}), false, 12,
         "CHostToArmFrame103005 SSetOGOsdDisplaySize: resource exceed!"},
        {"delete: screen", 0x06, shortRequest({9, 0, 0}, 5), false, 10,
         "CHostToArmFrame103006 SDeleteOGOsd: invalid param!"},
        {"delete: busy", 0x06, shortRequest({kScreen, 0, 0}, 5), true, 13, "CHostToArmFrame103006 SDeleteOGOsd: busy!"},
        {"clear: screen", 0x07, shortRequest({9, 0}, 5), false, 10,
         "CHostToArmFrame103007 SClearOGOsd: invalid param!"},
        {"clear: busy", 0x07, shortRequest({kScreen, 1}, 5), true, 13, "CHostToArmFrame103007 SClearOGOsd: busy!"},
        {"scroll: screen", 0x08, shortRequest({9, 0, 0, 0, 0, 1}, 11), false, -1, ""},
        {"enable: screen", 0x09, shortRequest({9, 0, 0, 0, 0, 1}, 6), false, 10,
         "CHostToArmFrame103009 SEnableOGOsd: invalid param!"},
        {"enable: busy", 0x09, shortRequest({kScreen, 0, 0, 0, 0, 1}, 6), true, 13,
         "CHostToArmFrame103009 SEnableOGOsd: busy!"},
        {"enable by position: screen", 0x0a, shortRequest({9, 0, 0, 0, 0, 1}, 6), false, -1,
         "CHostToArmFrame10300a can't find output group 9"},
        {"lock: screen", 0x0b, shortRequest({9, 0, 0, 0, 0, 1}, 6), false, -1, ""},
        {"set all: screen", 0x0c, elsewhere.fixed(), false, 10, "CHostToArmFrame10300c SSetOGSubtitle: invalid param!"},
        {"set all: busy", 0x0c, pictureType.fixed(), true, 13, "CHostToArmFrame10300c SSetOGSubtitle: busy!"},
        {"set all: picture type", 0x0c, pictureType.fixed(), false, 11, "tondrel not support"},
        {"set all: height 15", 0x0c, tall.fixed(), false, 15,
         "CHostToArmFrame10300c SSetOGSubtitle: resouce exceed min limit!"},
        {"newer set all: name", 0x32, longName.prefixed(), false, 10,
         " CHostToArmFrame103032 osd nameLen:2049 is too long"},
        {"newer set all: font", 0x32, longFont.prefixed(), false, 10,
         " CHostToArmFrame103032 font nameLen:2049 is too long"},
        {"newer set all: text", 0x32, longText.prefixed(), false, 10,
         " CHostToArmFrame103032 text Len:2049 is too long"},
        {"newer set all: busy", 0x32, SText{}.prefixed(), true, 13, "CHostToArmFrame103032 SSetOGSubtitle: busy!"},
        {"newer set all: picture type", 0x32, pictureType.prefixed(), false, 11,
         "CHostToArmFrame103032 tondrel not support"},
        {"newer set all: vertical width 15", 0x32, vertical.prefixed(), false, 15,
         "CHostToArmFrame103032 SSetOGSubtitle: resouce exceed min limit!"},
        {"live size: height 15", 0x0d, tall.fixed(), false, 15,
         "CHostToArmFrame10300c SSetOGSubtitle: resouce exceed min limit!"},
        {"newer live size: text", 0x34, longText.prefixed(), false, 10,
         " CHostToArmFrame103034 text Len:2049 is too long"},
        {"newer live size: height 15", 0x34, tall.prefixed(), false, 15,
         "CHostToArmFrame103034 SSetOGSubtitle: resouce exceed min limit!"},
        {"transparency: screen", 0x10, shortRequest({9, 0, 0, 0, 0, 9}, 6), false, 10,
         "CHostToArmFrame103010 setOsdTransparency: invalid param!"},
        // A picture operation of the screen running (an enable still drawing): a picture change
        // queued now could not claim the screen and would drop what the model already held.
        {"transparency: picture busy", 0x10, shortRequest({kScreen, pictureId.getValue(), 1, 0, 0, 9}, 6), true, 13,
         "CHostToArmFrame103010 setOsdTransparency: busy!"},
        // Switched by position, a picture is the screen's picture work too: taken before the closing
        // step changes anything, refused silently while it is held.
        {"enable by position: picture busy", 0x0a, shortRequest({kScreen, 0, 1, 0, 0, 1}, 6), true, -1,
         "CHostToArmFrame10300a: busy!"},
        {"quick position: picture busy", 0x15,
         shortRequest({kScreen, pictureId.getValue(), 1}, 16, {{5, 8}, {7, 8}, {9, 32}, {11, 16}}), true, -1,
         "CHostToArmFrame103015 SSetOGOsdQuickPos: busy!"},
        {"quick position: screen", 0x15, shortRequest({9, 0, 0}, 16, {{9, 100}, {11, 100}}), false, -1, ""},
        {"quick position: unknown text", 0x15, shortRequest({kScreen, 7, 0}, 16, {{9, 100}, {11, 100}}), false, 10,
         "CHostToArmFrame103005 SSetOGOsdDisplaySize: invalid param!"},
    };
    const auto textsBefore = texts->getOsds();
    const auto picturesBefore = pictures->getOsds();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        if (c.busy) {
            // The mark is added for pictures, yet text commands are refused by it too: it holds
            // the whole screen and not one kind of item.
            ASSERT_TRUE(COutputGroupOsd::addOsdProcessorStatus(SScreenGroupId(kScreen), EOsdType_Picture));
        }
        // Has to exist before the command runs, or the refusal would be logged without being
        // captured.
        hostframe_test::LogCapture logs;
        const auto answer = command(c.sub, c.payload);
        if (c.status < 0) {
            EXPECT_FALSE(answer.has_value());
        } else {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->status, c.status);
            EXPECT_EQ(answer->value, 0);
        }
        if (!c.log.empty()) {
            EXPECT_EQ(logs.count(spdlog::level::err, c.log), 1u);
        }
        // Texts are compared in full. For the one picture, the rectangle, transparency and switch
        // are compared, the values that the picture requests above try to change.
        EXPECT_EQ(texts->getOsds(), textsBefore);
        EXPECT_EQ(pictures->getOsds().size(), picturesBefore.size());
        EXPECT_EQ(picture(pictureId).osdAttr.display, picturesBefore.front().osdAttr.display);
        EXPECT_EQ(picture(pictureId).osdAttr.transparency, picturesBefore.front().osdAttr.transparency);
        EXPECT_EQ(picture(pictureId).osdAttr.enable, picturesBefore.front().osdAttr.enable);
        EXPECT_TRUE(events().empty());
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
        // Checked in both directions: a command refused as busy must not free a mark that belongs
        // to someone else, and one refused for another reason must not leave a mark behind.
        EXPECT_EQ(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)), c.busy)
            << "a refusal takes no mark and frees none";
        // Frees the mark the case set, since otherwise the cases after it would be refused as busy
        // instead of for their own reason.
        COutputGroupOsd::clearOsdProcessorStatus();
    }
}

// Each case runs one command on freshly filled models and compares all outlets, empty ones
// included, so an extra push or save fails as surely as a missing one. Commands that queue an
// event must hold the screen's mark afterwards, and the others must not.
TEST_F(OsdCommands, EachCommandQueuesSendsPushesSavesAndAnswersItsOwnWay)
{
    using Strings = std::vector<std::string>;
    const std::string textPair = "CUpload003b(4/0) CUpload05b9(4/0)";
    const std::string picturePair = "CUpload0042(4/0) CUpload04b9(4/0)";
    SText create;
    // Sent as switched on and locked, so that the create case can show that both are stored as 0.
    // The full setting sent with `all` keeps its switch as 1.
    create.enable = 1;
    create.posLock = 1;
    SText all;
    all.enable = 1;
    all.text = "Other";
    struct Case {
        const char* name;
        std::function<void()> setUp;
        uint8_t sub;
        Bytes payload;
        int status;  // -1: no answer
        Strings queued;
        Kinds sent;
        Strings pushed;
        Strings saved;
        std::function<void()> check;
    };
    // After the status come four lists in the order queued, sent, pushed and saved. The lambdas
    // run only in the loop below, after the models have been emptied, so ids start from 0 in each
    // case.
    const Case cases[] = {
        {"text params",
         [&] { addText(); },
         0x01,
         SText{}.fixed(),
         -1,
         {"text 2 0"},
         {},
         {},
         {},
         [&] {
             // The event is only captured and does not run, so this shows that the command itself
             // stores the new parameters before the drawing takes place.
             EXPECT_EQ(text(SOsdId(0)).textParam.faceName, "f.ttf");
             EXPECT_EQ(text(SOsdId(0)).textParam.textEffectFlag, 1);
         }},
        {"text params, type 2 is text too, unknown id",
         [&] { addText(); },
         0x01,
         [] {
             SText s;
             // Type 1 is refused with status 10, but 2 passes as text. The unknown id 5 then ends
             // the command without an answer, an event or a mark.
             s.type = 2;
             s.id = 5;
             return s.fixed();
         }(),
         -1,
         {},
         {},
         {},
         {},
         nullptr},
        {"newer text params keep the trailing byte",
         [&] { addText(); },
         0x31,
         [] {
             SText s;
             s.enable = 1;
             // 2048 bytes is the longest string accepted; one more is refused with status 10.
             s.font = std::string(2048, 'f');
             return s.prefixed(false);
         }(),
         -1,
         {"text 2 0"},
         {},
         {},
         {},
         [&] {
             EXPECT_EQ(text(SOsdId(0)).textParam.faceName.size(), 2048u);
             // This is the 1 set as `enable`: in the short tail that byte is stored in `reserved`
             // and does not switch the text on.
             EXPECT_EQ(text(SOsdId(0)).textParam.reserved, 1);
         }},
        {"create: switched off, unlocked",
         [&] { addText(); },
         0x02,
         create.fixed(),
         0,
         {"text 1 1"},
         {},
         {},
         {},
         [&] {
             const auto made = text(SOsdId(1));
             EXPECT_EQ(made.osdAttr.enable, 0);
             EXPECT_EQ(made.osdAttr.posLock, 0);
             EXPECT_EQ(made.osdAttr.name, "sub");
             // The three values come from fields(): the 1, the direction 0 and the 300 written at
             // the placement offset.
             EXPECT_EQ(made.osdAttr.scroll, (tagSOGOsdScroll{1, 0, 300}));
         }},
        {"create: no room",
         [&] {
             // Fills the text list to its limit, so that the next create finds no free place and
             // is answered with 12.
             for (int i = 0; i < COutputGroupOsd::kMaxOsdsPerType; ++i) {
                 addText();
             }
         },
         0x02,
         create.fixed(),
         12,
         {},
         {},
         {},
         {},
         nullptr},
        {"newer create, 2048-byte strings",
         nullptr,
         0x33,
         [] {
             SText s;
             s.name = std::string(2048, 'n');
             s.text = std::string(2048, 't');
             // Out of range on purpose: the check below expects the 7 to be stored as direction 1.
             s.scrollDirection = 7;
             return s.prefixed();
         }(),
         0,
         {"text 1 0"},
         {},
         {},
         {},
         [&] {
             EXPECT_EQ(text(SOsdId(0)).osdAttr.name.size(), 2048u);
             EXPECT_EQ(text(SOsdId(0)).osdAttr.scroll.direction, 1);
         }},
        {"rename text",
         [&] { addText(); },
         0x03,
         shortRequest({kScreen, 0, 0, 0, 0, 'A'}, 37),
         -1,
         {},
         {},
         {textPair},
         {"text"},
         [&] { EXPECT_EQ(text(SOsdId(0)).osdAttr.name, "A"); }},
        {"newer rename picture",
         [&] { addPicture(); },
         0x35,
         [] {
             Bytes b = shortRequest({kScreen, 0, 1}, 6);
             putString(b, "P");
             return b;
         }(),
         -1,
         {},
         {},
         {picturePair},
         {"picture"},
         [&] { EXPECT_EQ(picture(SOsdId(0)).osdAttr.name, "P"); }},
        {"move text",
         [&] { addText(1); },
         0x04,
         shortRequest({kScreen, 0, 0}, 9, {{5, 10}, {7, 20}}),
         -1,
         {"text 2 0 still"},
         {{34}},
         {textPair},
         {},
         nullptr},
        {"move picture",
         [&] { addPicture(1); },
         0x04,
         shortRequest({kScreen, 0, 1}, 9, {{5, 10}, {7, 20}}),
         -1,
         {"picture 2 0 00 params"},
         {},
         {"CUpload04b9(4/0)"},
         {},
         nullptr},
        {"move, same place", [&] { addText(1); }, 0x04, shortRequest({kScreen, 0, 0}, 9), -1, {}, {}, {}, {}, nullptr},
        {"resize text",
         [&] { addText(); },
         0x05,
         shortRequest({kScreen, 0, 0}, 9, {{5, 960}, {7, 50}}),
         0,
         {"text 2 0"},
         {},
         {},
         {},
         [&] { EXPECT_EQ(text(SOsdId(0)).osdAttr.display.width, 960); }},
        {"resize text, same size: answered, nothing queued",
         [&] { addText(); },
         0x05,
         shortRequest({kScreen, 0, 0}, 9, {{5, 1920}, {7, 100}}),
         0,
         {},
         {},
         {},
         {},
         nullptr},
        {"resize picture",
         [&] { addPicture(); },
         0x05,
         shortRequest({kScreen, 0, 1}, 9, {{5, 32}, {7, 16}}),
         -1,
         {"picture 2 0 10"},
         {},
         {},
         {},
         nullptr},
        {"delete an enabled text",
         [&] { addText(1); },
         0x06,
         shortRequest({kScreen, 0, 0}, 5),
         -1,
         {},
         {{34}},
         {"CUpload0033"},
         {"text"},
         [&] { EXPECT_TRUE(texts->getOsds().empty()); }},
        {"delete an unknown text: pushed and saved all the same",
         nullptr,
         0x06,
         shortRequest({kScreen, 3, 0}, 5),
         -1,
         {},
         {},
         {"CUpload0033"},
         {"text"},
         nullptr},
        {"delete a picture",
         [&] { addPicture(); },
         0x06,
         shortRequest({kScreen, 0, 1}, 5),
         -1,
         {"picture 6 0 00"},
         {},
         {},
         {},
         nullptr},
        {"clear texts while one is on",
         [&] {
             // One text off and one on: clearing removes both, and the one that is on is why a
             // frame is sent as well.
             addText();
             addText(1);
         },
         0x07,
         shortRequest({kScreen, 0}, 5),
         -1,
         {},
         {{34}},
         {"CUpload0033"},
         {"text"},
         [&] { EXPECT_TRUE(texts->getOsds().empty()); }},
        {"scroll text",
         [&] { addText(); },
         0x08,
         shortRequest({kScreen, 0, 0, 0, 0, 1, 9, 44}, 11),
         -1,
         {},
         {{34}},
         {textPair},
         {"text"},
         [&] {
             // The request carries 1 at byte 5, 9 at byte 6 and 44 from byte 7 on. The direction 9
             // is stored as 1 and the other two values are kept.
             EXPECT_EQ(text(SOsdId(0)).osdAttr.scroll, (tagSOGOsdScroll{1, 1, 44}));
         }},
        {"scroll picture unchanged: lists pushed all the same",
         [&] { addPicture(); },
         0x08,
         shortRequest({kScreen, 0, 1}, 11),
         -1,
         {},
         {},
         {picturePair},
         {},
         nullptr},
        {"lock a picture",
         [&] { addPicture(); },
         0x0b,
         shortRequest({kScreen, 0, 1, 0, 0, 1}, 6),
         -1,
         {},
         {},
         {picturePair},
         {"picture"},
         [&] { EXPECT_EQ(picture(SOsdId(0)).osdAttr.posLock, 1); }},
        {"set all",
         [&] { addText(); },
         0x0c,
         all.fixed(),
         0,
         {"text 2 0"},
         {},
         {},
         {},
         [&] {
             EXPECT_EQ(text(SOsdId(0)).textParam.content, "Other");
             EXPECT_EQ(text(SOsdId(0)).osdAttr.enable, 1) << "the full setting stores the switch as sent";
         }},
        {"set all, equal settings: answered, nothing queued",
         [&] {
             SText s;
             // Has to match field by field what the default request decodes to. If one value
             // differs, the command sees a change and queues an event. Fields not set here, such
             // as lock and transparency, rely on their defaults being equal to the zeros in the
             // request.
             tagSOGOsdSubtitleInfo stored;
             stored.osdAttr.name = s.name;
             stored.osdAttr.display = s.rect;
             stored.osdAttr.scroll = {1, 0, 300};
             stored.textParam.textEffectFlag = s.fontEffect;
             stored.textParam.faceName = s.font;
             stored.textParam.fontSize = s.fontSize;
             // What the 8 and the 255 written by SText::fields decode to. The back colour stays
             // empty because its bytes are zero in the request.
             stored.textParam.fontColor = {8, 0, 255, 0, 0};
             stored.textParam.backColor = {};
             stored.textParam.spacing = 2;
             stored.textParam.content = s.text;
             SOsdId id;
             ASSERT_TRUE(texts->newOsd(stored, id));
         },
         0x0c,
         SText{}.fixed(),
         0,
         {},
         {},
         {},
         {},
         nullptr},
        {"newer set all",
         [&] { addText(); },
         0x32,
         all.prefixed(),
         0,
         {"text 2 0"},
         {},
         {},
         {},
         [&] { EXPECT_EQ(text(SOsdId(0)).textParam.content, "Other"); }},
        {"live size for a screen that does not exist",
         nullptr,
         0x0d,
         [] {
             SText s;
             // A live size only measures and does not look up the screen, so it is answered with 0
             // here, while the full setting 0x0c refuses the same screen with 10.
             s.screen = 9;
             return s.fixed();
         }(),
         0,
         {},
         {},
         {},
         {},
         nullptr},
        {"transparency of a text",
         [&] { addText(1); },
         0x10,
         shortRequest({kScreen, 0, 0, 0, 0, 9}, 6),
         -1,
         {},
         {{34}},
         {textPair},
         {"text"},
         [&] { EXPECT_EQ(text(SOsdId(0)).osdAttr.transparency, 9); }},
        {"transparency of a picture",
         [&] { addPicture(); },
         0x10,
         shortRequest({kScreen, 0, 1, 0, 0, 9}, 6),
         -1,
         {"picture 2 0 00"},
         {},
         {},
         {},
         nullptr},
        {"transparency unchanged",
         [&] { addText(); },
         0x10,
         shortRequest({kScreen, 0, 0}, 6),
         -1,
         {},
         {},
         {},
         {},
         nullptr},
        {"quick position of a text",
         [&] { addText(); },
         0x15,
         shortRequest({kScreen, 0, 0}, 16, {{5, 10}, {7, 10}, {9, 960}, {11, 200}}),
         0,
         {"text 2 0"},
         {},
         {textPair},
         {},
         [&] {
             EXPECT_EQ(text(SOsdId(0)).osdAttr.display, (tagSOGOsdRect{10, 10, 960, 200}));
             // A quick position also marks the text as having a display size of its own. The next
             // case shows that this mark is stored even when the rectangle stays the same.
             EXPECT_TRUE(text(SOsdId(0)).textParam.customDisplaySize());
         }},
        {"quick position of a text, same rectangle",
         [&] { addText(); },
         0x15,
         shortRequest({kScreen, 0, 0}, 16, {{9, 1920}, {11, 100}}),
         0,
         {},
         {},
         {},
         {},
         [&] { EXPECT_TRUE(text(SOsdId(0)).textParam.customDisplaySize()) << "stored without an event"; }},
        {"quick position of a picture",
         [&] { addPicture(); },
         0x15,
         shortRequest({kScreen, 0, 1}, 16, {{9, 100}, {11, 50}}),
         -1,
         {"picture 2 0 10"},
         {},
         {},
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying both lists makes the ids start from 0 again, which the expected strings depend
        // on.
        texts->clearOsd();
        pictures->setOsds({});
        if (c.setUp) {
            c.setUp();
        }
        // Must follow the set-up and precede the command, so that nothing recorded while the items
        // were created is counted as the command's work.
        clearAll();
        const auto answer = command(c.sub, c.payload);
        if (c.status < 0) {
            EXPECT_FALSE(answer.has_value());
        } else {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->status, c.status);
        }
        EXPECT_EQ(events(), c.queued);
        EXPECT_EQ(sends(), c.sent);
        EXPECT_EQ(pushed(), c.pushed);
        EXPECT_EQ(savedModels(), c.saved);
        if (c.check) {
            c.check();
        }
        EXPECT_EQ(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)), !c.queued.empty())
            << "queued work holds the mark, nothing else does";
        // The captured event never finishes and so never frees its mark. Without this call the
        // next case could be refused as busy.
        COutputGroupOsd::clearOsdProcessorStatus();
    }
}

// Switching an item on first switches off whatever is on, text or picture, and this closing step
// stays in force even when the wanted item does not exist. Command 0x09 names the item by id and
// 0x0a by its position in the list. Neither sends an answer, so everything is read from the models
// and the records.
TEST_F(OsdCommands, OneItemIsOnPerScreen)
{
    const std::string text0 = "CUpload003b(4/0) CUpload05b9(4/0)";
    const std::string text1 = "CUpload003b(4/1) CUpload05b9(4/1)";
    const std::string picture0 = "CUpload0042(4/0) CUpload04b9(4/0)";
    using Strings = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<int> textsOn;  // enable of text items 0, 1
        int pictureOn;             // -1: no picture item
        uint8_t sub;
        Bytes payload;
        Strings queued;
        Strings pushed;
        Strings saved;
        std::vector<int> textsAfter;
        int pictureAfter;
        // Whether off frames are expected. It is compared for command 0x09 only; for 0x0a the
        // value is not looked at.
        bool offFrames;
    };
    // In "by position", text 0 and picture 0 are on and position 1 is asked for: both are closed
    // and pushed, text 1 is on in the model, and the event lists 0/0 and 0/1. Position 2 lies past
    // a list of two, so text 0 still goes off but no event follows.
    const Case cases[] = {
        {"text replaces picture",
         {0, 0},
         1,
         0x09,
         shortRequest({kScreen, 1, 0, 0, 0, 1}, 6),
         {"text 3 1"},
         {picture0},
         {"text+picture"},
         {0, 1},
         0,
         false},
        {"picture replaces text",
         {1, 0},
         0,
         0x09,
         shortRequest({kScreen, 0, 1, 0, 0, 1}, 6),
         {"picture 3 0 00"},
         {text0},
         {"text", "text+picture"},
         {0, 0},
         1,
         false},
        {"the item already on goes off and on again",
         {0, 1},
         -1,
         0x09,
         shortRequest({kScreen, 1, 0, 0, 0, 1}, 6),
         {"text 3 1"},
         {text1},
         {"text", "text+picture"},
         {0, 1},
         -1,
         false},
        {"an unknown id still closes the others",
         {1, 0},
         -1,
         0x09,
         shortRequest({kScreen, 7, 0, 0, 0, 1}, 6),
         {"text 3 7"},
         {text0},
         {"text", "text+picture"},
         {0, 0},
         -1,
         false},
        {"switching off the only item",
         {1, 0},
         -1,
         0x09,
         shortRequest({kScreen, 0, 0, 0, 0, 0}, 6),
         {},
         {text0},
         {"text+picture"},
         {0, 0},
         -1,
         true},
        {"switching off an item that is off",
         {0, 0},
         -1,
         0x09,
         shortRequest({kScreen, 0, 0}, 6),
         {},
         {},
         {"text+picture"},
         {0, 0},
         -1,
         false},
        {"by position: the event learns what was on",
         {1, 0},
         1,
         0x0a,
         shortRequest({kScreen, 1, 0, 0, 0, 1}, 6),
         {"text 3 1 0/0 0/1"},
         {text0, picture0},
         {"text+picture"},
         {0, 1},
         0,
         false},
        {"by position past the list: the closing step stays",
         {1, 0},
         -1,
         0x0a,
         shortRequest({kScreen, 2, 0, 0, 0, 1}, 6),
         {},
         {text0},
         {"text"},
         {0, 0},
         -1,
         false},
        {"by position, switching off",
         {0, 1},
         -1,
         0x0a,
         shortRequest({kScreen, 1, 0}, 6),
         {},
         {text1},
         {"text"},
         {0, 0},
         -1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        texts->clearOsd();
        pictures->setOsds({});
        // The items are created in list order on an empty model, so the index in `textsOn` is the
        // id and also the position that 0x0a uses.
        for (const int on : c.textsOn) {
            addText(on);
        }
        if (c.pictureOn >= 0) {
            addPicture(c.pictureOn);
        }
        clearAll();
        EXPECT_FALSE(command(c.sub, c.payload).has_value());
        EXPECT_EQ(events(), c.queued);
        EXPECT_EQ(pushed(), c.pushed);
        EXPECT_EQ(savedModels(), c.saved);
        for (std::size_t i = 0; i < c.textsAfter.size(); ++i) {
            EXPECT_EQ(text(SOsdId(static_cast<uint8_t>(i))).osdAttr.enable, c.textsAfter[i]) << "text " << i;
        }
        // With -1 there is no picture, and reading it back would fail in picture().
        if (c.pictureAfter >= 0) {
            EXPECT_EQ(picture(SOsdId(0)).osdAttr.enable, c.pictureAfter);
        }
        if (c.sub == 0x09) {
            EXPECT_EQ(!out.composites.empty(), c.offFrames) << "only a switch-off sends, the off frames";
        }
        COutputGroupOsd::clearOsdProcessorStatus();
    }
}

// The answer data holds the needed width at byte 0, the height at byte 2 and the advice from byte
// 12. The first half measures with the two live size commands; the second half checks that a
// setting and a quick position beyond the limits leave the stored text as it was.
TEST_F(OsdCommands, CanvasAnswersCarryTheSizeOrTheAdvice)
{
    SText fits;
    fits.rect = {0, 0, 1920, 100};
    SText wide;
    wide.rect = {0, 0, 1920, 1000};
    wide.fontSize = 100;
    // 100 wide letters at size 100 need far more than the canvas in the direction of the text,
    // which gives status 12 and a reported width held at 65500.
    wide.text = std::string(100, 'W');
    SText vertical = fits;
    vertical.flag = tagSOGOsdTextParam::kVertical;
    // 16 is the smallest width accepted for a vertical text; 15 is refused in the first test.
    vertical.rect = {0, 0, 16, 1080};
    const auto le16 = [](const Bytes& d, std::size_t at) { return d.at(at) | (d.at(at + 1) << 8); };
    // Checks the bytes from `from` up to but not including `to`, so (4, 32) covers bytes 4 to 31.
    // at() throws if the data is shorter than expected.
    const auto zeroes = [](const Bytes& d, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (d.at(i) != 0) {
                return false;
            }
        }
        return true;
    };
    // Both forms of the live size get the same three texts and must give the same answers, the
    // older one in fixed fields and the newer one with length prefixes.
    for (const uint8_t sub : {0x0d, 0x34}) {
        SCOPED_TRACE(sub);
        const Bytes request = sub == 0x0d ? fits.fixed() : fits.prefixed();
        const auto small = command(sub, request);
        ASSERT_TRUE(small.has_value());
        EXPECT_EQ(small->status, 0);
        ASSERT_EQ(small->data.size(), 32u);
        EXPECT_EQ(le16(small->data, 2), 100) << "the display height across a horizontal text";
        EXPECT_GT(le16(small->data, 0), 0);
        EXPECT_TRUE(zeroes(small->data, 4, 32)) << "no advice";
        const auto big = command(sub, sub == 0x0d ? wide.fixed() : wide.prefixed());
        ASSERT_TRUE(big.has_value());
        EXPECT_EQ(big->status, 12);
        EXPECT_EQ(le16(big->data, 0), 65500) << "the text direction is held at its limit";
        EXPECT_NE(le16(big->data, 12), 0) << "advice flags";
        // Leaves out bytes 12 to 21, where the advice is, so only the bytes around it have to be
        // zero.
        EXPECT_TRUE(zeroes(big->data, 4, 12) && zeroes(big->data, 22, 32));
        const auto upright = command(sub, sub == 0x0d ? vertical.fixed() : vertical.prefixed());
        ASSERT_TRUE(upright.has_value());
        EXPECT_EQ(upright->status, 0) << "a vertical text needs 16 pixels of width, not of height";
        EXPECT_EQ(le16(upright->data, 0), 16);
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(texts->getOsds().empty()) << "a measurement stores nothing";

    // Full setting beyond the limits stores nothing; a quick position beyond them puts the old
    // rectangle and flag word back.
    const SOsdId id = addText();
    const tagSOGOsdSubtitleInfo before = text(id);
    // The id must be that of the stored text, so that the refusal comes from the size and not from
    // an unknown item.
    wide.id = id.getValue();
    const auto refused = command(0x0c, wide.fixed());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 12);
    EXPECT_EQ(le16(refused->data, 0), 65500);
    EXPECT_EQ(text(id), before);
    const auto quick = command(0x15, shortRequest({kScreen, id.getValue(), 0}, 16, {{9, 1920}, {11, 1000}}));
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(quick->status, 0) << "News fits at any height";
    // Replaces only three parameters and keeps the rest, so that the stored text itself no longer
    // fits. A quick position sends just a rectangle, so an overflow has to come from what is
    // already stored.
    ASSERT_TRUE(texts->setOsdTextParam(id, [&] {
        tagSOGOsdTextParam p = text(id).textParam;
        p.content = std::string(100, 'W');
        p.fontSize = 100;
        p.textPictureEffectFlag = 0;
        return p;
    }()));
    // The accepted quick position above left 1920 by 1000 in place. Sending that rectangle again
    // would change nothing, so the stored one is made different first and the restoring can be
    // seen.
    ASSERT_TRUE(texts->setOsdDisplayQuickArea(id, 0, 0, 1920, 10));
    const tagSOGOsdSubtitleInfo small = text(id);
    // Drops the event and push of the accepted quick position, since the last two checks expect
    // none from the refused one.
    clearAll();
    // The mark taken for the first quick position has not been cleared, and the answer is still
    // 12: for a text this command is not turned away by a held mark, unlike for a picture.
    const auto back = command(0x15, shortRequest({kScreen, id.getValue(), 0}, 16, {{9, 1920}, {11, 1000}}));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->status, 12);
    EXPECT_EQ(text(id), small) << "rectangle and flag word as before";
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(OsdCommands, StringsAreDecodedByTheEncodingFlag)
{
    addText();
    const std::string gbk = "\xD6\xD0\xCE\xC4";  // two Chinese characters in GBK
    // The same two characters in UTF-8, three bytes each. The models are expected to hold UTF-8
    // whatever the request used.
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
    SText request;
    request.text = gbk;
    request.font = gbk;
    EXPECT_FALSE(command(0x01, request.fixed(), false).has_value());
    // The command queued an event and took the mark, so the next one would be answered with 13
    // unless the mark is cleared here.
    COutputGroupOsd::clearOsdProcessorStatus();
    EXPECT_EQ(text(SOsdId(0)).textParam.content, utf8);
    EXPECT_EQ(text(SOsdId(0)).textParam.faceName, utf8);

    // The two extra bytes begin a three-byte character, so the decoded text has to end at the six
    // complete bytes before them.
    request.text = utf8 + "\xE6\x96";  // a character cut short
    EXPECT_FALSE(command(0x01, request.fixed(), true).has_value());
    COutputGroupOsd::clearOsdProcessorStatus();
    EXPECT_EQ(text(SOsdId(0)).textParam.content, utf8) << "trimmed to what is valid";

    Bytes rename = shortRequest({kScreen, 0, 0}, 37);
    // The name field of the short rename starts at byte 5 and has 32 bytes up to the end of the
    // request.
    std::copy(gbk.begin(), gbk.end(), rename.begin() + 5);
    EXPECT_FALSE(command(0x03, rename, false).has_value());
    EXPECT_EQ(text(SOsdId(0)).osdAttr.name, utf8) << "the short rename decodes like its siblings";

    request.name = gbk;
    // value_or turns a missing answer into status -1, so the comparison fails instead of reading
    // an empty optional. The new text gets id 1 because text 0 already exists.
    EXPECT_EQ(command(0x33, request.prefixed(), false).value_or(SAnswer{}).status, 0);
    EXPECT_EQ(text(SOsdId(1)).osdAttr.name, utf8);
}

// Follows one mark through its life: the command takes it when it queues work, other commands are
// refused while it is held, and it is freed when the event that owns it ends. An event queued
// without the mark must leave it alone.
TEST_F(OsdCommands, QueuedWorkKeepsTheScreenBusyUntilItEnds)
{
    addText();
    SText params;
    params.text = "Changed";
    EXPECT_FALSE(command(0x01, params.fixed()).has_value());
    ASSERT_EQ(events(), (std::vector<std::string>{"text 2 0"}));
    // The event has not started: the mark the command took refuses the next command at once.
    EXPECT_EQ(statusOf(0x06, shortRequest({kScreen, 0, 0}, 5)), std::make_pair(13, 0));
    EXPECT_EQ(statusOf(0x02, SText{}.fixed()), std::make_pair(13, 0));
    EXPECT_EQ(texts->getOsds().size(), 1u);

    // A move queued meanwhile runs without the mark, so that it cannot free the first one's.
    EXPECT_FALSE(command(0x04, shortRequest({kScreen, 0, 0}, 9, {{5, 5}})).has_value());
    std::shared_ptr<CBaseEvent> move;
    {
        std::lock_guard lock(queuedMutex);
        ASSERT_EQ(queued.size(), 2u);
        move = queued.back();
    }
    auto* moveEvent = dynamic_cast<COsdEvent*>(move.get());
    ASSERT_NE(moveEvent, nullptr);
    // afterRun is called by hand, as the captured events never run. The move ends first on
    // purpose: the mark belongs to the earlier event and must survive this.
    moveEvent->afterRun();
    EXPECT_TRUE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)));

    std::shared_ptr<CBaseEvent> first;
    {
        std::lock_guard lock(queuedMutex);
        first = queued.front();
    }
    // The owner of the mark ends, and only now is the screen free.
    dynamic_cast<COsdEvent*>(first.get())->afterRun();
    EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)));
    // The same create that gave (13, 0) above now succeeds. The value 1 is the id of the new text,
    // as id 0 is in use.
    EXPECT_EQ(statusOf(0x02, SText{}.fixed()), std::make_pair(0, 1));
}

}  // namespace
