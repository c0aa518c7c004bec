/*
 * Gathers the packets of a report sent by an IP card until the last one has arrived, then passes
 * the whole list to CIpBoardInfoProcessor according to the report type. Calls go in the order
 * setFrameWrapper, isComplete, process: the first files the packet and remembers its report type
 * and card, and the other two work on that remembered pair. Packets are kept per type and card, so
 * reports from different cards may arrive interleaved. A finished report is removed, whether it
 * was processed or found to have gaps.
 */
#include "module/subBoard/IO/input/IPx2/CFpgaToArmFrame0801.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/fta_frame/CFpgaFrameHeader.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/IPx2/CIpBoardInfoProcessor.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CFpgaToArmFrame0801> s_register("CFpgaToArmFrame0801");

using H = CFpgaFrameHeader;

uint16_t packetCount(const SFrameWrapper& frame)
{
    return H::u16(frame, CFpgaToArmFrame0801::kOffsetPacketCount);
}

uint16_t packetIndex(const SFrameWrapper& frame)
{
    return H::u16(frame, CFpgaToArmFrame0801::kOffsetPacketIndex);
}
}  // namespace

CFpgaToArmFrame0801::CFpgaToArmFrame0801(std::string className) : CFpgaToArmBaseFrame(std::move(className)) {}

CFpgaToArmFrame0801::~CFpgaToArmFrame0801() = default;

bool CFpgaToArmFrame0801::isFrameValid(const SFrameWrapper& frame) const
{
    const uint16_t slot = H::slot(frame);
    const uint16_t transLen = H::u16(frame, kOffsetTransLen);
    // The log names the slot and chip of the refused frame. Both length fields must be above zero
    // and within their limits.
    if (transLen == 0 || transLen > kMaxTransLen) {
        spdlog::error("Fpga Frame transLen over, len = {}, slot=0x{:2x}, chipIdx={}", transLen, slot,
                      H::chipIdx(frame));
        return false;
    }
    const uint16_t payloadLen = H::u16(frame, kOffsetPayloadLength);
    if (payloadLen == 0 || payloadLen > kMaxPayloadLength) {
        spdlog::error("Ip Board Frame payloadLen over, len = {}, slot=0x{:2x}", payloadLen, slot);
        return false;
    }
    const uint16_t count = packetCount(frame);
    const uint16_t index = packetIndex(frame);
    // Indexes start at 0, so with a count of 3 the highest accepted index is 2, and a count of 0
    // refuses every index. Other sub-commands and packet kinds skip this check.
    if (H::subCommand(frame) == 0x01 && H::u8(frame, kOffsetPacketKind) == kPacketKindIndexed && count <= index) {
        spdlog::error("Ip Board Frame index error, slot=0x{:2x}, subCmdIdx = {}, subCmdCnt = {}", slot, index, count);
        return false;
    }
    return true;
}

void CFpgaToArmFrame0801::setFrameWrapper(std::shared_ptr<SFrameWrapper> frame)
{
    // The length is checked first because everything after it reads fields at fixed offsets in the
    // buffer.
    if (!frame || frame->bufferSize < kMinFrameLength) {
        spdlog::error("bufferSize error, fw->bufferSize = {}\n", frame ? frame->bufferSize : 0);
        return;
    }
    if (!isFrameValid(*frame)) {
        // A refused frame leaves the remembered type and card unchanged, so they still belong to
        // the last accepted packet.
        return;
    }
    m_currentCard = tagSBoardKey{H::slot(*frame), H::boardType(*frame)};
    m_currentReportType = H::u8(*frame, kOffsetReportType);
    SReportPackets& report = m_packets[m_currentReportType][m_currentCard];
    // Index and count are read before the frame is moved into the list, after which the pointer is
    // empty.
    report.lastIndex = packetIndex(*frame);
    report.lastCount = packetCount(*frame);
    // The next expected index equals the number of packets held. If 0 is followed by 2, then 2
    // does not match a size of 1 and the report is marked broken; a repeated packet has the same
    // effect. Later packets are then no longer stored, only their index and count are noted.
    if (!report.broken && report.lastIndex == report.packets.size()) {
        report.packets.push_back(std::move(frame));
    } else {
        report.broken = true;
        report.packets.clear();
    }
}

CFpgaToArmFrame0801::SReportPackets* CFpgaToArmFrame0801::currentReport()
{
    auto typeIt = m_packets.find(m_currentReportType);
    if (typeIt == m_packets.end()) {
        return nullptr;
    }
    auto cardIt = typeIt->second.find(m_currentCard);
    return cardIt != typeIt->second.end() ? &cardIt->second : nullptr;
}

bool CFpgaToArmFrame0801::isComplete()
{
    SReportPackets* report = currentReport();
    // A broken report has an empty list as well, but must pass on so that its last packet can
    // clear it away.
    if (report == nullptr || (!report->broken && report->packets.empty())) {
        return false;
    }
    if (static_cast<uint32_t>(report->lastIndex) + 1 != report->lastCount) {
        return false;  // more packets to come
    }
    // Unbroken, the list holds exactly packets 0 .. lastIndex, which is the count.
    if (report->broken) {
        // The count is logged before dropCurrent, which destroys the entry that report points to.
        spdlog::warn("Ip Board Frame packets lost, slot=0x{:2x}, type={}, subCmdCnt = {}", m_currentCard.slot,
                     m_currentReportType, report->lastCount);
        dropCurrent();
        return false;
    }
    return true;
}

CBaseFrame::FrameList CFpgaToArmFrame0801::process()
{
    // A copy: the reader may keep it, the collection is emptied below.
    PacketList packets = getPackets(m_currentReportType, m_currentCard);
    switch (m_currentReportType) {
        case CIpBoardInfoProcessor::kReportIpcInfo: {
            CDeviceSimulatorHelper* helper = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
            // The two helper calls enclose the processing, with 0 before it and 1 after it.
            helper->dealIpcStatusChange(0);
            CIpBoardInfoProcessor::processIpBoardIpcInfo(std::move(packets));
            helper->dealIpcStatusChange(1);
            break;
        }
        case CIpBoardInfoProcessor::kReportSearchOnvif:
            CIpBoardInfoProcessor::processIpBoardSearchOnvifInfo(std::move(packets));
            break;
        case CIpBoardInfoProcessor::kReportOnvifVerify:
            CIpBoardInfoProcessor::processIpBoardOnvifVerifyInfo(std::move(packets));
            break;
        default: break;
    }
    // Report types without a case are discarded here as well. Without this removal, packet 0 of
    // the next report would not match the size of the old list and would mark it broken.
    dropCurrent();
    return {};
}

CFpgaToArmFrame0801::PacketList CFpgaToArmFrame0801::getPackets(uint8_t reportType, tagSBoardKey card) const
{
    // Looking up with find instead of operator[] keeps a query from creating empty entries.
    auto typeIt = m_packets.find(reportType);
    if (typeIt == m_packets.end()) {
        return {};
    }
    auto cardIt = typeIt->second.find(card);
    return cardIt != typeIt->second.end() ? cardIt->second.packets : PacketList{};
}

void CFpgaToArmFrame0801::dropCurrent()
{
    auto typeIt = m_packets.find(m_currentReportType);
    if (typeIt == m_packets.end()) {
        return;
    }
    typeIt->second.erase(m_currentCard);
    // A report type goes away with its last card, so the outer map holds only types that still
    // have packets being collected.
    if (typeIt->second.empty()) {
        m_packets.erase(typeIt);
    }
}
