/*
 * Helpers that the camera command handlers build on: they look up device objects through the
 * simulator singleton, send stamped pushes, start saves, pass FPGA parameters on and parse request
 * payloads. Parameter sends go through one replaceable hook, shared by all threads under its own
 * mutex. Parsing rests on CEntryReader, whose single reads tolerate a short payload, so
 * readCameraEntry has to check that an entry is whole before it uses the values.
 */
#include "module/subBoard/IO/input/IPx2/CIpcCommandSupport.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace IpcCommand {

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

CIpcListData& cameras()
{
    return hub()->getBasicData()->getIpcListData();
}

std::vector<std::shared_ptr<COutputGroup>> allScreens()
{
    COutputGroupManger* manager = hub()->getOgManger();
    // Without a manager the list is empty, so loops over the screens simply do nothing.
    return manager != nullptr ? manager->getVectorOutputGroup() : std::vector<std::shared_ptr<COutputGroup>>{};
}

CInputBoardIPx2Simulator* findCard(uint16_t slot, uint8_t boardType)
{
    return CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardIPx2Simulator*>(
        slot, static_cast<ESubBoardID>(boardType), 1);
}

std::list<SBoard> cardList(uint16_t slot, uint8_t boardType)
{
    return {SBoard{slot, static_cast<ESubBoardID>(boardType)}};
}

CBaseFrame::FrameList answer(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value)
{
    auto frame = command.responseSuccess(static_cast<tagEReturnStatus>(status), value, nullptr, 0, true);
    // A null response becomes an empty list, not a list holding a null frame.
    return frame ? CBaseFrame::FrameList{frame} : CBaseFrame::FrameList{};
}

void pushScreenLayers(const CHostToArmBaseFrame& command, SScreenGroupId screen)
{
    auto layers = std::make_shared<CUpload0036>();
    layers->setOutputGroups({screen});
    push(command, std::move(layers), UploadMethod_Active);
}

void pushScreenLayerIds(const CHostToArmBaseFrame& command, SScreenGroupId screen)
{
    auto ids = std::make_shared<CUpload0033>();
    ids->setParamID(EOGParamCntType::layer, screen);
    push(command, std::move(ids), UploadMethod_Active);
}

void pushCameraList(const CHostToArmBaseFrame& command)
{
    auto list = std::make_shared<CUpload38b1>();
    list->SetVibIpcs(cameras().GetVibIpcVector());
    push(command, std::move(list), UploadMethod_Immediately);
}

void saveBasicData(bool immediately)
{
    SStoreParamItem({hub()->getBasicData()}, {}, immediately).activeSaveThread();
}

void saveCard(CInputBoardIPx2Simulator* card)
{
    if (card != nullptr) {
        SStoreParamItem({card}, {}, false).activeSaveThread();
    }
}

namespace {
// Function-local statics are built on first use, so the mutex and the hook do not depend on the
// initialization order of other files.
std::mutex& senderMutex()
{
    static std::mutex mutex;
    return mutex;
}
ParamSender& sender()
{
    static ParamSender hook;
    return hook;
}
}  // namespace

void setParamSenderForTesting(ParamSender hook)
{
    std::lock_guard lock(senderMutex());
    sender() = std::move(hook);
}

void sendParams(std::set<EFpgaParam> params, const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    // The hook is copied under the lock and called after its release, so a hook may itself call
    // setParamSenderForTesting without deadlock.
    ParamSender hook;
    {
        std::lock_guard lock(senderMutex());
        hook = sender();
    }
    if (hook) {
        hook(params, screens);
        return;
    }
    // With no hook set and no engine present, the parameters are dropped without a report.
    if (CArmToFpgaFrame* engine = hub()->getArmToFpgaFrame()) {
        engine->SetParamToFpga(params, screens, false);
    }
}

void sendToAllScreens(std::set<EFpgaParam> params)
{
    sendParams(std::move(params), allScreens());
}

std::string fixedText(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t size)
{
    if (at >= bytes.size()) {
        return {};
    }
    // The check above keeps this subtraction from wrapping below zero.
    size = std::min(size, bytes.size() - at);
    const uint8_t* start = bytes.data() + at;
    const auto* end = static_cast<const uint8_t*>(std::memchr(start, 0, size));
    return std::string(reinterpret_cast<const char*>(start), end != nullptr ? end - start : size);
}

// Assembles the value with the low byte first. Bytes past the payload count as 0: 34 12 reads as
// 0x1234, but as 0x0034 if the payload ends after the first byte.
uint32_t CEntryReader::read(uint64_t offset, std::size_t width) const
{
    const uint64_t at = m_at + offset;
    const std::size_t length = m_command.getPayloadLen();
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        if (at + i < length) {
            value |= static_cast<uint32_t>(m_command.getPayload()[at + i]) << (8 * i);
        }
    }
    return value;
}

std::string CEntryReader::text(uint64_t offset, uint32_t length) const
{
    const uint64_t at = m_at + offset;
    const std::size_t payload = m_command.getPayloadLen();
    if (at >= payload || length == 0) {
        return {};
    }
    // A length that runs past the payload is cut to what is there, so the text may be shorter than
    // declared.
    const std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(length, payload - at));
    return m_command.getEncodingString(m_command.getPayload() + at, size, EncodeMode_UTF8);
}

// Name and URL have variable length, so every field behind the name shifts with it. With an id, a
// 6-byte name and a 20-byte URL, the id is at 18, the type at 22, the URL length at 30, the URL at
// 34, and the entry takes 54 bytes.
bool readCameraEntry(CEntryReader& reader, bool withId, tagSVibIpcInfo& camera, bool& tooLong)
{
    const uint64_t tail = withId ? 4 : 0;  // the id and its filler shift the rest of a change entry
    // A read beyond the payload gives 0, so without this check a cut-off entry would look like one
    // with an empty name.
    if (!reader.holds(8)) {
        return false;
    }
    const uint32_t nameLength = reader.u32(4);
    // Tested before the size check, so an excessive length is reported as too long even when the
    // payload ends early. `tooLong` is only ever set here, so the caller must start it at false.
    if (nameLength > kMaxTextLength) {
        tooLong = true;
        return false;
    }
    // Covers everything up to the end of the URL length field, which is read next.
    if (!reader.holds(24 + tail + nameLength)) {
        return false;
    }
    const uint32_t urlLength = reader.u32(20 + tail + nameLength);
    if (urlLength > kMaxTextLength) {
        tooLong = true;
        return false;
    }
    const uint64_t size = 24 + tail + nameLength + urlLength;
    if (!reader.holds(size)) {
        return false;
    }
    // The camera is written only once the whole entry is known to be present; a refused entry
    // leaves both the caller's camera and the reader's position unchanged.
    camera = tagSVibIpcInfo{};
    camera.name = reader.text(8, nameLength);
    if (withId) {
        camera.id = static_cast<uint16_t>(reader.u16(12 + nameLength));
    }
    camera.type = static_cast<uint8_t>(reader.u8(12 + tail + nameLength));
    camera.brand = static_cast<uint8_t>(reader.u8(13 + tail + nameLength));
    camera.addMethod = static_cast<uint8_t>(reader.u8(14 + tail + nameLength));
    camera.url = reader.text(24 + tail + nameLength, urlLength);
    reader.next(size);
    return true;
}

}  // namespace IpcCommand
