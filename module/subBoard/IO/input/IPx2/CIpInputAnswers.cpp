/*
 * Builds the binary answers that describe the IP input cards and their cameras to the hosts. A
 * doDetect gathers its data from the card objects or from the hub's lists and report store, and
 * writes records one after another while they fit the answer buffer. The head is written last,
 * because the total length and the record count are known only then, and the total is also the
 * return value. Records of varying size carry their own lengths or counts, and the head then
 * states a record size of 0.
 */
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {
// Each answer is registered under its class name as text, so a renamed class needs its string
// changed too.
CObjectFactory::Register1<CDetect0020> s_register0020("CDetect0020");
CObjectFactory::Register1<CDetect0021> s_register0021("CDetect0021");
CObjectFactory::Register1<CDetect0029> s_register0029("CDetect0029");
CObjectFactory::Register1<CDetect0023> s_register0023("CDetect0023");
CObjectFactory::Register1<CDetect0024> s_register0024("CDetect0024");
CObjectFactory::Register1<CDetect0085> s_register0085("CDetect0085");
CObjectFactory::Register1<CDetect0086> s_register0086("CDetect0086");
CObjectFactory::Register1<CDetect38b1> s_register38b1("CDetect38b1");
CObjectFactory::Register1<CDetect0088> s_register0088("CDetect0088");

// All four bytes are equal, so the marker reads the same in either byte order.
constexpr uint32_t kMagic = 0xABABABAB;
// Records start at byte 32. The shared head fills only bytes 0-13, which leaves room for extra
// fields such as the card key of 0x38b1.
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kUrlField = 128;

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// Stops at the first write that fails and returns false. `total` counts the head as well and goes
// into a 16-bit field; a `recordSize` of 0 marks records of varying length.
bool header(CAbsDetect& answer, uint16_t id, uint32_t total, uint32_t recordSize, uint16_t count)
{
    return answer.putU32(0, kMagic) && answer.putU16(4, id) && answer.putU16(6, static_cast<uint16_t>(total)) &&
           answer.putU32(8, recordSize) && answer.putU16(12, count);
}

// Writes the bare characters, with neither a length nor a terminator. The caller must store the
// length itself or give the text a fixed field. Empty text counts as written.
bool putText(CAbsDetect& answer, std::size_t offset, const std::string& text)
{
    return text.empty() || answer.putBytes(offset, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
}  // namespace

// ---- Card answers

CDetectIpInputBoard::CDetectIpInputBoard(std::string className, uint16_t answerId)
    : CDetectInputBoard(std::move(className)), m_id(answerId)
{
}

// Looks the requested boards up again on each call, so an answer works with the card objects
// present at that moment. Callers still have to check for the card kind they need.
std::list<CInputBoardSimulator*> CDetectIpInputBoard::resolvedCards()
{
    return CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardSimulator*>(getInputBoards(), 1);
}

bool CDetectIpInputBoard::writeHeader(uint32_t total, uint32_t recordSize, uint16_t count)
{
    return header(*this, m_id, total, recordSize, count);
}

// Only the null test of the returned pointer is used. Asking for the whole record before its first
// write keeps half-written records out of an answer.
bool CDetectIpInputBoard::fits(std::size_t offset, std::size_t size)
{
    return safeGetCastData(offset, size) != nullptr;
}

// One record per Ethernet port. Cards without such ports are passed over and don't count.
uint32_t CDetect0020::doDetect()
{
    std::size_t offset = kHeaderSize;
    uint16_t count = 0;
    for (CInputBoardSimulator* card : resolvedCards()) {
        const auto ports = card->getPortSimulators<CEthernetInputPortSimulator*>();
        if (ports.empty()) {
            continue;
        }
        // Room is asked for all ports of the card together, so a card is reported with all its
        // ports or not at all. The first card that doesn't fit ends the answer, even if a smaller
        // one follows.
        if (!fits(offset, kRecordSize * ports.size())) {
            break;
        }
        for (CEthernetInputPortSimulator* port : ports) {
            const F2A::IPBoard::tagSVibEachNetPortInfo info = port->GetNetPortInfo();
            putU16(offset, card->GetSlot());
            putU8(offset + 2, static_cast<uint8_t>(card->GetBoardType()));
            putU8(offset + 4, static_cast<uint8_t>(port->GetPortType()));
            putU8(offset + 5, static_cast<uint8_t>(port->GetPortIdxToBoard()));
            putU16(offset + 6, info.state);
            putBytes(offset + 8, info.ip.data(), info.ip.size());
            putBytes(offset + 12, info.mask.data(), info.mask.size());
            putBytes(offset + 16, info.gateway.data(), info.gateway.size());
            // The address goes out as text, two lower-case hex digits per byte without separators:
            // bytes 0a 1b become "0a1b". The padding keeps the text length constant.
            std::string mac;
            for (uint8_t byte : info.mac) {
                mac += fmt::format("{:02x}", byte);
            }
            putText(*this, offset + 20, mac);
            offset += kRecordSize;
            ++count;
        }
    }
    writeHeader(static_cast<uint32_t>(offset), kRecordSize, count);
    return static_cast<uint32_t>(offset);
}

// One record per IP card with the ids of its joint configurations and the id in use.
uint32_t CDetect0021::doDetect()
{
    std::size_t offset = kHeaderSize;
    uint16_t count = 0;
    for (CInputBoardSimulator* card : resolvedCards()) {
        auto* ip = dynamic_cast<CInputBoardIPx2Simulator*>(card);
        if (ip == nullptr) {
            continue;
        }
        std::vector<uint16_t> ids;
        uint16_t inUse = 0;
        ip->getIpcJointListData()->GetVibIpcJointVectorIdList(ids);
        ip->getIpcJointListData()->GetVibIpcJointCurrentIDInUse(inUse);
        // 16 fixed bytes and 2 per id: a card with 3 configurations takes 22 bytes. A reader finds
        // the next record through the id count at byte 14, because the head gives no record size.
        const std::size_t size = 16 + 2 * ids.size();
        if (!fits(offset, size)) {
            break;
        }
        putU16(offset, ip->GetSlot());
        putU8(offset + 2, static_cast<uint8_t>(ip->GetBoardType()));
        putU16(offset + 12, inUse);
        putU16(offset + 14, static_cast<uint16_t>(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            putU16(offset + 16 + 2 * i, ids[i]);
        }
        offset += size;
        ++count;
    }
    writeHeader(static_cast<uint32_t>(offset), 0, count);
    return static_cast<uint32_t>(offset);
}

// One record per IP card that has a SIP server entry; only the first entry of the card is
// reported.
uint32_t CDetect0023::doDetect()
{
    std::size_t offset = kHeaderSize;
    uint16_t count = 0;
    for (CInputBoardSimulator* card : resolvedCards()) {
        auto* ip = dynamic_cast<CInputBoardIPx2Simulator*>(card);
        if (ip == nullptr) {
            continue;
        }
        spdlog::info("tarvik CArmToHostAnswer::detect23");
        if (!fits(offset, kRecordSize)) {
            break;
        }
        const auto servers = ip->GetSipServerInfos();
        // Leaves before `offset` and `count` move, so a card without an entry leaves no gap. It
        // also protects the front() call below, which needs a non-empty list.
        if (servers.empty()) {
            continue;
        }
        const auto& sip = servers.front().bytes;
        putU16(offset, ip->GetSlot());
        putU8(offset + 2, static_cast<uint8_t>(ip->GetBoardType()));
        // Copies the first kCompared bytes of the server data, not the whole structure.
        putBytes(offset + 10, sip.data(), F2A::IPBoard::tagSVibSipServerInfo::kCompared);
        offset += kRecordSize;
        ++count;
    }
    writeHeader(static_cast<uint32_t>(offset), kRecordSize, count);
    return static_cast<uint32_t>(offset);
}

// One fixed-size record per IPx2 card with its decode mode and one bit of its status.
uint32_t CDetect0024::doDetect()
{
    std::size_t offset = kHeaderSize;
    uint16_t count = 0;
    for (CInputBoardSimulator* card : resolvedCards()) {
        if (card->GetBoardType() != EBoard_IPx2In) {
            continue;
        }
        if (!fits(offset, kRecordSize)) {
            break;
        }
        auto* ip = dynamic_cast<CInputBoardIPx2Simulator*>(card);
        if (ip == nullptr) {
            continue;
        }
        putU16(offset, ip->GetSlot());
        putU8(offset + 2, static_cast<uint8_t>(ip->GetBoardType()));
        putU8(offset + 6, ip->GetIpcDecodeMode());
        // Takes bit 3 of the status flag as 0 or 1: 0x08 gives 1, 0x17 gives 0.
        putU8(offset + 7, static_cast<uint8_t>((ip->GetIpcStatusFlag() >> 3) & 0x01));
        offset += kRecordSize;
        ++count;
    }
    writeHeader(static_cast<uint32_t>(offset), kRecordSize, count);
    return static_cast<uint32_t>(offset);
}

// Answers for the first requested board only. Both outputs are reset first, so without a board the
// key is invalid and the list empty. A board of another type still sets the key but leaves the
// list empty.
void CDetect0029::getVibIpcJoints(tagSBoardKey& card, std::vector<tagSVibIpcJointInfo>& joints)
{
    card = tagSBoardKey{0, Board_Invalid};
    joints.clear();
    const std::list<SBoard> boards = getInputBoards();
    if (boards.empty()) {
        return;
    }
    card = tagSBoardKey{boards.front().slot, boards.front().type};
    if (card.boardType != EBoard_IPx2In) {
        return;
    }
    if (auto* ip = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardIPx2Simulator*>(card.slot,
                                                                                                    EBoard_IPx2In, 1)) {
        joints = ip->getIpcJointListData()->GetVibIpcJointVector();
    }
}

// One record per joint configuration of a single card: length, id, name, a fixed block with the
// layout, then the camera entries. Without a card, or without configurations, only the head goes
// out with a count of 0.
uint32_t CDetect0029::doDetect()
{
    spdlog::info("CDetect0029 {}", getClassName());
    tagSBoardKey key;
    std::vector<tagSVibIpcJointInfo> joints;
    getVibIpcJoints(key, joints);
    CInputBoardSimulator* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(
        key.slot, static_cast<ESubBoardID>(key.boardType), 1);
    std::size_t offset = kHeaderSize;
    uint16_t count = 0;
    if (card != nullptr) {
        for (const tagSVibIpcJointInfo& joint : joints) {
            const std::size_t nameLength = joint.name.size();
            // The same capped number is used for the record size, the count byte and the loop, so
            // the three can't disagree when a configuration holds more than kMaxCameras.
            const std::size_t cameras = std::min(joint.ipcs.size(), kMaxCameras);
            // 4 bytes of length field, 6 for id and name length, the name, 36 for the fixed block,
            // then the entries. With a 5-character name and 2 cameras that is 51 + 2 *
            // kCameraEntrySize bytes.
            const std::size_t recordSize = 4 + 42 + nameLength + kCameraEntrySize * cameras;
            // A configuration goes out whole or not at all, so the count and the length always
            // describe what was written.
            const bool nameFits = offset + 10 + nameLength <= getCapacity();
            // `nameFits` only decides whether the error is logged; the answer ends here in both
            // cases.
            if (!fits(offset, recordSize)) {
                if (!nameFits) {
                    spdlog::error("CDetect0029 pConfigNameStr is nullptr");
                }
                break;
            }
            // The length leaves out its own 4 bytes, so the next record starts at `offset` + 4 +
            // this value.
            putU32(offset, static_cast<uint32_t>(recordSize - 4));
            putU16(offset + 4, joint.id);
            putU32(offset + 6, static_cast<uint32_t>(nameLength));
            putText(*this, offset + 10, joint.name);
            // The fields after the name have no fixed place in the record. They are counted from
            // `block`, which moves with the name length.
            const std::size_t block = offset + 10 + nameLength;
            // 32 is the distance from the end of this field to the first camera entry: `block` + 4
            // up to `block` + 35. A field added to the block has to change this value, the 42 in
            // the record size and the 36 in the entry offset together.
            putU32(block, 32);
            putU8(block + 4, static_cast<uint8_t>(cameras));
            putU16(block + 8, card->GetSlot());
            putU8(block + 10, static_cast<uint8_t>(card->GetBoardType()));
            putU16(block + 16, joint.row);
            putU16(block + 18, joint.column);
            putU32(block + 20, joint.totalWidth);
            putU32(block + 24, joint.totalHeight);
            // States the distance between camera entries, which the loop below uses as its step.
            putU32(block + 32, kCameraEntrySize);
            for (std::size_t i = 0; i < cameras; ++i) {
                const tagSVibIpcJointEachIpcInfo& camera = joint.ipcs[i];
                const std::size_t at = block + 36 + kCameraEntrySize * i;
                putU16(at, camera.locationId);
                putU16(at + 2, camera.ipcId);
                putU32(at + 6, camera.x);
                putU32(at + 10, camera.y);
                putU32(at + 14, camera.width);
                putU32(at + 18, camera.height);
            }
            offset += recordSize;
            ++count;
        }
    }
    writeHeader(static_cast<uint32_t>(offset), 0, count);
    return static_cast<uint32_t>(offset);
}

// ---- Camera answers

CDetectIpCameras::CDetectIpCameras(std::string className, uint16_t answerId) : IDataToHost(std::move(className))
{
    m_answerId = answerId;
}

bool CDetectIpCameras::writeHeader(uint32_t total, uint32_t recordSize, uint16_t count)
{
    return header(*this, m_answerId, total, recordSize, count);
}

// One record per camera of the verify list, joined by camera id with the verification reports in
// the hub's store. A camera without a report still gets a record.
uint32_t CDetect0085::doDetect()
{
    std::size_t offset = kHeaderSize;
    uint16_t count = 0;
    CIpcBoardData& reports = hub()->getIpcBoardData();
    for (const tagSVibIpcInfo& camera : GetVibIpcVerifyList()) {
        if (safeGetCastData(offset, kRecordSize) == nullptr) {
            break;
        }
        tagSIpBoardEachIPCInfo report;
        const bool known = reports.GetIpBoardOnvifVerifyFilterInfoById(camera.id, report);
        // Byte 2 is 0 only when a report exists and its result is 0. A missing report and a failed
        // one both give 1; the fields written under `known` tell them apart.
        putU8(offset + 2, known && report.result == 0 ? 0 : 1);
        if (known) {
            putU8(offset + 3, report.result);
            putU8(offset + 5, report.decodeFlag);
            putU32(offset + 6, report.width);
            putU32(offset + 10, report.height);
        }
        // The URL is cut to its 128-byte field, bytes 14-141 of the record. A URL of 128
        // characters or more fills it to the end, so no terminator can be relied on.
        putText(*this, offset + 14, camera.url.substr(0, kUrlField));
        offset += kRecordSize;
        ++count;
    }
    writeHeader(static_cast<uint32_t>(offset), kRecordSize, count);
    return static_cast<uint32_t>(offset);
}

// Lists the ids of the cameras in the hub's basic data, 2 bytes each from kIdsOffset on.
uint32_t CDetect0086::doDetect()
{
    std::vector<uint16_t> ids;
    hub()->getBasicData()->getIpcListData().GetVibIpcListID(ids);
    // The list may hold more cameras than a query buffer has room for: the answer ends at the
    // last whole id, and the count says how many went out.
    const std::size_t room = getCapacity() > kIdsOffset ? (getCapacity() - kIdsOffset) / 2 : 0;
    const std::size_t count = std::min(ids.size(), room);
    for (std::size_t i = 0; i < count; ++i) {
        putU16(kIdsOffset + 2 * i, ids[i]);
    }
    const auto total = static_cast<uint32_t>(kIdsOffset + 2 * count);
    // The head is written field by field here instead of through header(), and bytes 8-11, the
    // record size elsewhere, are not set.
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU16(6, static_cast<uint16_t>(total));
    putU16(12, static_cast<uint16_t>(count));
    return total;
}

// Sends the search results as plain 4-byte values. The set makes them ascending and free of
// duplicates. Three values give a total of 32 + 3 * 4 = 44 bytes.
uint32_t CDetect0088::doDetect()
{
    std::set<uint32_t> values;
    hub()->getIpcBoardData().GetIpBoardSearchOnvifFilterInfo(values);
    std::size_t offset = kHeaderSize;
    uint16_t count = 0;
    for (uint32_t value : values) {
        if (offset + 4 > getCapacity()) {
            break;
        }
        putU32(offset, value);
        offset += 4;
        ++count;
    }
    writeHeader(static_cast<uint32_t>(offset), 4, count);
    return static_cast<uint32_t>(offset);
}

// One record per camera: length, id, name, a fixed block with decode status and origin, then the
// URL. Room is asked piece by piece, so a full buffer can end the answer inside a record.
uint32_t CDetect38b1::doDetect()
{
    const tagSVibIpcs cameras = GetVibIpcs();
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    // True only if the named board exists and is an IPx2 card. The decode status is then looked up
    // for that card and camera together, otherwise by camera id alone.
    bool keyed = false;
    if (auto* card = device->getSubBoardSimulator<CInputBoardSimulator*>(
            cameras.slot, static_cast<ESubBoardID>(cameras.boardType), 1)) {
        keyed = device->getSubBoardSimulator<CInputBoardIPx2Simulator*>(card->GetSlot(), card->GetBoardType(), 1) !=
                nullptr;
    }
    CIpcBoardData& reports = hub()->getIpcBoardData();
    std::size_t offset = kHeaderSize;
    uint16_t count = 0;
    for (const tagSVibIpcInfo& camera : cameras.ipcs) {
        const std::size_t nameLength = camera.name.size();
        const std::size_t urlLength = camera.url.size();
        if (safeGetCastData(offset, 12) == nullptr) {
            break;
        }
        putU16(offset + 4, camera.id);
        putU32(offset + 8, static_cast<uint32_t>(nameLength));
        // The length at the record's start grows with each piece written and leaves out its own 4
        // bytes: 8, then 8 + name, 36 + name, and at last 36 + name + URL. A 6-character name and
        // a 20-character URL give 62, a record of 66 bytes.
        putU32(offset, 8);
        std::size_t end = offset + 12;
        if (nameLength != 0 && safeGetCastData(end, nameLength) == nullptr) {
            spdlog::error("CDetect38b1 pNameStr is nullptr");
            // Moving `offset` to `end` counts the bytes already written into the total, while
            // `count` leaves the cut record out. The other breaks after the first 12 bytes do the
            // same.
            offset = end;
            break;
        }
        putText(*this, end, camera.name);
        end += nameLength;
        putU32(offset, static_cast<uint32_t>(8 + nameLength));
        if (safeGetCastData(end, 28) == nullptr) {
            offset = end;
            break;
        }
        tagSIpBoardEachIPCInfo report;
        const bool known =
            keyed ? reports.GetIpBoardIPCInfoById(tagSBoardKey{cameras.slot, cameras.boardType}, camera.id, report)
                  : reports.GetIpBoardIPCFilterInfoById(camera.id, report);
        // 20 is the size of the part that follows, `end` + 4 to `end` + 23, up to the URL length
        // field.
        putU32(end, 20);
        // Without a report the result is 1, and the decode flag and picture size are not written.
        putU8(end + 4, known ? report.result : 1);
        if (known) {
            putU8(end + 7, report.decodeFlag);
            putU32(end + 8, report.width);
            putU32(end + 12, report.height);
        }
        // Slot, type, brand and add method come from the camera's own entry, so they are present
        // with or without a report.
        putU16(end + 16, camera.slot);
        putU8(end + 18, camera.type);
        putU8(end + 19, camera.brand);
        putU8(end + 20, camera.addMethod);
        putU32(end + 24, static_cast<uint32_t>(urlLength));
        end += 28;
        putU32(offset, static_cast<uint32_t>(36 + nameLength));
        if (urlLength != 0 && safeGetCastData(end, urlLength) == nullptr) {
            spdlog::error("CDetect38b1 pUrlStr is nullptr");
            offset = end;
            break;
        }
        putText(*this, end, camera.url);
        end += urlLength;
        putU32(offset, static_cast<uint32_t>(36 + nameLength + urlLength));
        offset = end;
        ++count;
    }
    // The card key sits in bytes 14-16, right behind the fields of the shared head, and is written
    // only when the card was found to be an IPx2 card.
    if (keyed) {
        putU16(14, cameras.slot);
        putU8(16, cameras.boardType);
    }
    writeHeader(static_cast<uint32_t>(offset), 0, count);
    return static_cast<uint32_t>(offset);
}
