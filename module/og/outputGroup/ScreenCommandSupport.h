#pragma once

// What the screen commands (group 0x10, screens) share: the screen manager, the payload readers,
// the decoding of host names and the pushes aimed at one screen.

#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "runtime/errorCode/CErrorCode.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CHostToArmFrame10;
class COutputGroup;
class COutputGroupManger;
enum EFpgaParam : uint16_t;

namespace ScreenCommand {

// The longest name, in bytes, that the length-prefixed name fields take.
constexpr uint32_t kMaxNameLength = 2048;

// The device's screen manager; null before the device model exists.
COutputGroupManger* manager();

// The live screen `id`; null when there is none.
std::shared_ptr<COutputGroup> liveScreen(SScreenGroupId id);

// Little-endian fields of a copied payload; the copy is always long enough.
uint16_t u16(const std::vector<uint8_t>& bytes, std::size_t at);
uint32_t u32(const std::vector<uint8_t>& bytes, std::size_t at);

// A host name: the bytes of its field up to the first zero byte, and their UTF-8 form by the
// frame's text-encoding flag.
struct SHostName {
    std::string received;
    std::string utf8;
    // A GBK name that did not convert (its UTF-8 form came out empty).
    bool failed = false;
};
SHostName decodeName(const CHostToArmBaseFrame& command, const std::vector<uint8_t>& field);

// The standard answer (only when the request asks for one); null otherwise.
std::shared_ptr<SFrameWrapper> answer(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value);
// The same as the frame list a handler returns.
CBaseFrame::FrameList answerList(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value);

// Renames screen `id` to `name`. Nothing happens for an id with no live screen or an unchanged
// name; a GBK name that did not convert is refused with status 10 and the old name stays (it would
// otherwise blank the name for good). On a change the preview boards get the names, the hosts
// 0x0038 and 0x01B9, and the screen (`saveWholeScreen`) or its base parameters are queued for a
// save. `who` starts the log lines.
CBaseFrame::FrameList renameScreen(CHostToArmBaseFrame& command, SScreenGroupId id, const SHostName& name,
                                   bool saveWholeScreen, const char* who);

// Pushes one object of each class, all aimed at screen `id`, in one call (queued for the upload
// thread), stamped with the request's command id and host interface.
template <class... Push>
void pushForScreen(const CHostToArmBaseFrame& command, SScreenGroupId id)
{
    IDataToHost::PushList objects;
    (
        [&] {
            auto object = command.getSharedPtrUploadObj<Push>();
            object->setOutputGroups({id});
            objects.push_back(std::move(object));
        }(),
        ...);
    IDataToHost::pushSharedPtrToHost(objects, UploadMethod_Active);
}

// What a create command asks of its new screen.
struct SCreateRequest {
    uint8_t layoutMode = 0;
    uint16_t maxFrameRate = 0;
    uint32_t canvasWidth = 0;
    uint32_t canvasHeight = 0;
    uint8_t lineCnt = 0;
    uint8_t columnCnt = 0;
    // Saves the screen manager with the screen.
    bool saveManager = false;
};

// True when a new screen's canvas could be drawn as one bitmap, as a canvas command requires;
// otherwise logged with the command's name `who`. A create that names a larger one is refused
// before any screen is made.
bool createCanvasFits(const char* who, const SCreateRequest& request);

// The rest of a create once the screen exists: layout mode, then the name (`name` is asked for
// after the layout mode is set), output-port joint, canvas and maximum frame rate (only the name's
// change is used: a value another setter refuses leaves the default); then the composite push,
// the answer with the new id, the immediate save, the names to the preview boards when the name
// changed, and the preview echo layout to the FPGAs.
void finishCreate(CHostToArmFrame10& command, const std::shared_ptr<COutputGroup>& screen,
                  const SCreateRequest& request, const std::function<std::string()>& name);

// The parameter kinds that bring an output card up to date with the screen it shows: the
// power-on kinds less the input cards' own, the clock, the output timing and the preview echo.
std::set<EFpgaParam> screenParamsOfCards();

// After `leaving` let go of ports on `cards` (deleted, ports removed or replaced): a port that
// another live screen still has in its areas serves that screen again (nothing refuses a port of
// another screen), and that screen's frames for those cards are sent after the leaving screen's,
// so that the cards show what the answers report. Cards that no other screen maps are left alone.
void reclaimSharedPorts(const std::shared_ptr<COutputGroup>& leaving, const std::set<SBoard>& cards);

}  // namespace ScreenCommand
