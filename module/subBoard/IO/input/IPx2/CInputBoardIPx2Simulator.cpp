/*
 * Simulates the IP input card on the device side: it keeps the card's state, sends settings to the
 * card and tells the host what changed. Board information arrives in updateVideoInfo, which
 * compares it with the stored SIP record and ports and pushes uploads only on a difference. The
 * joint configurations and the decode mode travel to and from the saved parameters through
 * paramToJson and loadParamFromJson, which must agree on the key names. The decode mode and status
 * flag are atomic and the SIP record has its own mutex, so these can be read while a record is
 * being handled.
 */
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CChipSimulator.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "module/subBoard/tagSBoardInfo.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {
using F2A::IPBoard::tagSVibEachNetPortInfo;
using F2A::IPBoard::tagSVibSipServerInfo;
using nlohmann::json;

const CSubBoardFactory::Register<CInputBoardIPx2Simulator> s_registration{EBoard_IPx2In, BoardSet_Input};

constexpr const char* kClassTag = "P24CInputBoardIPx2Simulator";
constexpr const char* kSourceName = "InputBoardIPx2Simulator";
// Logged as the line number of the chip 0 message; being a constant, it does not move when the
// code above it does.
constexpr int kChip0AssertLine = 404;

// Factory networks of the ports, given to them in turn.
const tagSSVibPortNetwork kFactoryNetworks[] = {
    {0, {192, 168, 1, 12}, {255, 255, 255, 0}, {192, 168, 1, 1}, 0},
    {0, {192, 168, 0, 13}, {255, 255, 255, 0}, {192, 168, 0, 1}, 0},
};

// Reads an optional number from saved parameters. A missing key or a value of another type, such
// as the string "5", gives zero instead of an exception.
template <class T>
T number(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<T>() : T{};
}

SIpv4 ipv4At(const F2A::tagSBoardInfo& record, std::size_t offset)
{
    return SIpv4{record.u8(offset), record.u8(offset + 1), record.u8(offset + 2), record.u8(offset + 3)};
}

// Decodes one port record starting at offset at. The last field read is the 16-bit value at 22, so
// the caller must make sure that 24 bytes are present.
tagSVibEachNetPortInfo portReport(const F2A::tagSBoardInfo& record, std::size_t at)
{
    tagSVibEachNetPortInfo info;
    // Only bit 0 of the first byte and the low three bits of the second are kept, the latter moved
    // to bits 8 to 10. Bytes 0x03 and 0x0A give 0x0201.
    info.state = static_cast<uint16_t>((record.u8(at + 2) & 0x01) | ((record.u8(at + 3) & 0x07) << 8));
    info.ip = ipv4At(record, at + 4);
    info.mask = ipv4At(record, at + 8);
    info.gateway = ipv4At(record, at + 12);
    for (std::size_t i = 0; i < info.mac.size(); ++i) {
        info.mac[i] = record.u8(at + 16 + i);
    }
    info.extra = record.u16(at + 22);
    return info;
}

// Bytes 26 to 35 are left out of the comparison, so a record that differs only there counts as
// unchanged and does not replace the stored one.
bool sameSip(const tagSVibSipServerInfo& a, const tagSVibSipServerInfo& b)
{
    return std::equal(a.bytes.begin(), a.bytes.begin() + tagSVibSipServerInfo::kCompared, b.bytes.begin());
}

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}
}  // namespace

CInputBoardIPx2Simulator::CInputBoardIPx2Simulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                   uint8_t valid, CDeviceSimulator* device)
    : CInputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    // Chips 0 and 1 are the FPGAs, 2 and 3 the ARMs. matchFirmwarePack addresses the FPGAs by
    // their index within the type, and updateVideoInfo takes the status from chip 3, so both
    // depend on this table.
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_ARM},
                        {SAllChipIdx(3), BoardChipType_ARM}});
    // Outside a double-4K input slot the card carries error 2.
    checkDouble4KSlot();
}

CInputBoardIPx2Simulator::~CInputBoardIPx2Simulator() = default;

// The decode mode is reset whatever the result, which speaks only of the joint configurations.
bool CInputBoardIPx2Simulator::Init()
{
    m_decodeMode = 0;
    return m_joints.ClearVideoInputBoardIpcJointVector();
}

void CInputBoardIPx2Simulator::initPort()
{
    std::size_t next = 0;
    for (CEthernetInputPortSimulator* port : getPortSimulators<CEthernetInputPortSimulator*>()) {
        port->SetVideoPortNetwork(kFactoryNetworks[next]);
        next = (next + 1) % std::size(kFactoryNetworks);
    }
    // The call passes no addresses, only the card's slot and type, so the ports must have their
    // networks before it.
    CArmToFpgaIPCFrame::setIpBoardNetwork(GetSlot(), GetBoardType(), 0);
}

// Returns whether the mode changed: setting 1 over 0 gives true, setting 1 again gives false. The
// exchange is a single atomic step, so when two callers set the same new mode at once, just one of
// them sees the change.
bool CInputBoardIPx2Simulator::SetIpcDecodeMode(uint8_t mode)
{
    return m_decodeMode.exchange(mode) != mode;
}

// Returns a copy made under the lock, so the caller can go on using it while updateVideoInfo
// replaces the record. The list is empty until a long enough status record has arrived and holds
// one entry afterwards.
std::vector<tagSVibSipServerInfo> CInputBoardIPx2Simulator::GetSipServerInfos() const
{
    std::lock_guard lock(m_sipMutex);
    return m_sipServers;
}

// Asks the card for its camera status and sends it the camera list and the layer layout before the
// base finishes the start. The result is true whatever the base returns.
bool CInputBoardIPx2Simulator::startDone()
{
    CArmToFpgaIPCFrame::detectIpBoardIpcStatusInfo(GetSlot(), GetBoardType(), 0);
    CArmToFpgaIPCFrame::setIpcListInfo(GetSlot(), GetBoardType(), 0);
    CArmToFpgaIPCFrame::setIpcLayerInfos(GetSlot(), GetBoardType(), 0);
    CInputBoardSimulator::startDone();
    return true;
}

void CInputBoardIPx2Simulator::pullOut()
{
    // The input-card base's pull-out clears video signals, which this card does not report.
    CSubBoardSimulator::pullOut();
    // The card's camera reports are removed before the uploads are queued. The camera list itself
    // belongs to the basic data and outlives the card, so it is sent again in full.
    CIpcBoardData& reports = hub()->getIpcBoardData();
    reports.ClearIpBoardIpcInfoVector(tagSBoardKey{GetSlot(), GetBoardType()});
    reports.FilterIpBoardIPCInfo();
    IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload0086>()}, UploadMethod_Active);
    auto cameras = std::make_shared<CUpload38b1>("CUpload38b1");
    cameras->SetVibIpcs(hub()->getBasicData()->getIpcListData().GetVibIpcVector());
    IDataToHost::pushSharedPtrToHost({cameras}, UploadMethod_Immediately);
}

// Builds an Ethernet port for every video port type; the type is only handed on. The casts to
// CEthernetInputPortSimulator in this class rely on that.
CInputPortSimulator* CInputBoardIPx2Simulator::CreateInputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                                        SFpgaChipPort chipPort)
{
    return createPortSimulator<CEthernetInputPortSimulator>(type, chip, chipPort, this);
}

// Takes one board-information record. The returned set is always empty: a change is announced by
// the uploads pushed at the end, not through change flags.
std::set<ESubBoardChangeFlag> CInputBoardIPx2Simulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    // A record whose length field is 32 counts as having no extension, so its payload is zero.
    const std::size_t payload = record.len() == 32 ? 0 : record.extensionLength();
    if (record.boardType() != EBoard_IPx2In) {
        return {};
    }
    if (record.chipIdx() == 0) {
        // A short chip 0 record is only logged; nothing is stored from chip 0 in either case.
        if (payload < kMinChip0Payload) {
            spdlog::error("ASSERT_PRINTF: {} {}:{}", "", kSourceName, kChip0AssertLine);
        }
        return {};
    }
    if (record.chipIdx() != kStatusChipIdx) {
        return {};
    }
    // The card announces at most six port records; a larger count is read as six.
    const std::size_t count = std::min<std::size_t>(record.u8(kOffsetPortCount), kMaxPortRecords);

    // The change bit is tested on the raw byte, but only the low four bits are stored. A status of
    // 0x14 triggers a new camera status request and is kept as 0x04.
    const uint8_t status = record.u8(kOffsetStatus);
    if ((status & kStatusChanged) != 0) {
        CArmToFpgaIPCFrame::detectIpBoardIpcStatusInfo(GetSlot(), GetBoardType(), 0);
    }
    m_statusFlag = static_cast<uint8_t>(status & 0x0F);
    if (m_statusFlag != 0) {
        spdlog::info("{}::{} slotIdxToHost={}, boardType={}, ipcStatusFlag={}", kClassTag, "updateVideoInfo", GetSlot(),
                     static_cast<int>(EBoard_IPx2In), m_statusFlag.load());
    }

    bool changed = false;
    // Only what the record holds is read; a record cut before the SIP server or a port record
    // leaves it as it was.
    if (record.size() >= kOffsetSip + tagSVibSipServerInfo::kSize) {
        tagSVibSipServerInfo sip;
        std::memcpy(sip.bytes.data(), record.data() + kOffsetSip, sip.bytes.size());
        std::lock_guard lock(m_sipMutex);
        // The first record always counts as a change, because the list is still empty then.
        if (m_sipServers.size() != 1 || !sameSip(m_sipServers.front(), sip)) {
            m_sipServers = {sip};
            changed = true;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Records start 30 bytes apart, port 0 at 40 and port 1 at 70, but only the first 24 bytes
        // of each are read. Port 1 therefore needs a record of at least 94 bytes. Later ports lie
        // further out, so the first one that does not fit ends the loop.
        const std::size_t at = kOffsetPorts + kPortRecordSize * i;
        if (record.size() < at + 24) {
            break;
        }
        const SAllChipIdx chip(record.chipIdx());
        const SFpgaChipPort chipPort(record.u8(at + 1));
        // A port is identified by the chip and byte 1 of its record. One not known yet is created
        // here, with byte 0 as its type, so ports appear as the card reports them.
        auto* port = getPortSimulator<CEthernetInputPortSimulator*>(chip, chipPort);
        if (port == nullptr) {
            port = dynamic_cast<CEthernetInputPortSimulator*>(
                CreateInputPortSimulator(static_cast<EVideoPortType>(record.u8(at)), chip, chipPort));
        }
        if (port != nullptr && port->SetNetPortInfo(portReport(record, at))) {
            changed = true;
        }
    }
    // One change in either the SIP record or a port sends both uploads, limited to this card. The
    // SIP mutex has been released by now; it is not recursive, so holding it here would block an
    // upload that calls GetSipServerInfos on this thread.
    if (changed) {
        const std::list<SBoard> boards{getBoardKey()};
        auto ports = std::make_shared<CUpload0020>("CUpload0020");
        ports->setSubBoards(boards);
        IDataToHost::pushSharedPtrToHost({ports}, UploadMethod_Active);
        auto sip = std::make_shared<CUpload0023>("CUpload0023");
        sip->setSubBoards(boards);
        IDataToHost::pushSharedPtrToHost({sip}, UploadMethod_Active);
    }
    return {};
}

// Writes what loadParamFromJson reads back. Renaming a key here alone would make saved parameters
// load as zeros or be skipped.
bool CInputBoardIPx2Simulator::paramToJson(json& j)
{
    CInputBoardSimulator::paramToJson(j);
    j["vibNetPortDecodeMethod"] = GetIpcDecodeMode();
    json list = json::object();
    // Start at zero so that a defined value is written even if a getter leaves its argument alone.
    uint16_t lastId = 0;
    uint16_t inUse = 0;
    m_joints.GetVibIpcJointLastID(lastId);
    m_joints.GetVibIpcJointCurrentIDInUse(inUse);
    list["vibIJCLI_lastId"] = lastId;
    list["vibIJCLI_currentUseId"] = inUse;
    for (const tagSVibIpcJointInfo& joint : m_joints.GetVibIpcJointVector()) {
        json config = {{"vibIJCLICA_configId", joint.id},
                       {"vibIJCLICA_configName", joint.name},
                       {"vibIJCLICA_ipcCnt", joint.ipcCnt},
                       {"vibIJCLICA_row", joint.row},
                       {"vibIJCLICA_column", joint.column},
                       {"vibIJCLICA_totalWidth", joint.totalWidth},
                       {"vibIJCLICA_totalHeight", joint.totalHeight}};
        for (const tagSVibIpcJointEachIpcInfo& camera : joint.ipcs) {
            // push_back creates the array on first use, so a configuration without cameras has no
            // such key at all. The loader accepts that and leaves its camera list empty.
            config["vibIJCLICA_ipcArr"].push_back({{"vibIJCLICA_locationId", camera.locationId},
                                                   {"vibIJCLICAIA_ipcId", camera.ipcId},
                                                   {"vibIJCLICAIA_x", camera.x},
                                                   {"vibIJCLICAIA_y", camera.y},
                                                   {"vibIJCLICAIA_width", camera.width},
                                                   {"vibIJCLICAIA_height", camera.height}});
        }
        list["vibIJCLI_configArr"].push_back(std::move(config));
    }
    j["vibIpcJointConfigListInfo"] = std::move(list);
    return true;
}

// Returns false when the joint list is missing or not an object. The stored configurations then
// stay as they were, though a decode mode found in the same object has already been taken over.
bool CInputBoardIPx2Simulator::loadParamFromJson(const json& j)
{
    CInputBoardSimulator::loadParamFromJson(j);
    if (!j.is_object()) {
        return false;
    }
    if (const auto mode = j.find("vibNetPortDecodeMethod"); mode != j.end() && mode->is_number()) {
        m_decodeMode = mode->get<uint8_t>();
    }
    const auto found = j.find("vibIpcJointConfigListInfo");
    if (found == j.end() || !found->is_object()) {
        return false;
    }
    const json& list = *found;
    // From here the saved list replaces the current one, so the old configurations are cleared
    // before the first is added.
    m_joints.ClearVideoInputBoardIpcJointVector();
    m_joints.SetVibIpcJointLastID(number<uint16_t>(list, "vibIJCLI_lastId"));
    if (const auto configs = list.find("vibIJCLI_configArr"); configs != list.end() && configs->is_array()) {
        for (const json& config : *configs) {
            // A malformed entry is skipped on its own, so the remaining configurations still load.
            if (!config.is_object()) {
                continue;
            }
            tagSVibIpcJointInfo joint;
            joint.id = number<uint16_t>(config, "vibIJCLICA_configId");
            if (const auto name = config.find("vibIJCLICA_configName"); name != config.end() && name->is_string()) {
                joint.name = name->get<std::string>();
            }
            joint.ipcCnt = number<uint8_t>(config, "vibIJCLICA_ipcCnt");
            joint.row = number<uint16_t>(config, "vibIJCLICA_row");
            joint.column = number<uint16_t>(config, "vibIJCLICA_column");
            joint.totalWidth = number<uint32_t>(config, "vibIJCLICA_totalWidth");
            joint.totalHeight = number<uint32_t>(config, "vibIJCLICA_totalHeight");
            if (const auto cameras = config.find("vibIJCLICA_ipcArr"); cameras != config.end() && cameras->is_array()) {
                for (const json& entry : *cameras) {
                    if (!entry.is_object()) {
                        continue;
                    }
                    tagSVibIpcJointEachIpcInfo camera;
                    camera.locationId = number<uint16_t>(entry, "vibIJCLICA_locationId");
                    camera.ipcId = number<uint16_t>(entry, "vibIJCLICAIA_ipcId");
                    camera.x = number<uint32_t>(entry, "vibIJCLICAIA_x");
                    camera.y = number<uint32_t>(entry, "vibIJCLICAIA_y");
                    camera.width = number<uint32_t>(entry, "vibIJCLICAIA_width");
                    camera.height = number<uint32_t>(entry, "vibIJCLICAIA_height");
                    joint.ipcs.push_back(camera);
                }
            }
            m_joints.AddVibIpcJoint(joint);
            m_joints.SetVibIpcJointInfo(joint.id, joint);
        }
    }
    // Comes last because the configuration to put in use is named by its id and has to be in the
    // list first. A missing key gives id 0.
    m_joints.LoadVibIpcJoint(number<uint16_t>(list, "vibIJCLI_currentUseId"));
    return true;
}

// Lets the base match the package, then marks the FPGA it is meant for as unpacked. The base's
// result is returned in every case, also when no FPGA is marked.
EUnpackStatus CInputBoardIPx2Simulator::matchFirmwarePack(tagSFirmwarePack* pack)
{
    const EUnpackStatus result = CSubBoardSimulator::matchFirmwarePack(pack);
    if (pack == nullptr || (static_cast<uint8_t>(result) & 0xFF) != 0 ||
        CFwFileUnpack::chipTypeParse(pack->header.chipType) != BoardChipType_FPGA) {
        return result;
    }
    // The package numbers the FPGAs the other way round from the card's chip order.
    uint8_t index = 0;
    // Package index 1 goes to FPGA 0 and index 0 to FPGA 1; with another index no chip is marked
    // here.
    if (pack->header.chipIndex == 1) {
        index = 0;
    } else if (pack->header.chipIndex == 0) {
        index = 1;
    } else {
        return result;
    }
    if (CChipSimulator* chip = GetChipSimluator(BoardChipType_FPGA, SSameTypeChipIdx(index))) {
        chip->SetChipFirmwarePackStatus(E_UnpackSuccess, pack);
    }
    return result;
}
