/*
 * Changes one property of one input source per command: its name, main clip, grey range, colour
 * depth or balance. The handlers take the same path: copy the payload, read the port address, find
 * the source and call a setter, whose false result ends the request without further steps. After a
 * change the card is saved and the host gets a push, and for everything but the name the FPGA side
 * is updated too. A card that is still starting leads to a busy answer before anything is set. The
 * other registered commands do nothing.
 */
#include "module/subBoard/IO/input/htaFrameProcess/CInputSourceCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/htaFrameProcess/InputSourceCommandSupport.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/input/videoSource/CVideoSourceClip.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

using namespace inputcmd;

namespace {
// Built during static initialisation. The commands with an empty body are registered as well, so
// they have a class of their own like the rest.
CObjectFactory::Register1<CHostToArmFrame040100> s_register040100("CHostToArmFrame040100");
CObjectFactory::Register1<CHostToArmFrame040200> s_register040200("CHostToArmFrame040200");
CObjectFactory::Register1<CHostToArmFrame040300> s_register040300("CHostToArmFrame040300");
CObjectFactory::Register1<CHostToArmFrame040500> s_register040500("CHostToArmFrame040500");
CObjectFactory::Register1<CHostToArmFrame040600> s_register040600("CHostToArmFrame040600");
CObjectFactory::Register1<CHostToArmFrame040800> s_register040800("CHostToArmFrame040800");
CObjectFactory::Register1<CHostToArmFrame040900> s_register040900("CHostToArmFrame040900");
CObjectFactory::Register1<CHostToArmFrame044a00> s_register044a00("CHostToArmFrame044a00");
CObjectFactory::Register1<CHostToArmFrame044b01> s_register044b01("CHostToArmFrame044b01");
CObjectFactory::Register1<CHostToArmFrame044b02> s_register044b02("CHostToArmFrame044b02");
CObjectFactory::Register1<CHostToArmFrame044b03> s_register044b03("CHostToArmFrame044b03");
CObjectFactory::Register1<CHostToArmFrame044b04> s_register044b04("CHostToArmFrame044b04");
CObjectFactory::Register1<CHostToArmFrame044c01> s_register044c01("CHostToArmFrame044c01");
CObjectFactory::Register1<CHostToArmFrame044c02> s_register044c02("CHostToArmFrame044c02");
CObjectFactory::Register1<CHostToArmFrame044c03> s_register044c03("CHostToArmFrame044c03");
CObjectFactory::Register1<CHostToArmFrame044c04> s_register044c04("CHostToArmFrame044c04");
CObjectFactory::Register1<CHostToArmFrame044c05> s_register044c05("CHostToArmFrame044c05");
CObjectFactory::Register1<CHostToArmFrame044d01> s_register044d01("CHostToArmFrame044d01");
CObjectFactory::Register1<CHostToArmFrame044d02> s_register044d02("CHostToArmFrame044d02");
CObjectFactory::Register1<CHostToArmFrame044d03> s_register044d03("CHostToArmFrame044d03");
CObjectFactory::Register1<CHostToArmFrame044d04> s_register044d04("CHostToArmFrame044d04");
CObjectFactory::Register1<CHostToArmFrame044d05> s_register044d05("CHostToArmFrame044d05");
CObjectFactory::Register1<CHostToArmFrame044d06> s_register044d06("CHostToArmFrame044d06");
CObjectFactory::Register1<CHostToArmFrame044e00> s_register044e00("CHostToArmFrame044e00");
CObjectFactory::Register1<CHostToArmFrame044f00> s_register044f00("CHostToArmFrame044f00");

// Size of the name field of 0x0401, which starts at byte 6.
constexpr std::size_t kFixedNameLength = 64;
// Longest name 0x0409 accepts, in bytes as received; 2048 itself still passes.
constexpr uint32_t kMaxNameLength = 2048;
// The name follows six address bytes and the four-byte length: 6 + 4 = 10.
constexpr std::size_t kLengthNameOffset = 10;

// The screens whose layers show the port.
std::vector<std::shared_ptr<COutputGroup>> screensOf(const CInputPortSimulator* port)
{
    // Each link of this chain may be null. The result is then an empty list, so the caller needs
    // no check of its own.
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    return screens != nullptr ? screens->getOutputGroupsByInputPort(port)
                              : std::vector<std::shared_ptr<COutputGroup>>{};
}

// The name steps of 0x0401 and 0x0409 after the look-up.
void storeName(CHostToArmBaseFrame& frame, const SSource& found, const SName& name, const char* who)
{
    // A GBK name that does not convert would empty the name: the old one is kept.
    if (name.failed) {
        spdlog::error("{} name of the source is not GBK, the name is kept", who);
        return;
    }
    // A false result ends here, so repeating the present name causes neither a save nor a push.
    if (!found.source->setVideoName(name.utf8)) {
        return;
    }
    save({found.card}, true);
    pushForCard<CUpload0001, CUpload0026>(frame, found.card->getBoardKey());
}

// The main-clip steps of 0x0402 and 0x0403 after a change.
void mainClipChanged(CHostToArmBaseFrame& frame, const SSource& found)
{
    // The clip is sent to the screens that show the port and not to the card. When no screen shows
    // it the list is empty, and the push and the save still follow.
    sendClipToScreens(screensOf(found.port));
    pushForCard<CUpload0003>(frame, found.card->getBoardKey());
    save({found.card}, false);
}
}  // namespace

CHostToArmFrame040100::CHostToArmFrame040100(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040100::~CHostToArmFrame040100() = default;

// Naming with a field of fixed size. The source is looked up before the name is converted, so a
// name for an unknown port is never converted.
CBaseFrame::FrameList CHostToArmFrame040100::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    const std::string received = fixedText(p, 6, kFixedNameLength);
    dumpFrame();
    // Shows the name as it was received, before conversion; the handler of 0x0409 logs the
    // converted text.
    spdlog::info("{}, name={}", addrText(addr), received);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    // A starting card is the only failed look-up the host hears about. Other failures end with the
    // empty list.
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    if (lookup != ELookup::Found) {
        return {};
    }
    storeName(*this, found, convertName(*this, received), "CHostToArmFrame040100");
    return {};
}

CHostToArmFrame040900::CHostToArmFrame040900(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040900::~CHostToArmFrame040900() = default;

// Naming with a length sent by the host, taken in two reads: the fixed part first, then as many
// name bytes as it announces. The conversion runs before the look-up here, but a failed one is
// dealt with only in storeName, once the source is known.
CBaseFrame::FrameList CHostToArmFrame040900::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const uint32_t length = le32(p, 6);
    // Checked before the length sizes the second copy. A length of 2049 is answered at once,
    // without looking at the address or at the card's state.
    if (length > kMaxNameLength) {
        spdlog::error("CHostToArmFrame040900 video src nameLen:{} is too long", length);
        return answer(*this, 10, 0);
    }
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    const Bytes text = getDataCopiedVector(length, kLengthNameOffset);
    // The limit is the size of the copy and not the announced length, so the text cannot be read
    // past the bytes that are there.
    const SName name = convertName(*this, fixedText(text, 0, text.size()));
    dumpFrame();
    spdlog::info("CHostToArmFrame040900 {}, name={}", addrText(addr), name.utf8);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    if (lookup != ELookup::Found) {
        return {};
    }
    storeName(*this, found, name, "CHostToArmFrame040900");
    return {};
}

CHostToArmFrame040200::CHostToArmFrame040200(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040200::~CHostToArmFrame040200() = default;

// Switches clip 0, the main clip, according to byte 6; the rectangle itself is set by 0x0403.
CBaseFrame::FrameList CHostToArmFrame040200::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    dumpFrame();
    spdlog::info("CHostToArmFrame040200 {}, clip={}", addrText(addr), p[6]);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    // The order of the || matters: found.source may be used only after the look-up has succeeded.
    // The other handlers rely on the same order.
    if (lookup != ELookup::Found || !found.source->getClipObj()->EnableVibVideoClip(0, p[6])) {
        return {};
    }
    mainClipChanged(*this, found);
    return {};
}

CHostToArmFrame040300::CHostToArmFrame040300(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040300::~CHostToArmFrame040300() = default;

// Sets the rectangle of clip 0. The switch is a separate command, and both end in the same steps
// after a change.
CBaseFrame::FrameList CHostToArmFrame040300::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    // Four words with the low byte first: 80 07 at byte 10 gives a width of 0x0780, which is 1920.
    const SClipRect rect{le16(p, 6), le16(p, 8), le16(p, 10), le16(p, 12)};
    dumpFrame();
    spdlog::info("{}, x={},y={},width={},height={}", addrText(addr), rect.x, rect.y, rect.width, rect.height);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    if (lookup != ELookup::Found || !found.source->getClipObj()->ModifyVibVideoMultiClipInfo(0, rect)) {
        return {};
    }
    mainClipChanged(*this, found);
    return {};
}

CHostToArmFrame040600::CHostToArmFrame040600(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040600::~CHostToArmFrame040600() = default;

// Stores the grey range setting from byte 6 in the source, then sends, saves and pushes it.
CBaseFrame::FrameList CHostToArmFrame040600::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    dumpFrame();
    spdlog::info("{}, grayRangeExtend={}", addrText(addr), p[6]);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    if (lookup != ELookup::Found || !found.source->setVideoGrayRangeExtend(p[6])) {
        return {};
    }
    // Runs only after the setter has stored the value, since the call carries an address and not
    // the setting.
    CArmToFpgaFrame::setGrayRangeExtend(addr.slot, addr.key().type, 0);
    save({found.card}, true);
    pushForCard<CUpload0002>(*this, addr.key());
    return {};
}

CHostToArmFrame040800::CHostToArmFrame040800(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040800::~CHostToArmFrame040800() = default;

// Mode at byte 6 and flag at byte 7 go to the setter together, and its single result covers both.
CBaseFrame::FrameList CHostToArmFrame040800::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    dumpFrame();
    spdlog::info("{}, colorDepthMode={},flag={}", addrText(addr), p[6], p[7]);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    if (lookup != ELookup::Found || !found.source->SetVibVideoColorDepth(p[6], p[7])) {
        return {};
    }
    // Passes the index of the port concerned, where the grey range and balance calls pass a
    // constant 0.
    CArmToFpgaFrame::A2FSetInputBitWidth(addr.slot, addr.key().type, addr.videoIdx);
    pushForCard<CUpload0002>(*this, addr.key());
    save({found.card}, false);
    return {};
}

CHostToArmFrame044a00::CHostToArmFrame044a00(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame044a00::~CHostToArmFrame044a00() = default;

// The three balance values travel as one struct, so a host that wants to change one of them has to
// send the other two again with their present values.
CBaseFrame::FrameList CHostToArmFrame044a00::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    // Filled by position from bytes 6, 7 and 8, so the order of the struct's members must stay
    // bst, cov, de.
    const tagSVibVideoBalance balance{p[6], p[7], p[8]};
    dumpFrame();
    spdlog::info("{}, bst={},cov={},de={}", addrText(addr), balance.bst, balance.cov, balance.de);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    if (lookup != ELookup::Found || !found.source->SetVideoBalance(balance)) {
        return {};
    }
    // The new values are not passed along, so this has to follow SetVideoBalance.
    CArmToFpgaFrame::setBalance(addr.slot, addr.key().type, 0);
    pushForCard<CUpload0008>(*this, found.card->getBoardKey());
    save({found.card}, false);
    return {};
}

// Generates a command class whose localProcess returns the empty list without reading, logging or
// changing anything.
#define VORA_EMPTY_COMMAND(Name)                                                   \
    Name::Name(std::string className) : CHostToArmFrame04(std::move(className)) {} \
    Name::~Name() = default;                                                       \
    CBaseFrame::FrameList Name::localProcess()                                     \
    {                                                                              \
        return {};                                                                 \
    }

// To give one of these commands a real body, take its line out of this list and write the three
// members by hand; its registration above stays as it is.
VORA_EMPTY_COMMAND(CHostToArmFrame040500)
VORA_EMPTY_COMMAND(CHostToArmFrame044b01)
VORA_EMPTY_COMMAND(CHostToArmFrame044b02)
VORA_EMPTY_COMMAND(CHostToArmFrame044b03)
VORA_EMPTY_COMMAND(CHostToArmFrame044b04)
VORA_EMPTY_COMMAND(CHostToArmFrame044c01)
VORA_EMPTY_COMMAND(CHostToArmFrame044c02)
VORA_EMPTY_COMMAND(CHostToArmFrame044c03)
VORA_EMPTY_COMMAND(CHostToArmFrame044c04)
VORA_EMPTY_COMMAND(CHostToArmFrame044c05)
VORA_EMPTY_COMMAND(CHostToArmFrame044d01)
VORA_EMPTY_COMMAND(CHostToArmFrame044d02)
VORA_EMPTY_COMMAND(CHostToArmFrame044d03)
VORA_EMPTY_COMMAND(CHostToArmFrame044d04)
VORA_EMPTY_COMMAND(CHostToArmFrame044d05)
VORA_EMPTY_COMMAND(CHostToArmFrame044d06)
VORA_EMPTY_COMMAND(CHostToArmFrame044e00)
VORA_EMPTY_COMMAND(CHostToArmFrame044f00)
#undef VORA_EMPTY_COMMAND
