/*
 * Keeps the state of net ports and of the fibre ports that carry them, and moves a net port's
 * settings to and from JSON. Net-port setters compare under m_portLock and return whether they
 * stored something, and loading from JSON goes through these same setters, so their limits hold
 * for saved data too. A fibre port creates its net ports, keeps them as sub-ports and finds them
 * by chip and port number under its own m_fiberLock. Code holding m_portLock must not call a
 * method that takes it again.
 */
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>

using json = nlohmann::json;

namespace {
uint16_t u16At(const uint8_t* p)
{
    uint16_t v = 0;
    // Copying the bytes avoids a misaligned read, since a record may start at any address. On a
    // little-endian host the bytes 0x80 0x02 give 640.
    std::memcpy(&v, p, sizeof(v));
    return v;
}

template <class T>
T number(const json& object, const char* key, T fallback)
{
    const auto it = object.find(key);
    // A missing key and a value that is not a number both give the fallback, so a damaged entry
    // does not throw. A fraction is cut: 3.7 becomes 3.
    return it != object.end() && it->is_number() ? static_cast<T>(it->get<int64_t>()) : fallback;
}
}  // namespace

std::vector<tagSComplexLayout::Record> tagSComplexLayout::getComplexLayoutRcv() const
{
    std::vector<Record> records;
    // rcvCardCnt is a public field and may exceed the table, so the count is capped before any
    // copy. Record 3, for example, is bytes 30 to 39.
    const std::size_t count = std::min<std::size_t>(rcvCardCnt, kMaxRcvCards);
    for (std::size_t i = 0; i < count; ++i) {
        Record record{};
        std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(i * kRecordSize), kRecordSize, record.begin());
        records.push_back(record);
    }
    return records;
}

// The parent is only remembered, not owned; it is null for a net port made by the other
// constructor.
CNetportSimulator::CNetportSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                                     CSubBoardSimulator* card, CFiberPortSimulator* parent)
    : COutputPortSimulator(portType, chipIdx, chipPort, card), m_parent(parent)
{
}

CNetportSimulator::CNetportSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort,
                                     uint8_t portIdxToBoard)
    : COutputPortSimulator(chipIdx, chipPort, globalPort, portIdxToBoard), m_parent(nullptr)
{
}

void CNetportSimulator::init()
{
    {
        // The inner block releases m_portLock before the base init(), which locks the same mutex;
        // holding it across that call would deadlock.
        std::unique_lock lock(m_portLock);
        m_layout = tagSComplexLayout{};
        m_backup = tagSSFobOrNobOutputPortBackup{};
    }
    COutputPortSimulator::init();
}

uint8_t CNetportSimulator::GetPortSpeed() const
{
    std::unique_lock lock(m_portLock);
    return m_info.speed;
}

bool CNetportSimulator::SetPortSpeed(uint8_t speed)
{
    std::unique_lock lock(m_portLock);
    if (m_info.speed == speed) {
        return false;
    }
    m_info.speed = speed;
    return true;
}

// Replaces the whole structure, speed included, so a value stored by SetPortSpeed is overwritten
// by the next differing info.
bool CNetportSimulator::SetPortInfo(const tagSFobNetportOrNobInfoData& info)
{
    std::unique_lock lock(m_portLock);
    if (m_info == info) {
        return false;
    }
    m_info = info;
    return true;
}

tagSFobNetportOrNobInfoData CNetportSimulator::GetPortInfo() const
{
    std::unique_lock lock(m_portLock);
    return m_info;
}

bool CNetportSimulator::SetOutputPortBackup(const tagSSFobOrNobOutputPortBackup& backup)
{
    std::unique_lock lock(m_portLock);
    // The whole byte is compared although GetBackup shows only bit 0: going from 0x00 to 0x02
    // counts as a change while GetBackup still returns 0.
    if (m_backup == backup) {
        return false;
    }
    spdlog::info("tarvik CNetportSimulator::SetOutputPortBackup slot{} board{} videoIdx{} backup{}", cardSlot(),
                 cardType(), GetPortIdxToBoard(), backup.value & 0x01);
    m_backup = backup;
    return true;
}

uint8_t CNetportSimulator::GetBackup() const
{
    std::unique_lock lock(m_portLock);
    return m_backup.value & 0x01;
}

bool CNetportSimulator::SetComplexLayout(uint16_t count, const std::vector<uint8_t>& bytes)
{
    if (count > tagSComplexLayout::kMaxRcvCards || bytes.empty()) {
        return false;
    }
    std::unique_lock lock(m_portLock);
    // The size test has to precede std::equal: a longer input would be compared past the end of
    // the table, and a shorter one would match on its prefix alone.
    if (count == m_layout.rcvCardCnt && bytes.size() == tagSComplexLayout::kTableSize &&
        std::equal(bytes.begin(), bytes.end(), m_layout.table.begin())) {
        return false;
    }
    m_layout.rcvCardCnt = count;
    // Clearing first removes what a longer earlier table left behind. After 20 new bytes, the
    // other 1260 are zero.
    m_layout.table.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), tagSComplexLayout::kTableSize), m_layout.table.begin());
    for (std::size_t i = 0; i < count; ++i) {
        // The count was limited to 128 above, so the last record read starts at 1270 and ends
        // exactly at the table's 1280 bytes.
        const uint8_t* r = m_layout.table.data() + i * tagSComplexLayout::kRecordSize;
        spdlog::info("CNetportSimulator::SetComplexLayout slot{} board{} xStart{} {} {} {} {}", cardSlot(), cardType(),
                     u16At(r), u16At(r + 4), u16At(r + 2), u16At(r + 6), u16At(r + 8));
    }
    return true;
}

tagSComplexLayout CNetportSimulator::getComplexLayout() const
{
    std::unique_lock lock(m_portLock);
    return m_layout;
}

bool CNetportSimulator::paramToJson(json& j)
{
    // The base result is ignored on purpose of the flow: it is false on a card without audio
    // output, and the net-port keys are still written.
    COutputPortSimulator::paramToJson(j);
    const SOutputPortArea area = GetFobOrNobOutputPortArea();
    // Area and layout are copied out, each under its own short lock, so no lock is held while the
    // JSON is built.
    const tagSComplexLayout layout = getComplexLayout();
    j["netportArea"] = {{"netportArea_x", area.x},
                        {"netportArea_y", area.y},
                        {"netportArea_width", area.width},
                        {"netportArea_height", area.height}};
    j["netportBackup"] = GetBackup() != 0 ? 1 : 0;
    j["netportComplexLayout"] = {{"netportComplexLayout_connection", layout.table},
                                 {"netportComplexLayout_rcvCardCnt", layout.rcvCardCnt}};
    j["port"] = {{"port_portIdx", GetPortIdxToBoard()}};
    return true;
}

bool CNetportSimulator::loadParamFromJson(const json& j)
{
    // The base accepts only an array, from which it takes audio settings; such a value then ends
    // with false below. A single object passes the base unused and is read here.
    COutputPortSimulator::loadParamFromJson(j);
    if (j.is_null() || !j.is_object()) {
        return false;
    }
    // This check comes before any setter, so an element of another port changes nothing. An
    // element without a port number is accepted.
    if (const auto port = j.find("port"); port != j.end() && port->is_object()) {
        if (const auto idx = port->find("port_portIdx");
            idx != port->end() && idx->is_number() && idx->get<int64_t>() != GetPortIdxToBoard()) {
            return false;
        }
    }
    if (const auto backup = j.find("netportBackup"); backup != j.end() && backup->is_number()) {
        SetOutputPortBackup(tagSSFobOrNobOutputPortBackup{static_cast<uint8_t>(backup->get<int64_t>() & 0x01)});
    }
    if (const auto layout = j.find("netportComplexLayout"); layout != j.end() && layout->is_object()) {
        // Without a table the byte list stays empty and SetComplexLayout refuses it, so the
        // current layout survives.
        const auto count = number<uint16_t>(*layout, "netportComplexLayout_rcvCardCnt", 0);
        std::vector<uint8_t> bytes;
        if (const auto table = layout->find("netportComplexLayout_connection");
            table != layout->end() && table->is_array()) {
            // A longer table would be cut anyway: the read stops where the layout ends.
            for (const json& b : *table) {
                if (bytes.size() == tagSComplexLayout::kTableSize) {
                    break;
                }
                // An entry that is not a number becomes 0 rather than being dropped, which keeps
                // the following bytes at their offsets.
                bytes.push_back(b.is_number() ? static_cast<uint8_t>(b.get<int64_t>()) : 0);
            }
        }
        SetComplexLayout(count, bytes);
    }
    const auto saved = j.find("netportArea");
    // A missing area is no failure: the backup and layout read above stay applied, and the current
    // area is kept.
    if (saved == j.end() || !saved->is_object()) {
        return true;
    }
    // Once the area object exists, a key missing from it counts as 0 and replaces the old value.
    SOutputPortArea area;
    area.x = number<int32_t>(*saved, "netportArea_x", 0);
    area.y = number<int32_t>(*saved, "netportArea_y", 0);
    area.width = number<uint32_t>(*saved, "netportArea_width", 0);
    area.height = number<uint32_t>(*saved, "netportArea_height", 0);
    SetFobOrNobOutputPortArea(area);
    return true;
}

CFiberPortSimulator::~CFiberPortSimulator()
{
    // The net ports go with the port base, which owns its sub-ports; holding the fibre lock keeps
    // a lookup from meeting them half destroyed.
    std::unique_lock lock(m_fiberLock);
}

bool CFiberPortSimulator::paramToJson(json& j)
{
    j = json{{"name", "fiber port"}};
    return true;
}

uint8_t CFiberPortSimulator::GetPortSpeed() const
{
    std::shared_lock lock(m_fiberLock);
    return m_info.speed;
}

CNetportSimulator* CFiberPortSimulator::CreateNetportSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                                                               CFiberPortSimulator* parent)
{
    // The exclusive lock covers construction and appending, so a lookup cannot run in between. The
    // new port joins this object's list, while `parent` is merely handed to it.
    std::unique_lock lock(m_fiberLock);
    auto* port = new CNetportSimulator(kNetPortType, chipIdx, chipPort, getBoard(), parent);
    // A refused port has no owner yet, so it is deleted here and the caller gets null.
    if (!addSubPort(port)) {
        delete port;
        return nullptr;
    }
    return port;
}

CNetportSimulator* CFiberPortSimulator::getNetportSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort) const
{
    std::shared_lock lock(m_fiberLock);
    // The port number alone does not identify a net port, so the chip is compared first. The
    // pointer returned stays owned by this fibre port.
    if (!(chipIdx == GetChipIdx())) {
        return nullptr;
    }
    for (CNetportSimulator* port : getSubPorts_ex<CNetportSimulator>()) {
        if (port->GetPortIdxToChip() == chipPort) {
            return port;
        }
    }
    return nullptr;
}

std::vector<CNetportSimulator*> CFiberPortSimulator::getNetportSimulators() const
{
    std::shared_lock lock(m_fiberLock);
    const std::list<CNetportSimulator*> ports = getSubPorts_ex<CNetportSimulator>();
    // The caller gets its own list of pointers, which ports created later do not join; the ports
    // themselves remain owned here.
    return {ports.begin(), ports.end()};
}

// Changes the fibre port's own state only; its net ports keep theirs.
bool CFiberPortSimulator::SetPortInfo(const tagSFobNetportOrNobInfoData& info)
{
    std::unique_lock lock(m_fiberLock);
    if (m_info == info) {
        return false;
    }
    m_info = info;
    return true;
}

tagSFobNetportOrNobInfoData CFiberPortSimulator::GetPortInfo() const
{
    std::shared_lock lock(m_fiberLock);
    return m_info;
}
