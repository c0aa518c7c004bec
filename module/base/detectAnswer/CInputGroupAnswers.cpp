/*
 * Builds the answers that list input bindings and input groups: two plain id lists and three block
 * answers with full records. A block answer first collects its bindings or groups, then opens a
 * 32-byte header with beginBlock, appends whole records while they fit and closes with endBlock,
 * which puts in the length and count reached. Queries take the ids named in the request; the
 * pushes of 0x007a, 0x007b and 0x35b1 take what the basic data lists. Without basic data the lists
 * are empty, and the answer still goes out with a count of 0.
 */
#include "module/base/detectAnswer/CInputGroupAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

// The classes register with the input-card answers, in the order the hosts' tools list them.

namespace {
CObjectFactory::Register1<CUpload0082> s_registerUpload0082("CUpload0082");
CObjectFactory::Register1<CUpload0083> s_registerUpload0083("CUpload0083");
CObjectFactory::Register1<CUpload007a> s_registerUpload007a("CUpload007a");
CObjectFactory::Register1<CUpload007b> s_registerUpload007b("CUpload007b");
CObjectFactory::Register1<CUpload35b1> s_registerUpload35b1("CUpload35b1");

constexpr uint32_t kMagic = 0xABABABAB;
constexpr std::size_t kIdListHeaderLength = 16;
constexpr std::size_t kBlockHeaderLength = 32;
constexpr std::size_t kRequestCountOffset = 18;
constexpr std::size_t kRequestIdsOffset = 22;
constexpr std::size_t kRequestIdLength = 2;
constexpr std::size_t kNameLength = 32;
// The input counts are single bytes: a longer list is cut there so that the count stays true.
constexpr std::size_t kMaxInputs = 255;

// The device or its helper may be null, and the result is then null too, so callers check it
// before use.
CBasicData* basicData()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub->getBasicData() : nullptr;
}

// The ids a query names, at most `limit` of them (0: no limit); `requested` is the count it gave.
std::vector<uint8_t> requestedIds(const SDetect* request, std::size_t limit, std::size_t& requested)
{
    std::vector<uint8_t> ids;
    requested = request != nullptr ? request->u8(kRequestCountOffset) : 0;
    const std::size_t count = limit != 0 ? std::min(requested, limit) : requested;
    for (std::size_t i = 0; i < count; ++i) {
        // An entry is two bytes, of which the first is taken as the id: the third id is read from
        // 22 + 2 * 2 = 26.
        const std::size_t at = kRequestIdsOffset + kRequestIdLength * i;
        // A request shorter than its count promises gives only the ids it holds.
        if (!request->has(at, kRequestIdLength)) {
            break;
        }
        ids.push_back(request->u8(at));
    }
    return ids;
}

// Ids for which the basic data has no group are skipped, so the answer can hold fewer groups than
// were asked for. The order of the request and its repeats are kept.
std::vector<tagSInputGroup> requestedGroups(const SDetect* request, const char* overloadFormat)
{
    std::size_t requested = 0;
    const std::vector<uint8_t> ids = requestedIds(request, CDetect007b::kMaxGroups, requested);
    if (requested > CDetect007b::kMaxGroups) {
        // The format is a parameter and not a literal, so fmt::runtime is needed to take it past
        // the compile-time check. Both numbers are handed over for either format; fmt ignores the
        // second when the text has just one placeholder.
        spdlog::error(fmt::runtime(overloadFormat), requested, CDetect007b::kMaxGroups);
    }
    std::vector<tagSInputGroup> groups;
    CBasicData* basic = basicData();
    for (uint8_t id : ids) {
        tagSInputGroup group;
        if (basic != nullptr && basic->GetInputGroup(id, group)) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// The number of groups is not bounded here: kMaxGroups limits requests, while a push is cut by the
// room in the buffer.
std::vector<tagSInputGroup> everyGroup()
{
    CBasicData* basic = basicData();
    return basic != nullptr ? basic->GetInputGroups() : std::vector<tagSInputGroup>{};
}

// The 32-byte block header with a count of 0; false when it does not fit.
bool beginBlock(CAbsDetect& answer, uint16_t id, uint32_t recordSize)
{
    if (answer.safeGetCastData(0, kBlockHeaderLength) == nullptr) {
        return false;
    }
    // The total length at byte 6 and the count at byte 12 are not written here; endBlock sets them
    // once the records are in.
    return answer.putU32(0, kMagic) && answer.putU16(4, id) && answer.putU32(8, recordSize);
}

// The length is the offset behind the last record, header included, so an answer without records
// passes 32 and a count of 0.
uint32_t endBlock(CAbsDetect& answer, std::size_t length, std::size_t count)
{
    answer.putU16(6, static_cast<uint16_t>(length));
    answer.putU16(12, static_cast<uint16_t>(count));
    return static_cast<uint32_t>(length);
}

// Whether `size` more bytes fit behind `offset`, without the error line of safeGetCastData.
bool fits(const CAbsDetect& answer, std::size_t offset, std::size_t size)
{
    // Comparing first keeps the unsigned subtraction from wrapping round when offset lies beyond
    // the capacity. With a capacity of 100 and an offset of 90, a size of 10 fits and 11 does not.
    return offset <= answer.getCapacity() && answer.getCapacity() - offset >= size;
}

// The first `size` bytes of `text`, zero-padded.
void putText(CAbsDetect& answer, std::size_t offset, const std::string& text, std::size_t size)
{
    // Only the text's own bytes are written, without a terminator; the padding is what the buffer
    // already holds there. A 40-byte text in a 32-byte field keeps its first 32 bytes.
    const std::size_t n = std::min(text.size(), size);
    if (n == 0) {
        return;
    }
    answer.putBytes(offset, reinterpret_cast<const uint8_t*>(text.data()), n);
}

uint32_t idList(CAbsDetect& answer, uint16_t id, const std::vector<uint8_t>& ids)
{
    if (answer.safeGetCastData(0, kIdListHeaderLength) == nullptr) {
        return 0;
    }
    // The list is cut first to what the count byte can express, then to the room behind the
    // 16-byte header, which the check above has shown to fit. So 300 ids in a buffer of 100 bytes
    // become 255 and then 84, for a total length of 100.
    std::size_t n = std::min<std::size_t>(ids.size(), 255);
    n = std::min<std::size_t>(n, answer.getCapacity() - kIdListHeaderLength);
    answer.putU32(0, kMagic);
    answer.putU16(4, id);
    answer.putU16(6, static_cast<uint16_t>(kIdListHeaderLength + n));
    answer.putU8(12, static_cast<uint8_t>(n));
    if (n != 0) {
        answer.putBytes(kIdListHeaderLength, ids.data(), n);
    }
    return static_cast<uint32_t>(kIdListHeaderLength + n);
}

// Answers 0x007b and 0x35b1 share this input layout, so a change here alters both. Byte 3 of the
// record is not written.
void putGroupInput(CAbsDetect& answer, std::size_t at, const tagSIGInputInfo& input)
{
    answer.putU16(at, input.slot);
    answer.putU8(at + 2, input.boardType);
    answer.putU8(at + 4, input.portType);
    answer.putU8(at + 5, input.portIdx);
}
}  // namespace

// ---- 0x0082, 0x0083

CDetect0082::CDetect0082(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0082::doDetect()
{
    uint8_t count = 0;
    std::vector<uint8_t> ids;
    if (CBasicData* basic = basicData()) {
        // The count filled in here is not used: idList derives it from the ids it really writes,
        // so number and bytes agree after a cut.
        basic->GetInputBindingNumAndIds(count, ids);
    }
    return idList(*this, kAnswerId, ids);
}

CDetect0083::CDetect0083(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0083::doDetect()
{
    spdlog::info("tarvik CDetect0083::doDetect");
    uint8_t count = 0;
    std::vector<uint8_t> ids;
    if (CBasicData* basic = basicData()) {
        basic->GetInputGroupNumAndIds(count, ids);
    }
    const uint32_t length = idList(*this, kAnswerId, ids);
    // idList returns 0 when the header does not fit, and subtracting 16 from that would wrap
    // round. A length of 21 logs 5 groups.
    spdlog::info("CDetect0083::doDetect groupNum {}", length > kIdListHeaderLength ? length - kIdListHeaderLength : 0);
    return length;
}

// ---- 0x007a

CDetect007a::CDetect007a(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

std::vector<tagSInputBinding> CDetect007a::getInputBinds()
{
    std::size_t requested = 0;
    std::vector<tagSInputBinding> bindings;
    CBasicData* basic = basicData();
    // With a limit of 0 the count byte is the only bound, so at most 255 bindings are looked up.
    for (uint8_t id : requestedIds(getDetectData(), 0, requested)) {
        tagSInputBinding binding;
        if (basic != nullptr && basic->GetInputBinding(id, binding)) {
            bindings.push_back(std::move(binding));
        }
    }
    return bindings;
}

// Reads no request: it lists the ids first and then fetches each binding, leaving out an id for
// which the fetch reports false.
std::vector<tagSInputBinding> CUpload007a::getInputBinds()
{
    std::vector<tagSInputBinding> bindings;
    CBasicData* basic = basicData();
    if (basic == nullptr) {
        return bindings;
    }
    uint8_t count = 0;
    std::vector<uint8_t> ids;
    basic->GetInputBindingNumAndIds(count, ids);
    for (uint8_t id : ids) {
        tagSInputBinding binding;
        if (basic->GetInputBinding(id, binding)) {
            bindings.push_back(std::move(binding));
        }
    }
    return bindings;
}

uint32_t CDetect007a::doDetect()
{
    const std::vector<tagSInputBinding> bindings = getInputBinds();
    // The record size in the header is that of one port entry. Bindings vary in length, so a
    // reader needs the port count at byte 33 of each one to find the next.
    if (!beginBlock(*this, kAnswerId, kInputLength)) {
        return 0;
    }
    std::size_t offset = kBlockHeaderLength;
    std::size_t count = 0;
    for (const tagSInputBinding& binding : bindings) {
        const std::size_t inputs = std::min(binding.ports.size(), kMaxInputs);
        const std::size_t length = kRecordLength + kInputLength * inputs;
        // A binding goes in with all its counted ports or not at all. The first that does not fit
        // ends the answer, even if a smaller one follows.
        if (!fits(*this, offset, length)) {
            break;
        }
        putU8(offset, binding.id);
        putText(*this, offset + 1, binding.name.ToString(), kNameLength);
        putU8(offset + 33, static_cast<uint8_t>(inputs));
        putU32(offset + 40, binding.width);
        putU32(offset + 44, binding.height);
        putU32(offset + 48, binding.inputWidth);
        putU32(offset + 52, binding.inputHeight);
        putU16(offset + 56, binding.rows);
        // This field ends at byte 59 of the record, so kRecordLength has to stay at 60 or more, or
        // the first port would overwrite it.
        putU16(offset + 58, binding.cols);
        std::size_t at = offset + kRecordLength;
        for (std::size_t i = 0; i < inputs; ++i, at += kInputLength) {
            const tagSIBInputPortInfo& port = binding.ports[i];
            putU16(at, port.slot);
            putU8(at + 2, port.boardType);
            putU8(at + 3, port.inputType);
            putU8(at + 4, port.inputIdx);
            putU8(at + 5, port.clipId);
            putU32(at + 8, port.posWidth);
            putU32(at + 12, port.posHeight);
            putU32(at + 16, port.signalWidth);
            // The port entry is filled up to byte 23, hence kInputLength must not fall below 24.
            putU32(at + 20, port.signalHeight);
        }
        offset += length;
        ++count;
    }
    return endBlock(*this, offset, count);
}

// ---- 0x007b

CDetect007b::CDetect007b(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

std::vector<tagSInputGroup> CDetect007b::getInputGroups()
{
    return requestedGroups(getDetectData(), "CDetect007b::getInputGroups detectCnt error {}");
}

std::vector<tagSInputGroup> CUpload007b::getInputGroups()
{
    return everyGroup();
}

uint32_t CDetect007b::doDetect()
{
    spdlog::info("CDetect007b::doDetect() {}::{}", getClassName(), "doDetect");
    const std::vector<tagSInputGroup> groups = getInputGroups();
    if (!beginBlock(*this, kAnswerId, kInputLength)) {
        return 0;
    }
    std::size_t offset = kBlockHeaderLength;
    std::size_t count = 0;
    for (const tagSInputGroup& group : groups) {
        spdlog::info("CDetect007b inputGrpName:{}, size:{}", group.name, group.name.size());
        const std::size_t inputs = std::min(group.inputs.size(), kMaxInputs);
        const std::size_t length = kRecordLength + kInputLength * inputs;
        if (!fits(*this, offset, length)) {
            break;
        }
        putU8(offset, group.id);
        putU8(offset + 1, static_cast<uint8_t>(inputs));
        // The name field covers bytes 8 to 39, which have to lie ahead of the inputs at
        // kRecordLength. A longer name is cut here, while 0x35b1 sends it in full.
        putText(*this, offset + 8, group.name, kNameLength);
        for (std::size_t i = 0; i < inputs; ++i) {
            putGroupInput(*this, offset + kRecordLength + kInputLength * i, group.inputs[i]);
        }
        offset += length;
        ++count;
    }
    return endBlock(*this, offset, count);
}

// ---- 0x35b1

CDetect35b1::CDetect35b1(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

std::vector<tagSInputGroup> CDetect35b1::getInputGroups()
{
    return requestedGroups(getDetectData(), "CDetect35b1::getInputGroups detectCnt error {} maxValue {}");
}

std::vector<tagSInputGroup> CUpload35b1::getInputGroups()
{
    return everyGroup();
}

uint32_t CDetect35b1::doDetect()
{
    spdlog::info("CDetect35b1::doDetect() {}::{}", getClassName(), "doDetect");
    const std::vector<tagSInputGroup> groups = getInputGroups();
    // The header gives 0 as record size; each group states its own length in its first four bytes
    // instead.
    if (!beginBlock(*this, kAnswerId, 0)) {
        return 0;
    }
    std::size_t offset = kBlockHeaderLength;
    std::size_t count = 0;
    for (const tagSInputGroup& group : groups) {
        spdlog::info("CDetect35b1 inputGrpName:{}, size:{}", group.name, group.name.size());
        const std::size_t n = group.name.size();
        const std::size_t inputs = std::min(group.inputs.size(), kMaxInputs);
        const std::size_t length = kHeadLength + n + kListHeadLength + kInputLength * inputs;
        // A group goes in whole or not at all: a piece of one would be counted by nobody.
        if (!fits(*this, offset, length)) {
            spdlog::error("CDetect35b1::doDetect group{} of {} bytes does not fit behind {} of {}", group.id, length,
                          offset, getCapacity());
            break;
        }
        // The length leaves out its own four bytes: a group of 100 bytes says 96, and a reader
        // that has just passed this field skips 96 to reach the next group.
        putU32(offset, static_cast<uint32_t>(length - 4));
        putU8(offset + 4, group.id);
        putU32(offset + 8, static_cast<uint32_t>(n));
        putText(*this, offset + kHeadLength, group.name, n);
        // The list head follows the name directly, without alignment: a 5-byte name moves it 5
        // bytes further than an empty one. A reader needs the name length at byte 8 to find it.
        const std::size_t list = offset + kHeadLength + n;
        putU32(list, 12);
        putU8(list + 4, static_cast<uint8_t>(inputs));
        // The size of one input is given in the list head, so the inputs can be stepped through
        // although the block header's record size is 0.
        putU32(list + 12, kInputLength);
        for (std::size_t i = 0; i < inputs; ++i) {
            const tagSIGInputInfo& input = group.inputs[i];
            spdlog::info("CDetect35b1::doDetect slot{} board{} videoIdx{}", input.slot, input.boardType, input.portIdx);
            putGroupInput(*this, list + kListHeadLength + kInputLength * i, input);
        }
        offset += length;
        ++count;
    }
    // Offset and count advance only after a whole group, so both stay right when the loop stops
    // early.
    return endBlock(*this, offset, count);
}
