#include "module/deviceMonitor/monitoring/RecvDataCaptureThread.h"

#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataCaptureManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataHandingManager.h"
#include "platform/device/CKVODevicePlatform.h"
#include "platform/device/IKVODevice.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {
// The capture always reads the first device of the search.
constexpr int32_t kDevice = 0;
constexpr int32_t kSearchKind = 16;
constexpr int32_t kPortCountKind = 1;
constexpr int kReservedPorts = 64;
}  // namespace

RecvDataCaptureThread::RecvDataCaptureThread(MonitorDataCaptureManager* manager, std::chrono::milliseconds period)
    : IDataCaptureBase(MonitorDataCaptureManager::kRecvThread),
      m_manager(manager),
      m_library(CKVODevicePlatform::library()),
      m_period(period)
{
}

RecvDataCaptureThread::~RecvDataCaptureThread()
{
    stopThread();
}

int RecvDataCaptureThread::getDeviceAllOutPort()
{
    if (s_detectBoardAgain.load()) {
        m_library->KVOSetIsUseLoopbackIP(1);
        m_library->KVOSearchAllDeviceWithObject(kSearchKind);
        const int32_t devices = m_library->KVOGetDeviceCounts();
        if (devices < 1) {
            // The flag stays set: the next cycle searches again. A chassis without receiving cards
            // is an ordinary set-up, so the stretch without them is said when it starts, and its
            // end by the port count below, not every cycle.
            spdlog::log(m_noDeviceSaid ? spdlog::level::debug : spdlog::level::info,
                        "{} KVOGetDeviceCounts:{}, no receiving cards, searched again every cycle",
                        "getDeviceAllOutPort", devices);
            m_noDeviceSaid = true;
            return -1;
        }
        m_library->KVOProcessorVDetectBoardCountInfo(kDevice);
        m_library->KVOProcessorVDetectAllOutputPortInfo(kDevice);
        s_detectBoardAgain = false;
        m_noDeviceSaid = false;
        spdlog::info("RecvDataCaptureThread getDeviceAllOutPort portcount:{}",
                     m_library->KVOProcessorVGetPortCount(kDevice, kPortCountKind));
    }
    return m_library->KVOProcessorVGetPortCount(kDevice, kPortCountKind);
}

void RecvDataCaptureThread::ThreadRun()
{
    const int count = getDeviceAllOutPort();
    if (count >= 1) {
        std::vector<MonitorModel::__RecvMonitorData> records;
        if (!scanPorts(count, records)) {
            return;
        }
        handOver(std::move(records));
    }
    waitWhileRunning(m_period);
}

bool RecvDataCaptureThread::scanPorts(int count, std::vector<MonitorModel::__RecvMonitorData>& records)
{
    // Room for full chains at once: growing the list would move every block taken so far again.
    // Room not filled is never touched, so a few cards on many ports cost little.
    records.reserve(static_cast<std::size_t>(std::min(count, kReservedPorts)) * kReceiversPerPort);
    for (int32_t port = 0; port < count; ++port) {
        for (int32_t receiver = 0; receiver < kReceiversPerPort; ++receiver) {
            if (!threadIsRunning()) {
                return false;
            }
            const uint8_t* block = nullptr;
            if (m_library->KVOReceiverDetectOneFast(kDevice, port, receiver, &block) < 0 || block == nullptr) {
                break;  // the end of this port's chain
            }
            // The block stays the library's and is valid only until its next call: copied at once.
            MonitorModel::__RecvMonitorData record;
            std::memcpy(record.cardInfo.bytes.data(), block, record.cardInfo.bytes.size());
            const int32_t absolutePort = record.cardInfo.absolutePortIndex();
            KVOPortMark mark{};
            const int32_t result = m_library->KVOProcessorVGetPortMarkByAbsPortIndex(kDevice, absolutePort, mark);
            if (result < 0) {
                // Without its port the card could be answered for no query: left out.
                spdlog::error("KVOProcessorVGetPortMarkByAbsPortIndex error:{} portIndex:{}", result, absolutePort);
                continue;
            }
            std::copy(mark.begin(), mark.end(), record.portMark.begin());
            records.push_back(std::move(record));
        }
    }
    return true;
}

void RecvDataCaptureThread::handOver(std::vector<MonitorModel::__RecvMonitorData> records)
{
    MonitorManager* monitor = m_manager != nullptr ? m_manager->monitorManager() : nullptr;
    if (monitor == nullptr) {
        return;
    }
    if (MonitorDataHandingManager* handling = monitor->getMonitorDataHandingManager()) {
        handling->traferRecvData(std::move(records));
    }
}
