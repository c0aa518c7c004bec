#pragma once

// What the camera and IP-card command handlers share: reaching the device objects, reading
// bounded entries from a request, stamping and sending pushes, saves and answers.

#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/base/simulator/CIpcListData.h"
#include "runtime/errorCode/CErrorCode.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CDeviceSimulatorHelper;
class CInputBoardIPx2Simulator;
class COutputGroup;

namespace IpcCommand {

// A host's name or URL longer than this is refused.
constexpr uint32_t kMaxTextLength = 2048;

CDeviceSimulatorHelper* hub();
CIpcListData& cameras();
std::vector<std::shared_ptr<COutputGroup>> allScreens();
// The first available IP card at (slot, type), 0xFFFF and 0xFF matching any; null when none.
CInputBoardIPx2Simulator* findCard(uint16_t slot, uint8_t boardType);
std::list<SBoard> cardList(uint16_t slot, uint8_t boardType);

// The standard answer when the request asks for one; empty otherwise.
CBaseFrame::FrameList answer(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value);

// A push object stamped with the request's sequence number and interface, pushed alone.
template <class T>
void push(const CHostToArmBaseFrame& command, std::shared_ptr<T> object, EUploadMethod method)
{
    const auto& frame = command.getFrameWrapper();
    object->setCmdIDAndInterface(command.getSn(), frame ? frame->interface : tagSInterface{});
    IDataToHost::pushSharedPtrToHost({std::move(object)}, method);
}
template <class T>
void pushCard(const CHostToArmBaseFrame& command, uint16_t slot, uint8_t boardType)
{
    auto object = std::make_shared<T>();
    object->setSubBoards(cardList(slot, boardType));
    push(command, std::move(object), UploadMethod_Active);
}
void pushScreenLayers(const CHostToArmBaseFrame& command, SScreenGroupId screen);
void pushScreenLayerIds(const CHostToArmBaseFrame& command, SScreenGroupId screen);
// The device's camera list (0x38b1), at once.
void pushCameraList(const CHostToArmBaseFrame& command);

void saveBasicData(bool immediately);
void saveCard(CInputBoardIPx2Simulator* card);

// Sends `params` for `screens` (SetParamToFpga, not on the power-on path).
void sendParams(std::set<EFpgaParam> params, const std::vector<std::shared_ptr<COutputGroup>>& screens);
// Sends `params` for every screen of the device.
void sendToAllScreens(std::set<EFpgaParam> params);
// Put in place of the send of sendParams (an empty function restores it).
using ParamSender = std::function<void(const std::set<EFpgaParam>&, const std::vector<std::shared_ptr<COutputGroup>>&)>;
void setParamSenderForTesting(ParamSender sender);

// The bytes up to the first zero byte, at most `size`, as they stand.
std::string fixedText(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t size);

// Reads length-prefixed entries one behind the other. Every read is bounded by the payload; an
// entry counts only when all of it lies in the payload.
class CEntryReader {
public:
    CEntryReader(const CHostToArmBaseFrame& command, std::size_t start) : m_command(command), m_at(start) {}

    // u8/u16/u32 at `offset` of the current entry; 0 beyond the payload.
    uint32_t u8(uint64_t offset) const { return read(offset, 1); }
    uint32_t u16(uint64_t offset) const { return read(offset, 2); }
    uint32_t u32(uint64_t offset) const { return read(offset, 4); }
    // A text of `length` bytes at `offset`, converted to UTF-8 by the request's encoding flag.
    std::string text(uint64_t offset, uint32_t length) const;
    // Whether `size` bytes from the current entry lie in the payload.
    bool holds(uint64_t size) const { return m_at + size <= m_command.getPayloadLen(); }
    void next(uint64_t size) { m_at += size; }
    uint64_t position() const { return m_at; }

private:
    uint32_t read(uint64_t offset, std::size_t width) const;

    const CHostToArmBaseFrame& m_command;
    uint64_t m_at;
};

// A camera entry of a length-prefixed add (`withId` false, 24 + N + U bytes) or change (`withId`
// true, 28 + N + U bytes). False for an entry that does not lie whole in the payload; `tooLong`
// is set when a declared length is above kMaxTextLength.
bool readCameraEntry(CEntryReader& reader, bool withId, tagSVibIpcInfo& camera, bool& tooLong);

}  // namespace IpcCommand
