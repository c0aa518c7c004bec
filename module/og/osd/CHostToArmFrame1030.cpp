/*
 * Carries out host requests on a screen's text and picture displays. Each localProcess() reads its
 * payload, finds the live screen through ScreenCommand, and changes the model behind getOsd() or
 * getOsdPic(); the size requests measure a text with no screen at all. Requests that lead to a
 * drawing hold a COsdDrawingPlace: it is asked for the busy mark, where one is needed, and for a
 * place in the line before the model changes, and is given the drawing afterwards. Changes that
 * need no drawing send the parameters, list answers and saves from here. An empty frame list
 * returned means no answer from this call.
 */
#include "module/og/osd/CHostToArmFrame1030.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/og/osd/COsdDrawingPlace.h"
#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/COsdParamCalculation.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/CTextOsdAnswers.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/picture/CSkia.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

// Constructing these statics registers the command classes with CObjectFactory under the strings
// given. Nothing else in this file creates a command, so a new class needs its own line here, with
// the string spelled exactly as it will be asked for.
CObjectFactory::Register1<CHostToArmFrame103001> s_register103001("CHostToArmFrame103001");
CObjectFactory::Register1<CHostToArmFrame103031> s_register103031("CHostToArmFrame103031");
CObjectFactory::Register1<CHostToArmFrame103002> s_register103002("CHostToArmFrame103002");
CObjectFactory::Register1<CHostToArmFrame103033> s_register103033("CHostToArmFrame103033");
CObjectFactory::Register1<CHostToArmFrame103003> s_register103003("CHostToArmFrame103003");
CObjectFactory::Register1<CHostToArmFrame103035> s_register103035("CHostToArmFrame103035");
CObjectFactory::Register1<CHostToArmFrame103004> s_register103004("CHostToArmFrame103004");
CObjectFactory::Register1<CHostToArmFrame103005> s_register103005("CHostToArmFrame103005");
CObjectFactory::Register1<CHostToArmFrame103006> s_register103006("CHostToArmFrame103006");
CObjectFactory::Register1<CHostToArmFrame103007> s_register103007("CHostToArmFrame103007");
CObjectFactory::Register1<CHostToArmFrame103008> s_register103008("CHostToArmFrame103008");
CObjectFactory::Register1<CHostToArmFrame103009> s_register103009("CHostToArmFrame103009");
CObjectFactory::Register1<CHostToArmFrame10300a> s_register10300a("CHostToArmFrame10300a");
CObjectFactory::Register1<CHostToArmFrame10300b> s_register10300b("CHostToArmFrame10300b");
CObjectFactory::Register1<CHostToArmFrame10300c> s_register10300c("CHostToArmFrame10300c");
CObjectFactory::Register1<CHostToArmFrame103032> s_register103032("CHostToArmFrame103032");
CObjectFactory::Register1<CHostToArmFrame10300d> s_register10300d("CHostToArmFrame10300d");
CObjectFactory::Register1<CHostToArmFrame103034> s_register103034("CHostToArmFrame103034");
CObjectFactory::Register1<CHostToArmFrame103010> s_register103010("CHostToArmFrame103010");
CObjectFactory::Register1<CHostToArmFrame103015> s_register103015("CHostToArmFrame103015");

using Bytes = std::vector<uint8_t>;
using FrameList = CBaseFrame::FrameList;
using ScreenCommand::u16;
using ScreenCommand::u32;

// The longest string a length-prefixed request may carry.
constexpr uint32_t kMaxStringLength = 2048;
// The display dimension across the text from which the text size is derived.
constexpr uint16_t kMinTextDimension = 16;
// The fixed-size text request.
constexpr std::size_t kTextRequestSize = 1188;
// The bytes behind the last string of the long form. readFields() with offsets 6 and 46 reads as
// far as byte 46 + 18 = 64, so 72 covers it. The drawing fields end at byte 6 + 29 = 35, which is
// why half of it, 36 bytes, still holds them all.
constexpr std::size_t kTailSize = 72;
// measure() fills bytes 0-3 and 12-21 of these; the others stay zero.
constexpr std::size_t kSizeAnswerLength = 32;
// The bytes that name what a delete (screen, item, kind) and a clear (screen, kind) remove.
constexpr std::size_t kDeleteTargetLength = 3;
constexpr std::size_t kClearTargetLength = 2;

// Wraps one answer in the list that localProcess() returns. It serves refusals as well as
// successes: the status tells them apart. `value` carries a single number, such as the id of a
// created item, and `data` a longer body, such as the 32 bytes of a size answer.
FrameList reply(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value = 0, const uint8_t* data = nullptr,
                uint16_t length = 0)
{
    FrameList frames;
    // When no frame comes back, the list stays empty and the caller returns it as it would return
    // no answer.
    if (auto frame = command.responseSuccess(static_cast<tagEReturnStatus>(status), value, data, length, true)) {
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Start-up builds the device model and its screens; a request before then changes nothing.
bool deviceReady()
{
    return ScreenCommand::manager() != nullptr;
}

// The callers treat whatever is not EOsdType_Text as a picture, so a kind byte that is neither of
// the two goes to the picture model unless the command tests for it first.
bool isText(uint8_t osdType)
{
    return osdType == EOsdType_Text;
}

// The screen's display parameters to its output cards, on this thread.
void sendOsdParams(const std::shared_ptr<COutputGroup>& screen)
{
    // The set is taken by reference: ogOsd joins the kinds already collected there, and
    // SendParamToFpga() gets them all together. A copy here would leave the collected set without
    // ogOsd.
    std::set<EFpgaParam>& kinds = CHostToArmBaseFrame::getSendParamFlagToFpga();
    kinds.insert(ogOsd);
    CHostToArmFrame10::SendParamToFpga(screen, kinds);
}

// Call it after the model has changed. The models come as a set of pointers, so one named twice is
// handed over once.
void save(const std::set<IBaseStoreParam*>& models)
{
    SStoreParamItem(models, {}, false).activeSaveThread();
}

// The casts are needed because the two models are of different types and a conditional expression
// must give one: both become the base pointer that save() takes. The pointer is borrowed from the
// screen.
IBaseStoreParam* modelOf(COutputGroup& screen, uint8_t osdType)
{
    return isText(osdType) ? static_cast<IBaseStoreParam*>(screen.getOsd())
                           : static_cast<IBaseStoreParam*>(screen.getOsdPic());
}

// The two list answers of a kind, each reporting the one item.
template <class Older, class Newer>
void pushListsOf(const CHostToArmBaseFrame& command, SScreenGroupId screen, SOsdId id)
{
    // Both answers name the same single pair of screen and item and leave in one push, so a host
    // that reads either form learns of the same change.
    auto older = command.getSharedPtrUploadObj<Older>();
    auto newer = command.getSharedPtrUploadObj<Newer>();
    older->setOsdPairs({{screen, id}});
    newer->setOsdPairs({{screen, id}});
    IDataToHost::pushSharedPtrToHost({older, newer}, UploadMethod_Active);
}

// Picks the pair of answer types by kind. A picture move does not come through here:
// CHostToArmFrame103004 pushes CUpload04b9 alone.
void pushLists(const CHostToArmBaseFrame& command, uint8_t osdType, SScreenGroupId screen, SOsdId id)
{
    if (isText(osdType)) {
        pushListsOf<Obsolete::CUpload003b, CUpload05b9>(command, screen, id);
    } else {
        pushListsOf<CUpload0042, CUpload04b9>(command, screen, id);
    }
}

// The screen's text-display change counter.
void pushCounter(const CHostToArmBaseFrame& command, SScreenGroupId screen)
{
    auto counter = command.getSharedPtrUploadObj<CUpload0033>();
    counter->setParamID(osd, screen);
    IDataToHost::pushSharedPtrToHost({counter}, UploadMethod_Active);
}

// ---- requests

struct STextRequest {
    // The values are kept as the host sent them, whichever wire form they came in. A field that a
    // form does not carry keeps its default: the request of CHostToArmFrame103031 has no name, so
    // `name` stays empty there.
    uint8_t groupIdx = 0;
    uint8_t id = 0;
    uint8_t osdType = 0;
    uint8_t enable = 0;
    uint8_t fontEffect = 0;
    std::string faceName;
    uint16_t fontSize = 0;
    tagSOGOsdColor fontColor;
    tagSOGOsdColor backColor;
    // A set of bits. kVertical decides which dimension belowMinimum() tests, and the quick
    // position command adds kCustomDisplaySize to the stored value.
    uint16_t textPictureEffectFlag = 0;
    tagSOGOsdSize customPictureSize;
    uint16_t spacing = 0;
    std::string content;
    uint8_t enableScroll = 0;
    uint8_t scrollDirection = 0;
    uint32_t scrollSpeed = 0;
    uint8_t posLock = 0;
    tagSOGOsdRect displayPos;
    uint8_t transparency = 0;
    std::string name;
};

// A colour takes eight bytes: two single ones and three 16-bit values. That is why the second
// colour in readFields() stands eight bytes behind the first, at 10 after 2. The vector must reach
// at + 7, as the indexing is not checked.
tagSOGOsdColor colorAt(const Bytes& bytes, std::size_t at)
{
    return {bytes[at], bytes[at + 1], u16(bytes, at + 2), u16(bytes, at + 4), u16(bytes, at + 6)};
}

// Eight bytes in the order x, y, width, height. Used for the placement of a text request and for
// the quick position.
tagSOGOsdRect rectAt(const Bytes& bytes, std::size_t at)
{
    return {u16(bytes, at), u16(bytes, at + 2), u16(bytes, at + 4), u16(bytes, at + 6)};
}

// The fields that are not strings: the drawing ones from `drawing` on (bytes 70-99 of the fixed
// form), the placement ones from `placement` on (bytes 1130-1148).
void readFields(const Bytes& bytes, std::size_t drawing, std::size_t placement, STextRequest& r)
{
    // The switch and the font effect are at bytes 4 and 5 of whatever buffer is passed, not
    // relative to the two offsets: in the fixed form that is the request's head, in the
    // length-prefixed forms the tail's. The buffer must reach both drawing + 29 and placement +
    // 18, that is 99 and 1148 for the fixed form, 35 and 64 for a tail.
    r.enable = bytes[4];
    r.fontEffect = bytes[5];
    r.fontSize = u16(bytes, drawing);
    r.fontColor = colorAt(bytes, drawing + 2);
    r.backColor = colorAt(bytes, drawing + 10);
    r.textPictureEffectFlag = u16(bytes, drawing + 18);
    r.customPictureSize = {u16(bytes, drawing + 20), u16(bytes, drawing + 22)};
    // The four bytes from drawing + 24 to drawing + 27 are passed over.
    r.spacing = u16(bytes, drawing + 28);
    r.enableScroll = bytes[placement];
    r.scrollDirection = bytes[placement + 1];
    r.scrollSpeed = u32(bytes, placement + 2);
    // The speed before it takes four bytes, placement + 2 to + 5; the three after those are passed
    // over.
    r.posLock = bytes[placement + 9];
    r.displayPos = rectAt(bytes, placement + 10);
    r.transparency = bytes[placement + 18];
}

// Reads one fixed-width string field: `field` is the width in bytes, not the length of the text.
// The caller keeps at + field inside the vector, since only the pointer is passed on.
std::string decoded(const CHostToArmBaseFrame& command, const Bytes& bytes, std::size_t at, std::size_t field)
{
    return command.getEncodingString(bytes.data() + at, field, EncodeMode_UTF8);
}

STextRequest fixedRequest(const CHostToArmBaseFrame& command)
{
    // The whole request is copied once and cut by offset: font name at 6-69, drawing fields from
    // 70, text at 100-1123, placement from 1130, name at 1156-1187. The last field ends at 1156 +
    // 32 = 1188, which is kTextRequestSize, so moving or widening a field means checking that size
    // too.
    const Bytes bytes = command.getDataCopiedVector(kTextRequestSize, 0);
    STextRequest r;
    r.groupIdx = bytes[0];
    r.id = bytes[1];
    r.osdType = bytes[2];
    readFields(bytes, 70, 1130, r);
    r.faceName = decoded(command, bytes, 6, 64);
    r.content = decoded(command, bytes, 100, 1024);
    r.name = decoded(command, bytes, 1156, 32);
    return r;
}

// The strings of a length-prefixed request, the first length at `firstLength`, each refused above
// kMaxStringLength before anything behind it is read; the offset after the last one.
struct SPrefixedStrings {
    // In the order of the labels passed to prefixedStrings(), one for each label. Callers index it
    // directly, so the number of labels they pass must match the strings they read.
    std::vector<std::string> strings;
    std::size_t end = 0;
};

// Walks the strings one after another: a 4-byte length, then that many bytes. The labels set how
// many strings are read and name them in the log. With the first length at 8 and strings of 5 and
// 0 bytes, the second length is at 8 + 4 + 5 = 17 and `end` is 17 + 4 + 0 = 21.
std::optional<SPrefixedStrings> prefixedStrings(const CHostToArmBaseFrame& command, const char* who,
                                                std::size_t firstLength, std::initializer_list<const char*> labels)
{
    SPrefixedStrings read;
    std::size_t at = firstLength;
    for (const char* label : labels) {
        const uint32_t length = u32(command.getDataCopiedVector(4, at), 0);
        // A length of exactly 2048 still passes. The length comes from the host, and without this
        // test it would set the size of the copy below, up to the largest 32-bit value.
        if (length > kMaxStringLength) {
            spdlog::error(" {} {}:{} is too long", who, label, length);
            return std::nullopt;
        }
        // The length counts bytes as sent, so the offset moves on by it and not by the size of the
        // decoded string, which may differ.
        const Bytes text = command.getDataCopiedVector(length, at + 4);
        read.strings.push_back(command.getEncodingString(text.data(), text.size(), EncodeMode_UTF8));
        // The test above keeps 4 + length at 2052 or less, so the 32-bit sum cannot wrap.
        at += 4 + length;
    }
    read.end = at;
    return read;
}

// The long length-prefixed form: head, OSD name, font name, text, tail.
std::optional<STextRequest> prefixedRequest(const CHostToArmBaseFrame& command, const char* who,
                                            std::initializer_list<const char*> labels)
{
    // The first length is at byte 8; of the head before it only bytes 0-2 are used. Strings of 4,
    // 5 and 10 bytes put the tail at 8 + 8 + 9 + 14 = 39. Three labels are required, because
    // strings[0] to strings[2] are read below without a test.
    const std::optional<SPrefixedStrings> read = prefixedStrings(command, who, 8, labels);
    if (!read) {
        return std::nullopt;
    }
    const Bytes head = command.getDataCopiedVector(3, 0);
    STextRequest r;
    r.groupIdx = head[0];
    r.id = head[1];
    r.osdType = head[2];
    readFields(command.getDataCopiedVector(kTailSize, read->end), 6, 46, r);
    r.name = read->strings[0];
    r.faceName = read->strings[1];
    r.content = read->strings[2];
    return r;
}

// Logs every field of the request except the two colours. The level is a parameter so that
// CHostToArmFrame10300d can log at debug what the other commands log at info.
void logRequest(const char* who, const STextRequest& r, spdlog::level::level_enum level = spdlog::level::info)
{
    spdlog::log(level,
                "{} groupIdx {} id {} osdType {} enable {} fontEffect {} faceName {} fontSize {} flag {} custom {}x{} "
                "spacing {} content {} scroll {} {} {} posLock {} display {} {} {} {} transparency {} name {}",
                who, r.groupIdx, r.id, r.osdType, r.enable, r.fontEffect, r.faceName, r.fontSize,
                r.textPictureEffectFlag, r.customPictureSize.width, r.customPictureSize.height, r.spacing, r.content,
                r.enableScroll, r.scrollDirection, r.scrollSpeed, r.posLock, r.displayPos.x, r.displayPos.y,
                r.displayPos.width, r.displayPos.height, r.transparency, r.name);
}

// Copies the fields that shape the drawn text. It does not set `reserved`; setTextParam() does so
// itself for the request's switch.
tagSOGOsdTextParam textParamOf(const STextRequest& r)
{
    tagSOGOsdTextParam p;
    p.textEffectFlag = r.fontEffect;
    p.faceName = r.faceName;
    p.fontSize = r.fontSize;
    p.fontColor = r.fontColor;
    p.backColor = r.backColor;
    p.textPictureEffectFlag = r.textPictureEffectFlag;
    p.customPictureSize = r.customPictureSize;
    p.spacing = r.spacing;
    p.content = r.content;
    return p;
}

// The direction is brought to 0 or 1, so a host's 2 is stored as 1. The switch and the speed are
// taken over unchanged.
tagSOGOsdScroll scrollOf(uint8_t enable, uint8_t direction, uint32_t speed)
{
    return {enable, static_cast<uint8_t>(direction != 0 ? 1 : 0), speed};
}

// The settings a request describes: all of them, or the drawing ones alone (a live measurement,
// whose id, switch, lock and transparency keep their defaults).
tagSOGOsdSubtitleInfo recordOf(const STextRequest& r, bool drawingOnly)
{
    tagSOGOsdSubtitleInfo info;
    info.osdAttr.type = EOsdType_Text;
    info.osdAttr.name = r.name;
    info.osdAttr.display = r.displayPos;
    info.osdAttr.scroll = scrollOf(r.enableScroll, r.scrollDirection, r.scrollSpeed);
    info.textParam = textParamOf(r);
    // The id matters only to a record that goes to the model; a measurement looks at the text and
    // its area, so its record can do without an item.
    if (!drawingOnly) {
        info.osdAttr.id = SOsdId(r.id);
        info.osdAttr.enable = r.enable;
        info.osdAttr.posLock = r.posLock;
        info.osdAttr.transparency = r.transparency;
    }
    return info;
}

// The display dimension across the text is too small to derive a text size from.
bool belowMinimum(uint16_t effectFlag, uint16_t width, uint16_t height)
{
    // Vertical text is tested by its width, other text by its height. The limit itself passes:
    // horizontal text 400 wide and 16 high is accepted, 400 by 15 is refused, and the same 400 by
    // 15 with kVertical set passes because its width counts.
    return (effectFlag & tagSOGOsdTextParam::kVertical) != 0 ? width < kMinTextDimension : height < kMinTextDimension;
}

// Only the position of `stored` is used, with the new size beside it. Reaching the edge is
// allowed: on a canvas 1920 wide, an item at x 1800 may be 120 wide, while 121 counts as beyond.
bool beyondCanvas(const COutputGroup& screen, const tagSOGOsdRect& stored, uint16_t width, uint16_t height)
{
    const auto [canvasWidth, canvasHeight] = screen.getLayerCanvas();
    return uint32_t(stored.x) + width > canvasWidth || uint32_t(stored.y) + height > canvasHeight;
}

// The canvas a text needs, measured on this thread with a renderer of its own, with the advice
// when it passes the limits.
struct SSizeAnswer {
    std::array<uint8_t, kSizeAnswerLength> bytes{};
    bool exceeded = false;
};

// Low byte first, whatever the byte order of the machine: 1920 (0x0780) at 0 gives 0x80 in byte 0
// and 0x07 in byte 1. It writes at and at + 1, so `at` may be 30 at most.
void putLe16(std::array<uint8_t, kSizeAnswerLength>& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Touches no model and queues nothing; the record is passed in and the result handed back. Callers
// use it before or after a change as they need, and must act on `exceeded` themselves.
SSizeAnswer measure(const tagSOGOsdSubtitleInfo& record, bool quickPosition)
{
    std::shared_ptr<CGraphicProcessor> renderer = std::make_shared<CSkia>();
    // The settings go into the renderer first, since the canvas size read from it below is the
    // result of them. The same call gives the advice for a text that passes the limits.
    const tagSOGOsdErrorResolution advice =
        COsdParamCalculation::setParamToGraphicsProcessorWithAeraResulotion(record, renderer, quickPosition);
    int width = 0;
    int height = 0;
    renderer->getCanvasSize(width, height);
    spdlog::info("osd canvas width {} height {}", width, height);
    SSizeAnswer answer;
    putLe16(answer.bytes, 0, static_cast<uint16_t>(width));
    putLe16(answer.bytes, 2, static_cast<uint16_t>(height));
    // The advice is written whether or not a limit was passed. Bytes 4-11 and 22-31 are not
    // written and go out as zeros, because `bytes` starts zeroed.
    putLe16(answer.bytes, 12, advice.adviceFlags);
    putLe16(answer.bytes, 14, advice.textCnt);
    putLe16(answer.bytes, 16, advice.fontSizePercent);
    putLe16(answer.bytes, 18, advice.textSpacePercent);
    putLe16(answer.bytes, 20, advice.WidthorHeight);
    answer.exceeded = advice.error != 0;
    return answer;
}

// The 32 bytes go out with the refusal too, so that the host gets the measured size and the advice
// along with the error status.
FrameList replySize(CHostToArmBaseFrame& command, const SSizeAnswer& size)
{
    return reply(command, size.exceeded ? EErrorCode::resource_quantity_limit_exceeded : EErrorCode::success, 0,
                 size.bytes.data(), static_cast<uint16_t>(size.bytes.size()));
}

// ---- steps shared by several members

FrameList setTextParam(CHostToArmBaseFrame& command, const char* who, const STextRequest& r)
{
    // Shared by 0x01 and 0x31. A refusal gets an answer, while a request that is carried out, or
    // that changes nothing, returns no frame from here.
    logRequest(who, r);
    if (r.osdType == EOsdType_Picture) {
        spdlog::error("{} SSetOGOsdTextParam: param error!", who);
        return reply(command, EErrorCode::invalid_argument);
    }
    if (!deviceReady()) {
        return {};
    }
    const SScreenGroupId screenId(r.groupIdx);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("{} SSetOGOsdTextParam: invalid param!", who);
        return reply(command, EErrorCode::invalid_argument);
    }
    COsdDrawingPlace drawing(command);
    // The order matters: first the mark, then the place in the line, and only then the model.
    // Either refusal therefore leaves the item as it was, and no change is stored whose drawing
    // could not be queued.
    if (!drawing.takeMark(screenId, EOsdType_Text)) {
        spdlog::error("{} SSetOGOsdTextParam: busy!", who);
        return reply(command, EErrorCode::device_or_resource_busy);
    }
    if (auto refused = drawing.refuseWhenFull(COsdDrawingPlace::textItem(screenId, SOsdId(r.id), updateOsd), who)) {
        return *refused;
    }
    tagSOGOsdTextParam param = textParamOf(r);
    // setOsdTextParam() takes the id and the text parameters alone, so the request's switch
    // travels in the parameters' `reserved` field.
    param.reserved = r.enable;
    // A setter that returns false queues no drawing; the place taken above is then left unused.
    if (screen->getOsd()->setOsdTextParam(SOsdId(r.id), param)) {
        drawing.queueText(updateOsd, screenId, SOsdId(r.id), {});
    }
    return {};
}

// Shared by 0x02 and 0x33. The request's id, switch and lock are not used for the new item; the id
// the model gives it goes back to the host in the answer's value.
FrameList createText(CHostToArmBaseFrame& command, const char* who, const STextRequest& r)
{
    logRequest(who, r);
    if (!deviceReady()) {
        return {};
    }
    const SScreenGroupId screenId(r.groupIdx);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("{} SNewOOsd: invalid param!", who);
        return reply(command, EErrorCode::invalid_argument);
    }
    COsdDrawingPlace drawing(command);
    if (!drawing.takeMark(screenId, EOsdType_Text)) {
        spdlog::error("{} SNewOOsd: busy!", who);
        return reply(command, EErrorCode::device_or_resource_busy);
    }
    // Tested with the size the host asked for, before a place in the line is taken, so that a text
    // too small to draw takes none.
    if (belowMinimum(r.textPictureEffectFlag, r.displayPos.width, r.displayPos.height)) {
        spdlog::error("{} SNewOOsd: resource exceed min limit!", who);
        return reply(command, EErrorCode::argument_out_of_domain);
    }
    if (r.osdType != EOsdType_Text) {
        spdlog::error("{}::localProcess : unrecognized error", who);
        return reply(command, EErrorCode::invalid_argument);
    }
    // The new item's id comes from the model: the place is taken for no item yet.
    if (auto refused = drawing.refuseWhenFull(COsdDrawingPlace::textItem(screenId, SOsdId(0xFF), newOsd), who)) {
        return *refused;
    }
    // A new item starts switched off and unlocked, under the id the model gives it.
    tagSOGOsdSubtitleInfo item;
    item.osdAttr.type = EOsdType_Text;
    item.osdAttr.name = r.name;
    item.osdAttr.scroll = scrollOf(r.enableScroll, r.scrollDirection, r.scrollSpeed);
    item.osdAttr.display = r.displayPos;
    item.osdAttr.transparency = r.transparency;
    item.textParam = textParamOf(r);
    SOsdId created;
    if (!screen->getOsd()->newOsd(item, created)) {
        // Told apart from a creation: the screen holds its nine items or has no free id.
        spdlog::error("{} SNewOOsd: no room for a new subtitle on screen {}", who, r.groupIdx);
        return reply(command, EErrorCode::resource_quantity_limit_exceeded);
    }
    // This must come before the drawing is queued. Drawings of one item replace each other while
    // they wait, so two creations both queued under the 0xFF used for the reservation would count
    // as one item, and the second would push out the first.
    drawing.setItem(COsdDrawingPlace::textItem(screenId, created, newOsd));
    drawing.queueText(newOsd, screenId, created, {});
    return reply(command, EErrorCode::success, created.getValue());
}

// Shared by 0x03 and 0x35, for both kinds of display. A name is stored and listed but not drawn,
// so there is no busy mark and no place in the line here.
FrameList rename(CHostToArmBaseFrame& command, const char* who, uint8_t groupIdx, uint8_t id, uint8_t osdType,
                 const std::string& name)
{
    spdlog::info("{} groupIdx {} id {} osdType {} name {}", who, groupIdx, id, osdType, name);
    if (!deviceReady()) {
        return {};
    }
    const SScreenGroupId screenId(groupIdx);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("{} SSetOGOsdName: invalid param!", who);
        return reply(command, EErrorCode::invalid_argument);
    }
    // An unknown item is not tested for separately: the setter's result alone decides whether the
    // lists are pushed and the model is saved. The command returns no frame either way.
    const bool changed = isText(osdType) ? screen->getOsd()->setOsdName(SOsdId(id), name)
                                         : screen->getOsdPic()->setOsdName(SOsdId(id), name);
    if (changed) {
        pushLists(command, osdType, screenId, SOsdId(id));
        save({modelOf(*screen, osdType)});
    }
    return {};
}

// Full setting, both forms. The older form measures the canvas first and answers its size.
FrameList setAll(CHostToArmBaseFrame& command, const char* who, const char* typeLog, const STextRequest& r,
                 bool measured)
{
    // Before start-up this answers success with nothing changed, where setTextParam() and
    // createText() return no frame.
    if (!deviceReady()) {
        return reply(command, EErrorCode::success);
    }
    const SScreenGroupId screenId(r.groupIdx);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("{} SSetOGSubtitle: invalid param!", who);
        return reply(command, EErrorCode::invalid_argument);
    }
    COsdDrawingPlace drawing(command);
    if (!drawing.takeMark(screenId, EOsdType_Text)) {
        spdlog::error("{} SSetOGSubtitle: busy!", who);
        return reply(command, EErrorCode::device_or_resource_busy);
    }
    if (r.osdType != EOsdType_Text) {
        // Only text items are set here; a refusal must not read as success.
        spdlog::error("{}", typeLog);
        return reply(command, EErrorCode::function_not_supported);
    }
    if (belowMinimum(r.textPictureEffectFlag, r.displayPos.width, r.displayPos.height)) {
        spdlog::error("{} SSetOGSubtitle: resouce exceed min limit!", who);
        return reply(command, EErrorCode::argument_out_of_domain);
    }
    if (auto refused = drawing.refuseWhenFull(COsdDrawingPlace::textItem(screenId, SOsdId(r.id), updateOsd), who)) {
        return *refused;
    }
    const tagSOGOsdSubtitleInfo record = recordOf(r, false);
    std::optional<SSizeAnswer> size;
    // Measured before setOsd(), so a text that passes the limits is refused with the stored item
    // untouched. When `measured` is false, `size` stays empty, and that same emptiness picks the
    // plain answer at the end.
    if (measured) {
        size = measure(record, false);
        if (size->exceeded) {
            return replySize(command, *size);
        }
    }
    // Stores the whole record, placement, switch, lock and transparency included, unlike
    // setTextParam(), which hands over the text parameters and the switch.
    if (screen->getOsd()->setOsd(SOsdId(r.id), record)) {
        drawing.queueText(updateOsd, screenId, SOsdId(r.id), {});
    }
    return size ? replySize(command, *size) : reply(command, EErrorCode::success);
}

// Needs no screen and no started device: groupIdx and id of the request play no part, the model is
// not touched and no drawing is queued. The log text is the caller's, as the two forms word it
// differently.
FrameList liveSize(CHostToArmBaseFrame& command, const char* minLog, const STextRequest& r)
{
    if (belowMinimum(r.textPictureEffectFlag, r.displayPos.width, r.displayPos.height)) {
        spdlog::error("{}", minLog);
        return reply(command, EErrorCode::argument_out_of_domain);
    }
    return replySize(command, measure(recordOf(r, true), false));
}

// Switches off every item of the screen that is on, text items first, pushing each one's lists.
// Which kinds it switched off.
struct SClosed {
    // Set when enableOsd() returned true for at least one item of the kind. It can stay false
    // although items were listed as on.
    bool text = false;
    bool picture = false;
};

// Changes the models and pushes the lists, but saves nothing and sends nothing to the cards: the
// caller does that from the result. A null `who` leaves out the two log lines.
SClosed closeAll(const CHostToArmBaseFrame& command, COutputGroup& screen, SScreenGroupId screenId, const char* who)
{
    SClosed closed;
    // The ids are copied into a set first, because the loop switches off the very items that the
    // list is made of.
    const std::set<SOsdId> texts = screen.getOsd()->getEnabledOsd(EOsdType_Text);
    if (!texts.empty() && who != nullptr) {
        spdlog::info("{} close enabled subtitles of screen {}", who, screenId.getValue());
    }
    for (const SOsdId id : texts) {
        // enableOsd() must stand on the left of the ||. The other way round, the first item
        // switched off would make closed.text true and the following ones would be skipped and
        // stay on. The picture loop below follows the same rule.
        closed.text = screen.getOsd()->enableOsd(id, 0) || closed.text;
        pushLists(command, EOsdType_Text, screenId, id);
    }
    const std::set<SOsdId> pictures = screen.getOsdPic()->getEnabledOsd(EOsdType_Picture);
    if (!pictures.empty() && who != nullptr) {
        spdlog::info("{} close enabled osd pictures of screen {}", who, screenId.getValue());
    }
    for (const SOsdId id : pictures) {
        closed.picture = screen.getOsdPic()->enableOsd(id, 0) || closed.picture;
        pushLists(command, EOsdType_Picture, screenId, id);
    }
    return closed;
}

}  // namespace

// ---- 0x01, 0x31 text parameters

CHostToArmFrame103001::CHostToArmFrame103001(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103001::localProcess()
{
    dumpFrame();
    return setTextParam(*this, "CHostToArmFrame103001", fixedRequest(*this));
}

CHostToArmFrame103031::CHostToArmFrame103031(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103031::localProcess()
{
    dumpFrame();
    const char* who = "CHostToArmFrame103031";
    // This form has two strings, font name then text, and no display name. The numbers used as
    // indexes further down follow this order.
    const std::optional<SPrefixedStrings> read = prefixedStrings(*this, who, 8, {"osd font Len", "text Len"});
    if (!read) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    const Bytes head = getDataCopiedVector(3, 0);
    STextRequest r;
    r.groupIdx = head[0];
    r.id = head[1];
    r.osdType = head[2];
    // Its tail is the first half of the long form's: no placement fields.
    Bytes tail = getDataCopiedVector(kTailSize / 2, read->end);
    // readFields() also reads the placement, from byte 46 up to 64, and would run past the 36
    // bytes received. Padding to 72 makes those fields zero; setTextParam() does not apply them,
    // so the zeros reach no item.
    tail.resize(kTailSize, 0);
    readFields(tail, 6, 46, r);
    r.faceName = read->strings[0];
    r.content = read->strings[1];
    return setTextParam(*this, who, r);
}

// ---- 0x02, 0x33 create

CHostToArmFrame103002::CHostToArmFrame103002(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103002::localProcess()
{
    dumpFrame();
    return createText(*this, "CHostToArmFrame103002", fixedRequest(*this));
}

CHostToArmFrame103033::CHostToArmFrame103033(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103033::localProcess()
{
    dumpFrame();
    const char* who = "CHostToArmFrame103033";
    // The labels stand for name, font name and text, in the order prefixedRequest() assigns them.
    // A length above the limit is answered as an invalid argument before createText() is reached.
    const std::optional<STextRequest> r = prefixedRequest(*this, who, {"osd nameLen", "font Len", "text Len"});
    if (!r) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    return createText(*this, who, *r);
}

// ---- 0x03, 0x35 rename

CHostToArmFrame103003::CHostToArmFrame103003(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103003::localProcess()
{
    dumpFrame();
    // Bytes 0-2 name screen, item and kind, and the name fills bytes 5-36: 5 + 32 = 37.
    const Bytes bytes = getDataCopiedVector(37, 0);
    // Decoded like every other name of this family, so that the list answers carry UTF-8.
    return rename(*this, "CHostToArmFrame103003", bytes[0], bytes[1], bytes[2], decoded(*this, bytes, 5, 32));
}

CHostToArmFrame103035::CHostToArmFrame103035(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103035::localProcess()
{
    dumpFrame();
    const char* who = "CHostToArmFrame103035";
    // The length stands at byte 6 here, not at 8 as in the longer forms, and one string follows
    // it. Nothing behind that string is read.
    const std::optional<SPrefixedStrings> read = prefixedStrings(*this, who, 6, {"osd name Len"});
    if (!read) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    const Bytes head = getDataCopiedVector(3, 0);
    return rename(*this, who, head[0], head[1], head[2], read->strings[0]);
}

// ---- 0x04 move

CHostToArmFrame103004::CHostToArmFrame103004(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103004::localProcess()
{
    dumpFrame();
    const Bytes bytes = getDataCopiedVector(9, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId id(bytes[1]);
    const uint16_t x = u16(bytes, 5);
    const uint16_t y = u16(bytes, 7);
    spdlog::info("CHostToArmFrame103004 groupIdx {} id {} osdType {} x {} y {}", bytes[0], bytes[1], bytes[2], x, y);
    // Start-up not finished and an unknown screen end the same way here, without an answer.
    const std::shared_ptr<COutputGroup> screen = deviceReady() ? ScreenCommand::liveScreen(screenId) : nullptr;
    if (screen == nullptr) {
        return {};
    }
    // No busy mark is taken for a move, whichever the kind; only a place in the line is asked for
    // below.
    COsdDrawingPlace drawing(*this);
    if (!isText(bytes[2])) {
        // A picture display lives inside the canvas; the list kept at power-off holds no other.
        tagSOGOsdPicInfo info;
        // The bounds are tested with the new position and the stored size. For an unknown id there
        // is no size to test, so the test is skipped and setOsdDisplayPos() decides what becomes
        // of the request.
        if (screen->getOsdPic()->getOsdInfo(id, info) &&
            !screen->getOsdPic()->displayWithinBounds(
                {x, y, info.osdAttr.display.width, info.osdAttr.display.height})) {
            spdlog::error("CHostToArmFrame103004 SSetOGSubtitleDisplayPos: resource exceed!");
            return reply(*this, EErrorCode::resource_quantity_limit_exceeded);
        }
        if (auto refused = drawing.refuseWhenFull(COsdDrawingPlace::pictureItem(screenId, id, updateOsd, {}, true),
                                                  "CHostToArmFrame103004")) {
            return *refused;
        }
        if (screen->getOsdPic()->setOsdDisplayPos(id, x, y)) {
            // Takes the same operation, flags and last argument as the pictureItem() call above,
            // so that the reserved place names the very work queued here.
            drawing.queuePicture(updateOsd, {}, screenId, id, {}, true);
            auto newer = getSharedPtrUploadObj<CUpload04b9>();
            newer->setOsdPairs({{screenId, id}});
            IDataToHost::pushSharedPtrToHost({newer}, UploadMethod_Active);
        }
        return {};
    }
    // The text form never answers.
    if (auto refused = drawing.refuseWhenFull(COsdDrawingPlace::textItem(screenId, id, updateOsd, false),
                                              "CHostToArmFrame103004", false)) {
        return *refused;
    }
    // The model is changed first, since the queued event, the parameters sent here and the lists
    // all report the new position. If the setter returns false, none of them goes out.
    if (screen->getOsd()->setOsdDisplayPos(id, x, y)) {
        // A move needs no new drawing: the event sends the parameters alone.
        drawing.queueText(updateOsd, screenId, id, {}, false);
        sendOsdParams(screen);
        pushLists(*this, EOsdType_Text, screenId, id);
    }
    return {};
}

// ---- 0x05 resize

CHostToArmFrame103005::CHostToArmFrame103005(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103005::localProcess()
{
    dumpFrame();
    // The width is in bytes 5-6 and the height in bytes 7-8, where a move carries x and y.
    const Bytes bytes = getDataCopiedVector(9, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId id(bytes[1]);
    const uint8_t osdType = bytes[2];
    const uint16_t width = u16(bytes, 5);
    const uint16_t height = u16(bytes, 7);
    spdlog::info("CHostToArmFrame103005 groupIdx {} id {} osdType {} width {} height {}", bytes[0], bytes[1], osdType,
                 width, height);
    if (!deviceReady()) {
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame103005 SSetOGOsdDisplaySize: invalid param!");
        return reply(*this, EErrorCode::invalid_argument);
    }
    COsdDrawingPlace drawing(*this);
    if (auto refused =
            drawing.refuseWhileBusy(screenId, osdType, "CHostToArmFrame103005 SSetOGOsdDisplaySize: busy!")) {
        return *refused;
    }
    if (auto refused =
            drawing.refuseWhenFull(isText(osdType) ? COsdDrawingPlace::textItem(screenId, id, updateOsd)
                                                   : COsdDrawingPlace::pictureItem(screenId, id, updateOsd, {1, 0}),
                                   "CHostToArmFrame103005")) {
        return *refused;
    }
    if (!isText(osdType)) {
        tagSOGOsdPicInfo info;
        // The stored position is needed for the bounds test below, so an unknown picture is
        // refused here. A move of an unknown picture, by contrast, goes on to the setter.
        if (!screen->getOsdPic()->getOsdInfo(id, info)) {
            spdlog::error("CHostToArmFrame103005 SSetOGOsdDisplaySize: invalid param!");
            return reply(*this, EErrorCode::invalid_argument);
        }
        if (!screen->getOsdPic()->displayWithinBounds(
                {info.osdAttr.display.x, info.osdAttr.display.y, width, height})) {
            spdlog::error("CHostToArmFrame103005 SSetOGOsdDisplaySize: resource exceed!");
            return reply(*this, EErrorCode::resource_quantity_limit_exceeded);
        }
        if (screen->getOsdPic()->setOsdDisplaySize(id, width, height)) {
            drawing.queuePicture(updateOsd, {1, 0}, screenId, id, {});
        }
        return {};
    }
    // A copy of the stored item: its effect flag, position and text are what the new size is
    // tested against.
    tagSOGOsdSubtitleInfo info;
    if (!screen->getOsd()->getOsdInfo(id, info)) {
        spdlog::error("CHostToArmFrame103005 SSetOGOsdDisplaySize: invalid param!");
        return reply(*this, EErrorCode::invalid_argument);
    }
    if (belowMinimum(info.textParam.textPictureEffectFlag, width, height)) {
        spdlog::error("CHostToArmFrame103005 SSetOGOsdDisplaySize: resource exceed min limit!");
        return reply(*this, EErrorCode::argument_out_of_domain);
    }
    if (beyondCanvas(*screen, info.osdAttr.display, width, height)) {
        spdlog::error("CHostToArmFrame103005 SSetOGOsdDisplaySize: resource exceed!");
        return reply(*this, EErrorCode::resource_quantity_limit_exceeded);
    }
    // Only the local copy takes the new size, so that measure() sees the item as it would become.
    // The model gets it from setOsdDisplaySize() further down, once the limits are known to hold.
    info.osdAttr.display.width = width;
    info.osdAttr.display.height = height;
    const SSizeAnswer size = measure(info, false);
    if (size.exceeded) {
        return replySize(*this, size);
    }
    if (screen->getOsd()->setOsdDisplaySize(id, width, height)) {
        drawing.queueText(updateOsd, screenId, id, {});
    }
    // The host gets the measured size even when the setter returned false and nothing was queued.
    return replySize(*this, size);
}

// ---- 0x06 delete one

CHostToArmFrame103006::CHostToArmFrame103006(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103006::localProcess()
{
    // Screen, item and kind: read as zeros, missing bytes would name text item 0 (or screen 0).
    if (getPayloadLen() < kDeleteTargetLength) {
        return refuseShortPayload(kDeleteTargetLength);
    }
    dumpFrame();
    // Five bytes are copied, but the test above asks only for the three that name the target;
    // bytes 3 and 4 are not used.
    const Bytes bytes = getDataCopiedVector(5, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId id(bytes[1]);
    const uint8_t osdType = bytes[2];
    spdlog::info("CHostToArmFrame103006 groupIdx {} id {} osdType {}", bytes[0], bytes[1], osdType);
    if (!deviceReady()) {
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame103006 SDeleteOGOsd: invalid param!");
        return reply(*this, EErrorCode::invalid_argument);
    }
    COsdDrawingPlace drawing(*this);
    if (auto refused = drawing.refuseWhileBusy(screenId, osdType, "CHostToArmFrame103006 SDeleteOGOsd: busy!")) {
        return *refused;
    }
    if (!isText(osdType)) {
        if (auto refused = drawing.refuseWhenFull(COsdDrawingPlace::pictureItem(screenId, id, deleteOsd),
                                                  "CHostToArmFrame103006")) {
            return *refused;
        }
        // A picture is deleted by the queued operation: the model is not changed here, and the
        // folder, counter and save steps below are for text items alone.
        drawing.queuePicture(deleteOsd, {}, screenId, id, {});
        return {};
    }
    COutputGroupOsd* texts = screen->getOsd();
    // Must be read before the delete, after which the item is no longer among the enabled ones. It
    // decides whether the cards need new parameters: deleting a text that was off changes nothing
    // they show.
    const bool wasOn = texts->getEnabledOsd(EOsdType_Text).count(id) != 0;
    texts->deleteOsd(id);
    CFileHandler::RemoveFolder(CConfigure().getOsdThumbnailToWebDir(screenId, id));
    if (wasOn) {
        sendOsdParams(screen);
    }
    pushCounter(*this, screenId);
    save({texts});
    return {};
}

// ---- 0x07 delete all of a kind

CHostToArmFrame103007::CHostToArmFrame103007(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103007::localProcess()
{
    // Screen and kind: without the kind byte the clear would empty the text items.
    if (getPayloadLen() < kClearTargetLength) {
        return refuseShortPayload(kClearTargetLength);
    }
    dumpFrame();
    const Bytes bytes = getDataCopiedVector(5, 0);
    const SScreenGroupId screenId(bytes[0]);
    // The kind is byte 1 here and not byte 2, because this request names no item.
    const uint8_t osdType = bytes[1];
    spdlog::info("CHostToArmFrame103007 groupIdx {} osdType {}", bytes[0], osdType);
    if (!deviceReady()) {
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame103007 SClearOGOsd: invalid param!");
        return reply(*this, EErrorCode::invalid_argument);
    }
    COsdDrawingPlace drawing(*this);
    if (auto refused = drawing.refuseWhileBusy(screenId, osdType, "CHostToArmFrame103007 SClearOGOsd: busy!")) {
        return *refused;
    }
    bool anyOn = false;
    if (isText(osdType)) {
        // Read before the clear, for the same reason as in the single delete: afterwards the list
        // of enabled items is empty and the cards would never be told.
        anyOn = !screen->getOsd()->getEnabledOsd(EOsdType_Text).empty();
        screen->getOsd()->clearOsd();
    } else {
        anyOn = !screen->getOsdPic()->getEnabledOsd(EOsdType_Picture).empty();
        // The delete-all operation takes the screen's mark for itself.
        drawing.releaseMark();
        screen->getOsdPic()->clearOsdPicAllParam();
    }
    CFileHandler::RemoveFolder(CConfigure().getOsdThumbnailToWebOGDir(screenId));
    if (anyOn) {
        sendOsdParams(screen);
    }
    pushCounter(*this, screenId);
    // The emptied list is saved at once, not with whatever saves the screen next.
    save({modelOf(*screen, osdType)});
    return {};
}

// ---- 0x08 scroll

CHostToArmFrame103008::CHostToArmFrame103008(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103008::localProcess()
{
    dumpFrame();
    const Bytes bytes = getDataCopiedVector(11, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId id(bytes[1]);
    const uint8_t osdType = bytes[2];
    // Switch, direction and a 4-byte speed at bytes 5-10, which makes up the 11 bytes copied.
    // scrollOf() brings the direction to 0 or 1.
    const tagSOGOsdScroll scroll = scrollOf(bytes[5], bytes[6], u32(bytes, 7));
    spdlog::info("CHostToArmFrame103008 groupIdx {} id {} osdType {} scroll {} {} {}", bytes[0], bytes[1], osdType,
                 scroll.enable, scroll.direction, scroll.speed);
    const std::shared_ptr<COutputGroup> screen = deviceReady() ? ScreenCommand::liveScreen(screenId) : nullptr;
    if (screen == nullptr) {
        return {};
    }
    const bool changed =
        isText(osdType) ? screen->getOsd()->setOsdScroll(id, scroll) : screen->getOsdPic()->setOsdScroll(id, scroll);
    // Scrolling is sent as a parameter, with no new drawing, so this command needs neither the
    // busy mark nor a place in the line.
    if (changed) {
        sendOsdParams(screen);
        save({modelOf(*screen, osdType)});
    }
    // Pushed even when nothing changed, unlike the lock command, which lists an item only after a
    // change.
    pushLists(*this, osdType, screenId, id);
    return {};
}

// ---- 0x09 switch on or off by id

CHostToArmFrame103009::CHostToArmFrame103009(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103009::localProcess()
{
    dumpFrame();
    const Bytes bytes = getDataCopiedVector(6, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId id(bytes[1]);
    const uint8_t osdType = bytes[2];
    const uint8_t enable = bytes[5];
    spdlog::info("CHostToArmFrame103009 groupIdx {} id {} osdType {} enable {}", bytes[0], bytes[1], osdType, enable);
    if (!deviceReady()) {
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame103009 SEnableOGOsd: invalid param!");
        return reply(*this, EErrorCode::invalid_argument);
    }
    COsdDrawingPlace drawing(*this);
    if (auto refused = drawing.refuseWhileBusy(screenId, osdType, "CHostToArmFrame103009 SEnableOGOsd: busy!")) {
        return *refused;
    }
    // Only switching on leads to a drawing, so a switch-off asks for no place and goes through
    // even when the line is full. The place must be had before closeAll(): refused later, the
    // screen would already have lost what it showed.
    if (enable != 0) {
        if (auto refused =
                drawing.refuseWhenFull(isText(osdType) ? COsdDrawingPlace::textItem(screenId, id, enableOsd)
                                                       : COsdDrawingPlace::pictureItem(screenId, id, enableOsd),
                                       "CHostToArmFrame103009")) {
            return *refused;
        }
    }
    bool closed = false;
    if (enable != 0) {
        // One item on per screen: everything that is on goes off first, the target included.
        const SClosed off = closeAll(*this, *screen, screenId, "CHostToArmFrame103009");
        if (off.text) {
            save({screen->getOsd()});
        }
        closed = off.text || off.picture;
    }
    // The target may just have been switched off by closeAll(); this call puts it on again when it
    // was the one showing.
    const bool switched =
        isText(osdType) ? screen->getOsd()->enableOsd(id, enable) : screen->getOsdPic()->enableOsd(id, enable);
    // `closed` counts as well: if the target itself reports no change but other items went off,
    // the screen has still changed and the drawing is queued. When switching off, `closed` stays
    // false and the setter's result decides alone.
    if (switched || closed) {
        if (enable != 0) {
            if (isText(osdType)) {
                drawing.queueText(enableOsd, screenId, id, {});
            } else {
                drawing.queuePicture(enableOsd, {}, screenId, id, {});
            }
        } else {
            CArmToFpgaFrameOsdParam::sendDisableOsd({screen});
            pushLists(*this, osdType, screenId, id);
        }
    }
    // Both models are saved whatever happened above, pictures switched off by closeAll() among
    // them.
    save({screen->getOsd(), screen->getOsdPic()});
    return {};
}

// ---- 0x0a switch on or off by list position

CHostToArmFrame10300a::CHostToArmFrame10300a(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame10300a::localProcess()
{
    dumpFrame();
    const Bytes bytes = getDataCopiedVector(6, 0);
    const SScreenGroupId screenId(bytes[0]);
    // A position in the screen's list of that kind, not an id. It is turned into an id by
    // tranOsdIdxToId() before anything can be switched.
    const uint8_t idx = bytes[1];
    const uint8_t osdType = bytes[2];
    const uint8_t enable = bytes[5];
    spdlog::info("CHostToArmFrame10300a groupIdx {} idx {} osdType {} enable {}", bytes[0], idx, osdType, enable);
    if (!deviceReady()) {
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame10300a can't find output group {}", bytes[0]);
        return {};
    }
    // As for the transparency: a picture switched on or off while another picture operation of the
    // screen runs would be dropped by an operation that cannot claim the screen, or drawn over by
    // the running one. The screen's picture work is this command's before anything changes; the
    // command never answers.
    COsdDrawingPlace drawing(*this);
    // Only pictures are held back by the busy mark here; a text item goes on to the line without
    // it.
    if (!isText(osdType)) {
        if (auto refused = drawing.refuseWhileBusy(screenId, osdType, "CHostToArmFrame10300a: busy!", false)) {
            return *refused;
        }
    }
    // The place of the drawing that switches the target on, before anything is switched off.
    if (enable != 0) {
        // 0xFF is used when the position names no item. The place is still asked for then, and the
        // lookup further down ends the command. The item is named properly once that lookup has
        // succeeded.
        SOsdId target(0xFF);
        const bool known = isText(osdType) ? screen->getOsd()->tranOsdIdxToId(idx, target)
                                           : screen->getOsdPic()->tranOsdIdxToId(idx, target);
        const CDrawingBudget::Item item =
            isText(osdType) ? COsdDrawingPlace::textItem(screenId, known ? target : SOsdId(0xFF), enableOsd)
                            : COsdDrawingPlace::pictureItem(screenId, known ? target : SOsdId(0xFF), enableOsd);
        if (auto refused = drawing.refuseWhenFull(item, "CHostToArmFrame10300a", false)) {
            return *refused;
        }
    }
    // What was on before this command, for the event that switches the target on.
    COsdEvent::OsdItems wasOn;
    // Both lists must be taken before closeAll(), which empties them. They are gathered for a
    // switch-off too, though only the drawing that switches an item on is given them.
    for (const SOsdId on : screen->getOsd()->getEnabledOsd(EOsdType_Text)) {
        wasOn.emplace(on, EOsdType_Text);
    }
    for (const SOsdId on : screen->getOsdPic()->getEnabledOsd(EOsdType_Picture)) {
        wasOn.emplace(on, EOsdType_Picture);
    }
    if (enable != 0) {
        const SClosed off = closeAll(*this, *screen, screenId, nullptr);
        // What the closing step switched off is saved, whatever follows.
        std::set<IBaseStoreParam*> closedModels;
        if (off.text) {
            closedModels.insert(screen->getOsd());
        }
        if (off.picture) {
            closedModels.insert(screen->getOsdPic());
        }
        if (!closedModels.empty()) {
            save(closedModels);
        }
    }
    SOsdId id;
    // Looked up again after the closing step, so the id switched is the one the list gives now. A
    // position that names nothing ends here, but for a switch-on the other items are already off
    // and saved.
    const bool found =
        isText(osdType) ? screen->getOsd()->tranOsdIdxToId(idx, id) : screen->getOsdPic()->tranOsdIdxToId(idx, id);
    if (!found) {
        spdlog::error("CHostToArmFrame10300a can't find subtitle, groupIdx={}, osdIdx={}", bytes[0], idx);
        return {};
    }
    const bool switched =
        isText(osdType) ? screen->getOsd()->enableOsd(id, enable) : screen->getOsdPic()->enableOsd(id, enable);
    // Ends here even if closeAll() switched something off, unlike the command by id, which then
    // still queues its drawing.
    if (!switched) {
        return {};
    }
    if (enable != 0) {
        if (isText(osdType)) {
            // Names the place after the item found by the second lookup, in case it was reserved
            // under 0xFF; setItem() has to come before the drawing is queued, as in createText().
            drawing.setItem(COsdDrawingPlace::textItem(screenId, id, enableOsd));
            drawing.queueText(enableOsd, screenId, id, wasOn);
        } else {
            drawing.setItem(COsdDrawingPlace::pictureItem(screenId, id, enableOsd));
            drawing.queuePicture(enableOsd, {}, screenId, id, wasOn);
        }
        return {};
    }
    // Reached only when switching off: no drawing is needed, so the lists, the parameters and the
    // save are done directly.
    pushLists(*this, osdType, screenId, id);
    sendOsdParams(screen);
    save({modelOf(*screen, osdType)});
    return {};
}

// ---- 0x0b position lock

CHostToArmFrame10300b::CHostToArmFrame10300b(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame10300b::localProcess()
{
    dumpFrame();
    const Bytes bytes = getDataCopiedVector(6, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId id(bytes[1]);
    const uint8_t osdType = bytes[2];
    spdlog::info("CHostToArmFrame10300b groupIdx {} id {} osdType {} lock {}", bytes[0], bytes[1], osdType, bytes[5]);
    const std::shared_ptr<COutputGroup> screen = deviceReady() ? ScreenCommand::liveScreen(screenId) : nullptr;
    if (screen == nullptr) {
        return {};
    }
    // The lock byte is handed on as received. It changes nothing that is drawn or sent to the
    // cards, so a change is only saved and listed.
    const bool changed = isText(osdType) ? screen->getOsd()->setOsdPosLock(id, bytes[5])
                                         : screen->getOsdPic()->setOsdPosLock(id, bytes[5]);
    if (changed) {
        save({modelOf(*screen, osdType)});
        pushLists(*this, osdType, screenId, id);
    }
    return {};
}

// ---- 0x0c, 0x32 all settings

CHostToArmFrame10300c::CHostToArmFrame10300c(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame10300c::localProcess()
{
    dumpFrame();
    const STextRequest r = fixedRequest(*this);
    logRequest("CHostToArmFrame10300c", r);
    // The `true` makes setAll() measure first and answer with the 32-byte size, also when it
    // accepts the settings.
    return setAll(*this, "CHostToArmFrame10300c", "tondrel not support", r, true);
}

CHostToArmFrame103032::CHostToArmFrame103032(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103032::localProcess()
{
    dumpFrame();
    const char* who = "CHostToArmFrame103032";
    const std::optional<STextRequest> r = prefixedRequest(*this, who, {"osd nameLen", "font nameLen", "text Len"});
    if (!r) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    logRequest(who, *r);
    // The `false` leaves the measuring out: the answer is a bare status, and a text beyond the
    // limits is not refused at this point.
    return setAll(*this, who, "CHostToArmFrame103032 tondrel not support", *r, false);
}

// ---- 0x0d, 0x34 live size

CHostToArmFrame10300d::CHostToArmFrame10300d(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame10300d::localProcess()
{
    dumpFrame();
    const STextRequest r = fixedRequest(*this);
    logRequest("CHostToArmFrame10300d", r, spdlog::level::debug);
    // Nothing is stored: the host learns the canvas size a text would need while the item stays as
    // it is.
    return liveSize(*this, "CHostToArmFrame10300c SSetOGSubtitle: resouce exceed min limit!", r);
}

CHostToArmFrame103034::CHostToArmFrame103034(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103034::localProcess()
{
    dumpFrame();
    const char* who = "CHostToArmFrame103034";
    const std::optional<STextRequest> r = prefixedRequest(*this, who, {"osd nameLen", "font Len", "text Len"});
    if (!r) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    logRequest(who, *r);
    return liveSize(*this, "CHostToArmFrame103034 SSetOGSubtitle: resouce exceed min limit!", *r);
}

// ---- 0x10 transparency

CHostToArmFrame103010::CHostToArmFrame103010(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103010::localProcess()
{
    dumpFrame();
    const Bytes bytes = getDataCopiedVector(6, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId id(bytes[1]);
    const uint8_t osdType = bytes[2];
    const uint8_t transparency = bytes[5];
    spdlog::info("CHostToArmFrame103010 groupIdx {} id {} osdType {} transparency {}", bytes[0], bytes[1], osdType,
                 transparency);
    if (!deviceReady()) {
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(screenId);
    if (screen == nullptr) {
        spdlog::error("CHostToArmFrame103010 setOsdTransparency: invalid param!");
        return reply(*this, EErrorCode::invalid_argument);
    }
    // The two kinds part here. A picture's transparency goes through a queued picture operation,
    // while a text's is a parameter that can be sent at once without drawing again.
    if (!isText(osdType)) {
        // The picture operation must own its screen: one running (an enable still drawing) would
        // make it drop the change the model already held.
        COsdDrawingPlace drawing(*this);
        if (auto refused =
                drawing.refuseWhileBusy(screenId, osdType, "CHostToArmFrame103010 setOsdTransparency: busy!")) {
            return *refused;
        }
        if (auto refused = drawing.refuseWhenFull(COsdDrawingPlace::pictureItem(screenId, id, updateOsd),
                                                  "CHostToArmFrame103010")) {
            return *refused;
        }
        if (screen->getOsdPic()->setOsdTransparency(id, transparency)) {
            drawing.queuePicture(updateOsd, {}, screenId, id, {});
        }
        return {};
    }
    // No mark or place is taken on this path. The parameters, the lists and the save follow only
    // when the setter reports a change.
    if (screen->getOsd()->setOsdTransparency(id, transparency)) {
        sendOsdParams(screen);
        pushLists(*this, EOsdType_Text, screenId, id);
        save({screen->getOsd()});
    }
    return {};
}

// ---- 0x15 quick position

CHostToArmFrame103015::CHostToArmFrame103015(std::string className) : CHostToArmFrame10(std::move(className)) {}

FrameList CHostToArmFrame103015::localProcess()
{
    dumpFrame();
    const Bytes bytes = getDataCopiedVector(16, 0);
    const SScreenGroupId screenId(bytes[0]);
    const SOsdId id(bytes[1]);
    const uint8_t osdType = bytes[2];
    // Position and size in bytes 5-12; the last three of the 16 bytes copied are not used.
    const tagSOGOsdRect rect = rectAt(bytes, 5);
    spdlog::info("CHostToArmFrame103015 groupIdx {} id {} osdType {} rect {} {} {} {}", bytes[0], bytes[1], osdType,
                 rect.x, rect.y, rect.width, rect.height);
    const std::shared_ptr<COutputGroup> screen = deviceReady() ? ScreenCommand::liveScreen(screenId) : nullptr;
    if (screen == nullptr) {
        return {};
    }
    COsdDrawingPlace drawing(*this);
    if (!isText(osdType)) {
        // As for the transparency: the screen's picture work is this command's before the model
        // changes. The command stays silent on a picture.
        if (auto refused =
                drawing.refuseWhileBusy(screenId, osdType, "CHostToArmFrame103015 SSetOGOsdQuickPos: busy!", false)) {
            return *refused;
        }
        // The whole new rectangle is in the request, so unlike a move or a resize this test needs
        // no stored settings.
        if (!screen->getOsdPic()->displayWithinBounds(rect)) {
            spdlog::error("CHostToArmFrame103015 SSetOGOsdDisplaySize: resource exceed!");
            return reply(*this, EErrorCode::resource_quantity_limit_exceeded);
        }
        if (auto refused = drawing.refuseWhenFull(COsdDrawingPlace::pictureItem(screenId, id, updateOsd, {1, 0}),
                                                  "CHostToArmFrame103015", false)) {
            return *refused;
        }
        if (screen->getOsdPic()->setOsdDisplayQuickArea(id, rect.x, rect.y, rect.width, rect.height)) {
            drawing.queuePicture(updateOsd, {1, 0}, screenId, id, {});
        }
        return {};
    }
    COutputGroupOsd* texts = screen->getOsd();
    tagSOGOsdSubtitleInfo before;
    // Keeps the item as it was, for the way back below. Unlike the other text commands, this one
    // changes the model first and measures afterwards, so this copy must be taken before
    // setOsdDisplayQuickArea().
    if (!texts->getOsdInfo(id, before)) {
        spdlog::error("CHostToArmFrame103005 SSetOGOsdDisplaySize: invalid param!");
        return reply(*this, EErrorCode::invalid_argument);
    }
    if (auto refused =
            drawing.refuseWhenFull(COsdDrawingPlace::textItem(screenId, id, updateOsd), "CHostToArmFrame103015")) {
        return *refused;
    }
    const bool moved = texts->setOsdDisplayQuickArea(id, rect.x, rect.y, rect.width, rect.height);
    tagSOGOsdSubtitleInfo working;
    // Read again after the change, so that the measurement works on the area as the model now
    // holds it and not on the host's raw numbers.
    if (!texts->getOsdInfo(id, working)) {
        spdlog::error("CHostToArmFrame103005 SSetOGOsdDisplaySize: invalid param!");
        return reply(*this, EErrorCode::invalid_argument);
    }
    // Added to the flags already set, so a vertical text stays vertical. It goes into the local
    // copy, for measure(), and into the model on the next line.
    working.textParam.textPictureEffectFlag |= tagSOGOsdTextParam::kCustomDisplaySize;
    texts->setOsdPictureEffect(id, working.textParam.textPictureEffectFlag);
    const SSizeAnswer size = measure(working, true);
    if (size.exceeded) {
        // Beyond the limits, the copy taken at the start is put back, which undoes both the new
        // area and the flag. It has to happen before returning, because nothing else restores
        // them; no drawing has been queued yet.
        texts->setOsd(id, before);
        return replySize(*this, size);
    }
    // If the area did not change, the host still gets the measured size, but nothing is drawn and
    // no lists go out.
    if (moved) {
        drawing.queueText(updateOsd, screenId, id, {});
        pushLists(*this, EOsdType_Text, screenId, id);
    }
    return replySize(*this, size);
}
