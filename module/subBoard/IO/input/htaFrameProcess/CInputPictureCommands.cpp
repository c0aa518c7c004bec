/*
 * Ten commands share one routine and differ only in a constant table entry each: how the value is
 * read, which setter takes it, which frame carries it and which cards are sent, saved and pushed.
 * The classes generated at the end dump the frame and pass their entry to run. There the payload
 * is decoded, either all input cards or a single port is chosen, the start gate is asked, and only
 * then is a value set. Sending happens card by card during that step, while one push and one save
 * close the request.
 */
#include "module/subBoard/IO/input/htaFrameProcess/CInputPictureCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <list>
#include <set>
#include <utility>
#include <vector>

namespace {
// Built during static initialisation. A new command needs a line here as well as its table entry
// and its line at the end of the file.
CObjectFactory::Register1<CHostToArmFrame044000> s_register044000("CHostToArmFrame044000");
CObjectFactory::Register1<CHostToArmFrame044100> s_register044100("CHostToArmFrame044100");
CObjectFactory::Register1<CHostToArmFrame044200> s_register044200("CHostToArmFrame044200");
CObjectFactory::Register1<CHostToArmFrame044300> s_register044300("CHostToArmFrame044300");
CObjectFactory::Register1<CHostToArmFrame044400> s_register044400("CHostToArmFrame044400");
CObjectFactory::Register1<CHostToArmFrame044500> s_register044500("CHostToArmFrame044500");
CObjectFactory::Register1<CHostToArmFrame044600> s_register044600("CHostToArmFrame044600");
CObjectFactory::Register1<CHostToArmFrame044700> s_register044700("CHostToArmFrame044700");
CObjectFactory::Register1<CHostToArmFrame044800> s_register044800("CHostToArmFrame044800");
CObjectFactory::Register1<CHostToArmFrame044900> s_register044900("CHostToArmFrame044900");

// Both markers must be present for the all-ports form. Slot 0xFFFF with another port index is
// looked up like an ordinary address.
constexpr uint16_t kAnySlot = 0xFFFF;
constexpr uint8_t kAnyPort = 0xFF;
constexpr ESubBoardID kIpInputCard = EBoard_IPx2In;
constexpr std::size_t kValueOffset = 6;

// How the value is read from byte 6 on: U8 takes one byte, the other two take two bytes with the
// low one first.
enum class EValue { U8, U16, I16 };
// Selects which of the two per-card frames send uses for the setting.
enum class ESender { Bright, PictureAdjust };
// Which cards of the all-ports form get a key in the push, and which their frames and save.
enum class ECards { Every, Changed };

// One entry per command. run recognises the brightness entry by its address, so the named objects
// below must be passed by reference and not as copies.
struct SPictureCommand {
    // Used only in the log line for a changed picture adjustment of a single port; the
    // registration has its own copy of the name.
    const char* className;
    const char* label;
    EValue value;
    // A plain function pointer, so the lambdas below cannot capture anything. A true result is
    // what run counts as a change.
    bool (*set)(CVideoSource& source, int32_t value);
    ESender sender;
    // Looked at only in the all-ports form.
    bool skipIpCards;
    // This and the next field also matter only in the all-ports form; for a single port a change
    // is required for everything.
    ECards pushed;
    ECards sentAndSaved;
};

// The brightness and colour-balance settings go out in one frame per card, the colour adjustment
// in another; the IP input card takes only the colour temperature and its switch.
const SPictureCommand k044000{"CHostToArmFrame044000",
                              "bright",
                              EValue::U16,
                              [](CVideoSource& s, int32_t v) { return s.SetVideoBright(static_cast<uint16_t>(v)); },
                              ESender::Bright,
                              true,
                              ECards::Every,
                              ECards::Every};
// The only one-byte value in the table, so its payload is 7 bytes long and not 8.
const SPictureCommand k044100{
    "CHostToArmFrame044100",
    "enable",
    EValue::U8,
    [](CVideoSource& s, int32_t v) { return s.EnableVibVideoColorTemp(static_cast<uint8_t>(v)); },
    ESender::Bright,
    false,
    ECards::Changed,
    ECards::Every};
// Together with the switch above, one of the two entries that reach IP cards in the all-ports
// form.
const SPictureCommand k044200{"CHostToArmFrame044200",
                              "colorTemp",
                              EValue::U16,
                              [](CVideoSource& s, int32_t v) { return s.SetVideoColorTemp(static_cast<uint16_t>(v)); },
                              ESender::Bright,
                              false,
                              ECards::Changed,
                              ECards::Every};
const SPictureCommand k044300{"CHostToArmFrame044300",
                              "r",
                              EValue::U16,
                              [](CVideoSource& s, int32_t v) { return s.SetVideoR(static_cast<uint16_t>(v)); },
                              ESender::Bright,
                              true,
                              ECards::Changed,
                              ECards::Every};
// Unlike red and blue, the all-ports form sends and saves only the cards on which the value
// changed.
const SPictureCommand k044400{"CHostToArmFrame044400",
                              "g",
                              EValue::U16,
                              [](CVideoSource& s, int32_t v) { return s.SetVideoG(static_cast<uint16_t>(v)); },
                              ESender::Bright,
                              true,
                              ECards::Changed,
                              ECards::Changed};
const SPictureCommand k044500{"CHostToArmFrame044500",
                              "b",
                              EValue::U16,
                              [](CVideoSource& s, int32_t v) { return s.SetVideoB(static_cast<uint16_t>(v)); },
                              ESender::Bright,
                              true,
                              ECards::Changed,
                              ECards::Every};
// Sent and saved only for changed cards, as with green. The signed value is handed on without a
// cast.
const SPictureCommand k044600{
    "CHostToArmFrame044600", "hue", EValue::I16,     [](CVideoSource& s, int32_t v) { return s.SetVideoHue(v); },
    ESender::PictureAdjust,  true,  ECards::Changed, ECards::Changed};
const SPictureCommand k044700{"CHostToArmFrame044700",
                              "saturation",
                              EValue::U16,
                              [](CVideoSource& s, int32_t v) { return s.SetVideoSaturation(static_cast<uint16_t>(v)); },
                              ESender::PictureAdjust,
                              true,
                              ECards::Changed,
                              ECards::Every};
// The cast loses nothing, because run has already limited a signed value to 16 bits.
const SPictureCommand k044800{
    "CHostToArmFrame044800",
    "brightCompensation",
    EValue::I16,
    [](CVideoSource& s, int32_t v) { return s.SetVideoBrightCompensation(static_cast<int16_t>(v)); },
    ESender::PictureAdjust,
    true,
    ECards::Changed,
    ECards::Every};
const SPictureCommand k044900{"CHostToArmFrame044900",
                              "contrast",
                              EValue::U16,
                              [](CVideoSource& s, int32_t v) { return s.SetVideoConstrast(static_cast<uint16_t>(v)); },
                              ESender::PictureAdjust,
                              true,
                              ECards::Changed,
                              ECards::Every};

// Both calls get only the card's address, so the new value must already be stored in the sources
// when this runs.
void send(ESender sender, uint16_t slot, ESubBoardID boardType)
{
    if (sender == ESender::Bright) {
        CArmToFpgaFrame::setInputVideoBright(slot, boardType);
    } else {
        CArmToFpgaFrame::setVideoPictureAdjust(slot, boardType);
    }
}

// Carries out one table entry. Each early return comes before the first setter call, so a request
// that ends there has changed, sent, pushed and saved nothing.
CBaseFrame::FrameList run(CHostToArmFrame04& frame, const SPictureCommand& command)
{
    // Six address bytes plus the value: 6 + 1 = 7 or 6 + 2 = 8.
    const std::size_t payloadLength = command.value == EValue::U8 ? 7 : 8;
    std::vector<uint8_t> payload = frame.getDataCopiedVector(payloadLength, 0);
    // The fields below read up to byte 7 whatever the command's length: missing bytes read as zero.
    payload.resize(std::max<std::size_t>(payload.size(), 8), 0);
    const auto slot = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    const auto boardType = static_cast<ESubBoardID>(payload[2]);
    const uint8_t videoIdx = payload[5];
    // Low byte first: 2C 01 gives 0x012C, which is 300.
    const auto raw = static_cast<uint16_t>(payload[kValueOffset] | (payload[kValueOffset + 1] << 8));
    int32_t value = raw;
    // Byte 7 is no part of a one-byte command, so raw may hold a foreign byte there and only byte
    // 6 is used.
    if (command.value == EValue::U8) {
        value = payload[kValueOffset];
    } else if (command.value == EValue::I16) {
        // The step through int16_t brings back the sign: FE FF is 65534 in raw and becomes -2.
        value = static_cast<int16_t>(raw);
    }
    // Only the brightness command names itself in this line.
    const bool brightness = &command == &k044000;
    spdlog::info("{}slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, videoType=0x{:02x}, videoIdx=0x{:02x}, {}={}",
                 brightness ? "CHostToArmFrame044000 " : "", slot, payload[2], payload[3], payload[4], videoIdx,
                 command.label, value);

    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    if (device == nullptr) {
        return {};
    }
    std::list<SBoard> cards;
    std::set<IBaseStoreParam*> saves;
    // The board type of the payload plays no part in this form; the cards come from the device's
    // own list.
    if (slot == kAnySlot && videoIdx == kAnyPort) {
        const std::list<CInputBoardSimulator*> every = device->getSubBoardSimulators<CInputBoardSimulator*>(1);
        // One card still starting would load its file over the value: the request waits, as a whole.
        if (auto refused = CCardStartGate::refuse(frame, {every.begin(), every.end()})) {
            return *refused;
        }
        for (CInputBoardSimulator* card : every) {
            if (command.skipIpCards && card->GetBoardType() == kIpInputCard) {
                continue;
            }
            // Kept per card, because frames, saving and push all work on whole cards: one changed
            // port is enough.
            bool changed = false;
            for (CInputPortSimulator* port : card->getPortSimulators<CInputPortSimulator*>()) {
                if (CVideoSource* source = port->getVideoSource()) {
                    // The setter stands left of the ||, so it runs for each port that has a
                    // source. With the operands swapped, the first change would keep the remaining
                    // ports from being set.
                    changed = command.set(*source, value) || changed;
                }
            }
            // Repeating the present value shows the difference: brightness still sends, saves and
            // pushes each card that is not skipped, red still sends and saves but pushes no card,
            // and green does none of these.
            if (command.sentAndSaved == ECards::Every || changed) {
                send(command.sender, card->GetSlot(), card->GetBoardType());
                saves.insert(card);
            }
            if (command.pushed == ECards::Every || changed) {
                cards.push_back(card->getBoardKey());
            }
        }
    } else {
        auto* card = device->getSubBoardSimulator<CInputBoardSimulator*>(slot, boardType, 1);
        CInputPortSimulator* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(videoIdx) : nullptr;
        CVideoSource* source = port != nullptr ? port->getVideoSource() : nullptr;
        // A missing card or port also ends up as a null source, so this one test covers all three,
        // and card may be used freely below.
        if (source == nullptr) {
            return {};
        }
        if (auto refused = CCardStartGate::refuse(frame, card)) {
            return *refused;
        }
        // A single port that already has the value causes no frame and no save, whatever the
        // ECards fields say.
        if (command.set(*source, value)) {
            if (command.sender == ESender::PictureAdjust) {
                spdlog::info("tarvik setVideoPictureAdjust_ex_vora {} slot{} boardType{}", command.className, slot,
                             static_cast<int>(boardType));
            }
            send(command.sender, slot, boardType);
            cards.push_back(card->getBoardKey());
            saves.insert(card);
        }
    }
    // Reached also when nothing changed; the push then names no card and the set of saves may be
    // empty.
    auto push = frame.getSharedPtrUploadObj<CUpload0007>();
    push->setSubBoards(cards);
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
    SStoreParamItem(saves, {}, false).activeSaveThread();
    return {};
}
}  // namespace

// Generates the constructor, destructor and localProcess of one command class; the table entry is
// the only part that differs.
#define VORA_PICTURE_COMMAND(Name, Command)                                        \
    Name::Name(std::string className) : CHostToArmFrame04(std::move(className)) {} \
    Name::~Name() = default;                                                       \
    CBaseFrame::FrameList Name::localProcess()                                     \
    {                                                                              \
        dumpFrame();                                                               \
        return run(*this, Command);                                                \
    }

// Class and entry have to match. A mixed-up pair would compile and silently change another
// setting.
VORA_PICTURE_COMMAND(CHostToArmFrame044000, k044000)
VORA_PICTURE_COMMAND(CHostToArmFrame044100, k044100)
VORA_PICTURE_COMMAND(CHostToArmFrame044200, k044200)
VORA_PICTURE_COMMAND(CHostToArmFrame044300, k044300)
VORA_PICTURE_COMMAND(CHostToArmFrame044400, k044400)
VORA_PICTURE_COMMAND(CHostToArmFrame044500, k044500)
VORA_PICTURE_COMMAND(CHostToArmFrame044600, k044600)
VORA_PICTURE_COMMAND(CHostToArmFrame044700, k044700)
VORA_PICTURE_COMMAND(CHostToArmFrame044800, k044800)
VORA_PICTURE_COMMAND(CHostToArmFrame044900, k044900)
#undef VORA_PICTURE_COMMAND
