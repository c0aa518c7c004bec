/*
 * Carries out the host commands that change a screen's network-port groups. localProcess runs the
 * same steps for each command and leaves to the subclass the log line, the parsing in apply and
 * whether brightness frames follow. The parsers that take records start at byte 16 of the payload
 * and ask recordReceived before each record, so a count that is too high does not lead them on
 * past the data.
 */
#include "module/og/networkPort/CHostToArmFrame104b.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/networkPort/CDetect08b9.h"
#include "module/og/networkPort/COutputGroupNetworkPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame104b00> s_register00("CHostToArmFrame104b00");
CObjectFactory::Register1<CHostToArmFrame104b01> s_register01("CHostToArmFrame104b01");
CObjectFactory::Register1<CHostToArmFrame104b02> s_register02("CHostToArmFrame104b02");
CObjectFactory::Register1<CHostToArmFrame104b03> s_register03("CHostToArmFrame104b03");

constexpr std::size_t kGroupHeadLength = 8;
constexpr std::size_t kBrightnessRecordLength = 4;
constexpr std::size_t kNameHeadLength = 12;
}  // namespace

// The groups change first, because the pushed answer reads them from the screen and the saving
// takes them from the same object; an earlier push could show the old state.
CBaseFrame::FrameList CHostToArmFrame104b::localProcess()
{
    dumpFrame();
    const auto screenId = getDataCopied<uint8_t>(0);
    logHead(screenId);
    CDeviceSimulator* device = getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    const std::shared_ptr<COutputGroup> screen =
        screens != nullptr ? screens->getOutputGroup(SScreenGroupId(screenId)) : nullptr;
    // An unknown screen id or a missing device object ends the command with nothing changed, sent,
    // pushed or saved.
    if (screen == nullptr) {
        return {};
    }
    COutputGroupNetworkPort* groups = screen->getNetworkPort();
    apply(*groups);
    if (changesFrames()) {
        CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::setNetportBright_ex());
    }
    auto push = std::make_shared<CUpload08b9>("CUpload08b9");
    push->setCmdIDAndInterface(getSn(), m_frame ? m_frame->interface : tagSInterface{});
    push->setOutputGroups({SScreenGroupId(screenId)});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
    SStoreParamItem::activeSaveThread({groups});
    return {};
}

// `index` is the number of records already taken. With a 20-byte payload and a count of 3, the
// brightness record at 16 passes; the next, at 20, fails and the log says 1 read.
bool CHostToArmFrame104b::recordReceived(std::size_t offset, std::size_t index) const
{
    if (offset < getPayloadLen()) {
        return true;
    }
    spdlog::error("{}: record count {} beyond the payload of {} bytes, {} read", getClassName(), recordCount(),
                  getPayloadLen(), index);
    return false;
}

void CHostToArmFrame104b00::logHead(uint8_t screenId) const
{
    spdlog::info("{}: SDeleteOGLayerHeader groupIdx={}, enable={}", getClassName(), screenId,
                 getDataCopied<uint8_t>(1));
}

void CHostToArmFrame104b00::apply(COutputGroupNetworkPort& groups) const
{
    groups.setNetworkPortGroupEnable(getDataCopied<uint8_t>(1));
}

void CHostToArmFrame104b01::logHead(uint8_t screenId) const
{
    spdlog::info("{}: SDeleteOGLayerHeader groupIdx={}, netPortGroupCnt={}", getClassName(), screenId, recordCount());
}

H2A::NetworkPortGroup::SNetworkPortInfo CHostToArmFrame104b01::portAt(std::size_t offset) const
{
    H2A::NetworkPortGroup::SNetworkPortInfo port;
    port.slot = u16At(offset);
    port.boardType = getDataCopied<uint8_t>(offset + 2);
    port.boardIdx = getDataCopied<uint8_t>(offset + 3);
    port.portType = getDataCopied<uint8_t>(offset + 4);
    port.portIdx = getDataCopied<uint8_t>(offset + 5);
    port.spare = {getDataCopied<uint8_t>(offset + 6), getDataCopied<uint8_t>(offset + 7)};
    return port;
}

// Records differ in length, so the offset runs along: a group at 16 with two ports has them at 24
// and 32, and the next group starts at 40. A record that announces no ports empties the group's
// list.
void CHostToArmFrame104b01::apply(COutputGroupNetworkPort& groups) const
{
    std::size_t at = kPayloadHeadLength;
    const uint16_t count = recordCount();
    for (std::size_t i = 0; i < count && recordReceived(at, i); ++i) {
        const uint16_t group = u16At(at);
        const uint16_t portCount = u16At(at + 2);
        at += kGroupHeadLength;
        std::vector<H2A::NetworkPortGroup::SNetworkPortInfo> ports;
        // Ports past the payload were never sent: the list holds those that were.
        for (uint16_t p = 0; p < portCount && at < getPayloadLen(); ++p) {
            ports.push_back(portAt(at));
            at += H2A::NetworkPortGroup::SNetworkPortInfo::kWireLength;
        }
        // Steps over ports that were announced but not received, and adds 0 when all were read.
        // With five announced and two received, the offset goes from 40 to 64, where the next
        // record check fails.
        at += std::size_t(portCount - ports.size()) * H2A::NetworkPortGroup::SNetworkPortInfo::kWireLength;
        groups.setNetworkPortGroupInfo(group, std::move(ports));
    }
}

void CHostToArmFrame104b02::logHead(uint8_t screenId) const
{
    spdlog::info("{}: SDeleteOGLayerHeader groupIdx={}, netPortGroupCnt={}", getClassName(), screenId, recordCount());
}

// Records have a fixed length, so the offset is computed: record 3 is at 16 + 3 * 4 = 28.
void CHostToArmFrame104b02::apply(COutputGroupNetworkPort& groups) const
{
    const uint16_t count = recordCount();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kPayloadHeadLength + i * kBrightnessRecordLength;
        if (!recordReceived(at, i)) {
            break;
        }
        groups.setNetworkPortGroupBrightness(u16At(at), u16At(at + 2));
    }
}

void CHostToArmFrame104b03::logHead(uint8_t screenId) const
{
    spdlog::info("{}: SDeleteOGLayerHeader groupIdx={}, netPortGroupCnt={}", getClassName(), screenId, recordCount());
}

// A name follows its head without padding: for a record at 16 with a 5-byte name, the text starts
// at 28 and the next record at 33.
void CHostToArmFrame104b03::apply(COutputGroupNetworkPort& groups) const
{
    std::size_t at = kPayloadHeadLength;
    const uint16_t count = recordCount();
    for (std::size_t i = 0; i < count && recordReceived(at, i); ++i) {
        const uint16_t group = u16At(at + 4);
        const uint32_t length = u32At(at + 8);
        const std::size_t nameAt = at + kNameHeadLength;
        // Both values are unsigned, so they are compared before the subtraction: a head cut short
        // by the payload's end would otherwise give a huge length.
        const std::size_t received = nameAt < getPayloadLen() ? getPayloadLen() - nameAt : 0;
        const std::size_t take = std::min<std::size_t>(length, received);
        const std::string name =
            take != 0 ? getEncodingString(getPayload() + nameAt, take, EncodeMode_UTF8) : std::string();
        groups.setNetworkPortGroupName(group, name);
        // Goes by the announced length, not the bytes taken, so a name cut short puts the offset
        // past the payload and the loop ends.
        at = nameAt + length;
    }
}
