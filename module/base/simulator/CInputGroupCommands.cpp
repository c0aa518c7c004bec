/*
 * Decodes the host commands that create, delete, fill and rename input groups, and applies them to
 * the basic data. Each handler copies its fixed part, turns a name into UTF-8 where there is one,
 * and passes the result to the shared create or rename steps or straight to the basic data. The
 * basic data reports whether something changed, and that decides on the push and the save. The
 * create commands answer with the new id; the others stay silent unless they refuse a payload or a
 * length.
 */
#include "module/base/simulator/CInputGroupCommands.h"

#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/errorCode/CErrorCode.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

constexpr std::size_t kFixedNameLength = 32;
// The wire size of one member, used as the stride when the list is decoded and to work out how
// many whole members a frame holds.
constexpr std::size_t kMemberLength = 6;
constexpr uint32_t kMaxNameLength = 2048;
constexpr std::size_t kBlockAfterName = 12;
constexpr auto kRefused = static_cast<uint16_t>(EErrorCode::invalid_argument);
constexpr auto kNoFreeId = static_cast<uint16_t>(EErrorCode::resource_quantity_limit_exceeded);
constexpr auto kNoDevice = static_cast<uint16_t>(EErrorCode::unknown);

// Assembles the value byte by byte, so neither alignment nor the byte order of the processor
// matters: 0x20 0x01 0x00 0x00 gives 0x120, or 288. The at() calls throw if fewer than four bytes
// are left.
uint32_t le32(const Bytes& b, std::size_t at)
{
    return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

// Null if the device, its hub or the basic data is absent, so callers must test the result before
// using it.
CBasicData* basicData()
{
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub->getBasicData() : nullptr;
}

// The status says how the command ended and the value carries the group id, or 0 on failure. If no
// reply frame can be built, the list is empty and the host gets nothing.
CBaseFrame::FrameList answer(CHostToArmBaseFrame& frame, uint16_t status, uint16_t value)
{
    CBaseFrame::FrameList frames;
    if (auto reply = frame.responseSuccess(static_cast<tagEReturnStatus>(status), value, nullptr, 0, true)) {
        frames.push_back(std::move(reply));
    }
    return frames;
}

// Stops at the first zero byte, at the end of the field or at the end of the payload, whichever
// comes first. A name that fills its whole field therefore needs no terminator, and a start behind
// the payload gives an empty text.
std::string fixedText(const Bytes& payload, std::size_t at, std::size_t size)
{
    if (at >= payload.size()) {
        return {};
    }
    const auto* chars = reinterpret_cast<const char*>(payload.data() + at);
    return std::string(chars, strnlen(chars, std::min(size, payload.size() - at)));
}

// The name in UTF-8 by the request's text flag: the basic data is saved as JSON, which takes
// nothing else. Empty and `failed` for a GBK text that does not convert.
std::string utf8Name(const CHostToArmBaseFrame& frame, const std::string& received, bool& failed)
{
    std::string name = frame.getEncodingString(received, EncodeMode_UTF8);
    // An empty result alone is not a failure, because the host may have sent an empty name. It
    // counts as one only if bytes came in, the request was not UTF-8 and nothing came out.
    failed = !frame.isUtf8() && !received.empty() && name.empty();
    return name;
}

// `count` members from `offset`, as many as the frame holds whole.
std::vector<tagSIGInputInfo> members(const CHostToArmBaseFrame& frame, std::size_t offset, std::size_t count)
{
    // The comparison comes first because the lengths are unsigned: a frame shorter than the offset
    // would otherwise wrap to a huge remainder.
    const std::size_t received = frame.getPayloadLen() > offset ? frame.getPayloadLen() - offset : 0;
    // The announced count is only an upper limit. With 3 members announced and 14 bytes left, 14 /
    // 6 gives 2, and the two trailing bytes are ignored.
    count = std::min(count, received / kMemberLength);
    const Bytes bytes = frame.getDataCopiedVector(count * kMemberLength, offset);
    std::vector<tagSIGInputInfo> list(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* m = bytes.data() + i * kMemberLength;
        // The slot is sent low byte first: 0x02 0x01 is slot 258.
        list[i].slot = static_cast<uint16_t>(m[0] | (m[1] << 8));
        list[i].boardType = m[2];
        list[i].reserved = m[3];
        list[i].portType = m[4];
        list[i].portIdx = m[5];
    }
    return list;
}

// Builds one upload object per listed type and hands them over in a single call, in the order of
// the template arguments.
template <typename... T>
void push(const CHostToArmBaseFrame& frame)
{
    IDataToHost::pushSharedPtrToHost({frame.getSharedPtrUploadObj<T>()...}, UploadMethod_Active);
}

void save(CBasicData* basic, bool immediate)
{
    SStoreParamItem({basic}, {}, immediate).activeSaveThread();
}

// Steps of both create commands once the name and members are read.
CBaseFrame::FrameList create(CHostToArmBaseFrame& frame, const std::string& name, bool nameFailed,
                             std::vector<tagSIGInputInfo> inputs, const char* who)
{
    CBasicData* basic = basicData();
    if (basic == nullptr) {
        return answer(frame, kNoDevice, 0);
    }
    uint8_t id = 0;
    // The group exists from here on. The later steps do not undo it, so a bad name or an empty
    // member list still ends with a valid id in the answer.
    if (!basic->NewInputGroup(id)) {
        return answer(frame, kNoFreeId, 0);
    }
    if (nameFailed) {
        spdlog::error("{} name of group {} is not GBK, the group is created without a name", who, id);
    }
    tagSInputGroupNameSetting nameSetting{name};
    tagSInputGroupInputInfoSetting inputSetting{id, std::move(inputs)};
    // Both setters run before their results are combined. Calling them inside the condition would
    // skip the members whenever the name had been taken.
    const bool named = basic->SetInputGroupName(id, nameSetting);
    const bool filled = basic->SetInputGroupInputInfo(id, inputSetting);
    if (named || filled) {
        push<CUpload0083, CUpload007b, CUpload35b1>(frame);
        save(basic, true);
    } else {
        // An empty group exists all the same: it is saved with the next quiet second.
        save(basic, false);
    }
    return answer(frame, 0, id);
}

// Gives the caller no result: a missing device model, a name that does not convert and an
// unchanged name all leave the hosts without a push.
void rename(CHostToArmBaseFrame& frame, uint8_t id, const std::string& name, bool failed, const char* who)
{
    CBasicData* basic = basicData();
    if (basic == nullptr) {
        return;
    }
    if (failed) {
        spdlog::error("{} name of group {} is not GBK, the name is kept", who, id);
        return;
    }
    tagSInputGroupNameSetting setting{name};
    if (basic->SetInputGroupName(id, setting)) {
        push<CUpload007b, CUpload35b1>(frame);
        save(basic, true);
    }
}
}  // namespace

CHostToArmFrame005f01::CHostToArmFrame005f01(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame005f01::~CHostToArmFrame005f01() = default;

CBaseFrame::FrameList CHostToArmFrame005f01::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    bool failed = false;
    const std::string name = utf8Name(*this, fixedText(p, 8, kFixedNameLength), failed);
    // The members start right behind the fixed part, at byte 40. Their count is a single byte, so
    // one command brings at most 255.
    return create(*this, name, failed, members(*this, kPayloadLength, p[1]), "CHostToArmFrame005f01");
}

CHostToArmFrame005f02::CHostToArmFrame005f02(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame005f02::~CHostToArmFrame005f02() = default;

CBaseFrame::FrameList CHostToArmFrame005f02::localProcess()
{
    // An empty payload names no group: read as zero it would delete group 0 (an id only a file
    // brings).
    if (getPayloadLen() < 1) {
        return refuseShortPayload(1);
    }
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    CBasicData* basic = basicData();
    // Deleting pushes only 0x0083, and a group that could not be deleted causes neither a push nor
    // a save.
    if (basic != nullptr && basic->DeleteInputGroup(p[0])) {
        push<CUpload0083>(*this);
        save(basic, true);
    }
    return {};
}

CHostToArmFrame005f03::CHostToArmFrame005f03(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame005f03::~CHostToArmFrame005f03() = default;

CBaseFrame::FrameList CHostToArmFrame005f03::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    CBasicData* basic = basicData();
    if (basic == nullptr) {
        return {};
    }
    // The list replaces the old one as a whole, so a count of 0 asks for an empty group.
    tagSInputGroupInputInfoSetting setting{p[0], members(*this, kPayloadLength, p[1])};
    if (basic->SetInputGroupInputInfo(p[0], setting)) {
        push<CUpload007b, CUpload35b1>(*this);
        save(basic, true);
    }
    return {};
}

CHostToArmFrame005f04::CHostToArmFrame005f04(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame005f04::~CHostToArmFrame005f04() = default;

CBaseFrame::FrameList CHostToArmFrame005f04::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    bool failed = false;
    const std::string name = utf8Name(*this, fixedText(p, 4, kFixedNameLength), failed);
    rename(*this, p[0], name, failed, "CHostToArmFrame005f04");
    return {};
}

CHostToArmFrame005f05::CHostToArmFrame005f05(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame005f05::~CHostToArmFrame005f05() = default;

CBaseFrame::FrameList CHostToArmFrame005f05::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const auto length = static_cast<int32_t>(le32(p, 0));
    // A negative length is no more a name than a long one.
    if (length < 0 || static_cast<uint32_t>(length) > kMaxNameLength) {
        spdlog::error("CHostToArmFrame005f05 group nameLen:{} is too long", length);
        return answer(*this, kRefused, 0);
    }
    const auto size = static_cast<std::size_t>(length);
    const Bytes text = getDataCopiedVector(size, kPayloadLength);
    bool failed = false;
    // The announced length is an upper bound for the text: a zero byte inside it ends the name
    // early. The offsets below still use the announced length, not that of the shortened name.
    const std::string name = utf8Name(*this, fixedText(text, 0, text.size()), failed);
    spdlog::info("CHostToArmFrame005f05  group nameLen:{}, nameStr:{}", length, name);
    const Bytes block = getDataCopiedVector(kBlockAfterName, kPayloadLength + size);
    dumpFrame();
    // For a name of 10 bytes, the name takes bytes 4 to 13, the block bytes 14 to 25 and the
    // members start at 26. The count, block[4], is then byte 18 of the payload.
    return create(*this, name, failed, members(*this, kPayloadLength + size + kBlockAfterName, block[4]),
                  "CHostToArmFrame005f05");
}

CHostToArmFrame005f06::CHostToArmFrame005f06(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame005f06::~CHostToArmFrame005f06() = default;

CBaseFrame::FrameList CHostToArmFrame005f06::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const uint32_t length = le32(p, 4);
    // The length is unsigned here, so one upper limit is enough: a host that sends -1 is read as
    // 4294967295 and refused.
    if (length > kMaxNameLength) {
        spdlog::error("CHostToArmFrame005f06 group nameLen:{} is too long", length);
        return answer(*this, kRefused, 0);
    }
    const Bytes text = getDataCopiedVector(length, kPayloadLength);
    bool failed = false;
    const std::string name = utf8Name(*this, fixedText(text, 0, text.size()), failed);
    spdlog::info("CHostToArmFrame005f06 set group name, nameLen:{}, nameStr:{}", length, name);
    dumpFrame();
    rename(*this, p[0], name, failed, "CHostToArmFrame005f06");
    return {};
}
