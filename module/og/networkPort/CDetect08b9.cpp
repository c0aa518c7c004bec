/*
 * Builds the network-port answer by walking the groups of each target screen and, per group, the
 * simulated cards that hold its ports. doDetect owns the write position and lends it to putGroup,
 * which moves it on as it writes. Counts and lengths known only at the end are filled in behind
 * that position. Both work on a copy of the group data, so a host command may change the groups
 * while an answer is being built.
 */
#include "module/og/networkPort/CDetect08b9.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/networkPort/COutputGroupNetworkPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <typeinfo>
#include <utility>

namespace {
// The push twin is made by the handlers directly and is not registered.
CObjectFactory::Register1<CDetect08b9> s_register("CDetect08b9");
}  // namespace

CDetect08b9::CDetect08b9(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

// Room for the head, the block and each port is checked just before it is written, so a false
// return can leave a partly written record, which doDetect clears.
bool CDetect08b9::putGroup(CDeviceSimulator* device, const CNetworkPortGroupInfo& group, std::size_t& o)
{
    const std::string name = group.getNetworkPortGroupName();
    const std::size_t groupAt = o;
    if (safeGetCastData(groupAt, kGroupHeadLength) == nullptr) {
        return false;
    }
    // The length leaves out its own four bytes. A group named "Wall" with two linked ports gives 4
    // + 4 + 12 + 2 * 8 = 36, while the record takes 8 + 4 + 12 + 16 = 40 bytes.
    uint32_t recordLength = static_cast<uint32_t>(name.size() + 4);
    putU32(groupAt + 4, static_cast<uint32_t>(name.size()));
    o += kGroupHeadLength;
    if (!name.empty() && !putBytes(o, reinterpret_cast<const uint8_t*>(name.data()), name.size())) {
        spdlog::error("CDetect08b9 pName is nullptr");
        return false;
    }
    o += name.size();
    const std::size_t blockAt = o;
    if (safeGetCastData(blockAt, kGroupBlockLength) == nullptr) {
        return false;
    }
    recordLength += kGroupBlockLength;
    putU32(blockAt, 8);
    putU16(blockAt + 4, group.getNetworkPortGroupBrightness());
    o += kGroupBlockLength;
    uint16_t portCount = 0;
    // Only what is linked now is reported; the list itself keeps every port it was given.
    for (const H2A::NetworkPortGroup::SNetworkPortInfo& entry : group.getNetworkPortGroupInfo()) {
        // The entry's board index takes no part in the lookup. A port whose card is absent is left
        // out without an error.
        auto* card = device->getSubBoardSimulator<COutputBoardSimulator*>(entry.slot,
                                                                          static_cast<ESubBoardID>(entry.boardType), 1);
        if (card == nullptr) {
            continue;
        }
        for (const CNetportSimulator* port : card->getPortSimulators<CNetportSimulator*>()) {
            if (port->GetPortIdxToBoard() != entry.portIdx || !port->GetPortInfo().connect()) {
                continue;
            }
            if (safeGetCastData(o, kPortLength) == nullptr) {
                return false;
            }
            putU16(o, entry.slot);
            putU8(o + 2, entry.boardType);
            putU8(o + 3, entry.boardIdx);
            putU8(o + 4, entry.portType);
            putU8(o + 5, entry.portIdx);
            o += kPortLength;
            recordLength += kPortLength;
            ++portCount;
        }
    }
    // Only now are the ports counted, so length and port count go back into the space kept for
    // them.
    putU32(groupAt, recordLength);
    putU16(blockAt + 6, portCount);
    return true;
}

uint32_t CDetect08b9::doDetect()
{
    spdlog::info("CDetect08b9 {}::{} start", typeid(*this).name(), "doDetect");
    if (safeGetCastData(0, kAnswerHeadLength) == nullptr) {
        return 0;
    }
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    std::size_t o = kAnswerHeadLength;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    // The answer ends at the last group record that fits whole: a cut record would leave its
    // length, the screen's group count and the answer length disagreeing.
    bool full = false;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        if (full) {
            break;
        }
        if (screen == nullptr) {
            continue;
        }
        const std::size_t screenAt = o;
        // Without room for its head, the screen does not appear in the answer at all.
        if (safeGetCastData(screenAt, kScreenHeadLength) == nullptr) {
            break;
        }
        COutputGroupNetworkPort* groups = screen->getNetworkPort();
        putU8(screenAt, screen->getOutputGroupIdx().getValue());
        putU8(screenAt + 7, groups->getNetworkPortGroupEnable());
        o += kScreenHeadLength;
        uint16_t groupCount = 0;
        for (const auto& [idx, group] : groups->getNetworkPortGroupInfo()) {
            const std::size_t groupAt = o;
            full = !putGroup(device, group, o);
            if (full) {
                // What was written of the cut record goes: the buffer stays as it came, zero.
                if (o > groupAt) {
                    std::fill_n(getAnswerData() + groupAt, o - groupAt, uint8_t{0});
                }
                o = groupAt;
                break;
            }
            ++groupCount;
        }
        // Counts the groups written whole, so a screen whose first group did not fit still
        // appears, with a count of 0.
        putU16(screenAt + 5, groupCount);
    }
    // One screen with one unnamed group of one linked port ends at 8 + 24 + 28 = 60.
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}
