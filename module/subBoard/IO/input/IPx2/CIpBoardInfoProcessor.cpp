#include "module/subBoard/IO/input/IPx2/CIpBoardInfoProcessor.h"

#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/fta_frame/CFpgaFrameHeader.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace {
using ReportKey = std::pair<uint8_t, tagSBoardKey>;

std::mutex& reportsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<ReportKey, CIpBoardInfoProcessor::SReport>& reports()
{
    static std::map<ReportKey, CIpBoardInfoProcessor::SReport> store;
    return store;
}
}  // namespace

void CIpBoardInfoProcessor::processIpBoardIpcInfo(PacketList packets)
{
    keepReport(kReportIpcInfo, packets);
}

void CIpBoardInfoProcessor::processIpBoardSearchOnvifInfo(PacketList packets)
{
    keepReport(kReportSearchOnvif, packets);
}

void CIpBoardInfoProcessor::processIpBoardOnvifVerifyInfo(PacketList packets)
{
    keepReport(kReportOnvifVerify, packets);
}

void CIpBoardInfoProcessor::keepReport(uint8_t reportType, const PacketList& packets)
{
    if (packets.empty() || !packets.front()) {
        return;
    }
    using H = CFpgaFrameHeader;
    const tagSBoardKey card{H::slot(*packets.front()), H::boardType(*packets.front())};
    SReport report;
    for (const auto& packet : packets) {
        if (!packet || packet->bufferSize <= kOffsetPayload) {
            continue;
        }
        // The stated length never reaches past the packet.
        const std::size_t length =
            std::min<std::size_t>(H::u16(*packet, kOffsetPayloadLength), packet->bufferSize - kOffsetPayload);
        const uint8_t* payload = packet->data.get() + kOffsetPayload;
        report.payload.insert(report.payload.end(), payload, payload + length);
        ++report.packetCount;
    }
    spdlog::debug("CIpBoardInfoProcessor report type={} slot=0x{:02x} boardType=0x{:02x} packets={} bytes={}",
                  reportType, card.slot, card.boardType, report.packetCount, report.payload.size());
    std::lock_guard<std::mutex> lock(reportsMutex());
    SReport& kept = reports()[ReportKey{reportType, card}];
    report.reportCount = kept.reportCount + 1;
    kept = std::move(report);
}

CIpBoardInfoProcessor::SReport CIpBoardInfoProcessor::getReport(uint8_t reportType, tagSBoardKey card)
{
    std::lock_guard<std::mutex> lock(reportsMutex());
    auto it = reports().find(ReportKey{reportType, card});
    return it != reports().end() ? it->second : SReport{};
}

void CIpBoardInfoProcessor::clearReports()
{
    std::lock_guard<std::mutex> lock(reportsMutex());
    reports().clear();
}
