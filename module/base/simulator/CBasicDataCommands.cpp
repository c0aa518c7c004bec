/*
 * Decodes little-endian payloads from the host and applies them to the simulator's shared
 * CBasicData. A working command copies its payload, looks up the basic data and calls one setter
 * on it; a null lookup ends the command quietly. For the binding and flag commands, pushAndSave
 * runs only when the setter returns true, so a rejected change is neither reported nor stored. The
 * serial-line command stops after the setter, and the commands generated by the macro at the end
 * return at once.
 */
#include "module/base/simulator/CBasicDataCommands.h"

#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/detectAnswer/CUpload0067.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

constexpr std::size_t kBindingInputLength = 24;

// Low byte first: 0x34 0x12 gives 0x1234. There is no length check, so the caller must have two
// readable bytes at b.
uint16_t le16(const uint8_t* b)
{
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t le32(const uint8_t* b)
{
    // The upper half is widened to 32 bits before the shift, because as a promoted int a value of
    // 0x8000 or more would overflow. Bytes 78 56 34 12 give 0x12345678.
    return le16(b) | (static_cast<uint32_t>(le16(b + 2)) << 16);
}

// Yields null as soon as one link from device to helper to basic data is missing, so a command
// must test the result before using it.
CBasicData* basicData()
{
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub->getBasicData() : nullptr;
}

// Meant to run after a setter has reported success: the upload of type T is pushed first, then the
// save is started. The caller has already ruled out a null basic.
template <typename T>
void pushAndSave(const CHostToArmBaseFrame& frame, CBasicData* basic)
{
    IDataToHost::pushSharedPtrToHost({frame.getSharedPtrUploadObj<T>()}, UploadMethod_Active);
    SStoreParamItem({basic}, {}, true).activeSaveThread();
}

// The inputs of a binding, as many of `count` as the frame holds whole.
std::vector<tagSIBInputPortInfo> bindingInputs(const CHostToArmBaseFrame& frame, std::size_t offset, std::size_t count)
{
    // The comparison keeps the unsigned subtraction from wrapping when the payload ends before
    // offset. With 80 bytes, offset 27 and a count of 5, 53 bytes remain, 53 / 24 is 2, and two
    // inputs are read.
    const std::size_t received = frame.getPayloadLen() > offset ? frame.getPayloadLen() - offset : 0;
    count = std::min(count, received / kBindingInputLength);
    const Bytes bytes = frame.getDataCopiedVector(count * kBindingInputLength, offset);
    std::vector<tagSIBInputPortInfo> inputs(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* b = bytes.data() + i * kBindingInputLength;
        tagSIBInputPortInfo& input = inputs[i];
        input.slot = le16(b);
        input.boardType = b[2];
        input.inputType = b[3];
        input.inputIdx = b[4];
        input.clipId = b[5];
        // Bytes 6 and 7 of each record are not read; the four 32-bit values fill bytes 8 to 23.
        input.posWidth = le32(b + 8);
        input.posHeight = le32(b + 12);
        input.signalWidth = le32(b + 16);
        input.signalHeight = le32(b + 20);
    }
    return inputs;
}

// 0x006b 01 and 02: one bit of the miscellaneous flags.
void setFlag(CHostToArmBaseFrame& frame, bool (CBasicData::*setter)(unsigned char&))
{
    // Not const, because the setter takes its byte by non-const reference.
    Bytes p = frame.getDataCopiedVector(8, 0);
    CBasicData* basic = basicData();
    if (basic != nullptr && (basic->*setter)(p[0])) {
        pushAndSave<CUpload0067>(frame, basic);
    }
}
}  // namespace

CHostToArmFrame006200::CHostToArmFrame006200(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame006200::~CHostToArmFrame006200() = default;

CBaseFrame::FrameList CHostToArmFrame006200::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    CBasicData* basic = basicData();
    if (basic == nullptr) {
        return {};
    }
    // The fields keep the order of the record; the payload holds the second and third swapped.
    tagSUartParam param{le16(p.data() + 4), p[7], p[6], p[8]};
    basic->SetUartParam(p[0], param);
    return {};
}

CHostToArmFrame006602::CHostToArmFrame006602(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame006602::~CHostToArmFrame006602() = default;

CBaseFrame::FrameList CHostToArmFrame006602::localProcess()
{
    // An empty payload names no binding: read as zero it would delete binding 0 (an id only a file
    // brings). These commands never answer.
    if (getPayloadLen() < 1) {
        return refuseShortPayload(1, false);
    }
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    CBasicData* basic = basicData();
    // False means that no binding has this id; then nothing is pushed or saved.
    if (basic != nullptr && basic->DeleteInputBinding(p[0])) {
        pushAndSave<CUpload0082>(*this, basic);
    }
    return {};
}

CHostToArmFrame006603::CHostToArmFrame006603(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame006603::~CHostToArmFrame006603() = default;

CBaseFrame::FrameList CHostToArmFrame006603::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    CBasicData* basic = basicData();
    if (basic == nullptr) {
        return {};
    }
    tagSInputBindingInputInfoSetting setting;
    setting.width = le32(p.data() + 7);
    setting.height = le32(p.data() + 11);
    setting.inputWidth = le32(p.data() + 15);
    setting.inputHeight = le32(p.data() + 19);
    setting.rows = le16(p.data() + 23);
    setting.cols = le16(p.data() + 25);
    // Byte 1 is only an upper limit: bindingInputs cuts it to the records that arrived whole. The
    // result replaces the binding's entire input list, even when it is empty.
    setting.ports = bindingInputs(*this, kPayloadLength, p[1]);
    if (basic->SetInputBindingInputInfo(p[0], setting)) {
        pushAndSave<CUpload007a>(*this, basic);
    }
    return {};
}

CHostToArmFrame006b01::CHostToArmFrame006b01(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame006b01::~CHostToArmFrame006b01() = default;

CBaseFrame::FrameList CHostToArmFrame006b01::localProcess()
{
    dumpFrame();
    setFlag(*this, &CBasicData::SetColorTemperatureBrightnessConstEable);
    return {};
}

CHostToArmFrame006b02::CHostToArmFrame006b02(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame006b02::~CHostToArmFrame006b02() = default;

CBaseFrame::FrameList CHostToArmFrame006b02::localProcess()
{
    dumpFrame();
    setFlag(*this, &CBasicData::SetSimpleEDID);
    return {};
}

#define VORA_EMPTY_COMMAND(Name)                                                   \
    Name::Name(std::string className) : CHostToArmFrame00(std::move(className)) {} \
    Name::~Name() = default;                                                       \
    CBaseFrame::FrameList Name::localProcess()                                     \
    {                                                                              \
        return {};                                                                 \
    }

VORA_EMPTY_COMMAND(CHostToArmFrame006000)
VORA_EMPTY_COMMAND(CHostToArmFrame006100)
VORA_EMPTY_COMMAND(CHostToArmFrame006601)
VORA_EMPTY_COMMAND(CHostToArmFrame006604)
VORA_EMPTY_COMMAND(CHostToArmFrame006605)
VORA_EMPTY_COMMAND(CHostToArmFrame006606)
#undef VORA_EMPTY_COMMAND
