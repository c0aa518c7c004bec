/*
 * Takes LAN settings from a host, stores them in the basic data and applies them to eth0 in a
 * worker task. The calling thread parses, stores and starts the saving; the task does the slow
 * part and, after a change, pushes CUpload0061. A counter shared by all handler objects limits the
 * tasks in flight, so each path that raised it has to lower it exactly once.
 */
#include "module/base/network/CHostToArmFrame001000.h"

#include "module/base/detectAnswer/CUpload0061.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {
// Payload bytes 15 to 25; 15 + 11 = 26 stays within kPayloadLength.
constexpr std::size_t kTailOffset = 15;
constexpr std::size_t kTailLength = 11;
constexpr auto kPushDelay = std::chrono::seconds(3);
}  // namespace

std::atomic<int> CHostToArmFrame001000::s_applying{0};

CHostToArmFrame001000::CHostToArmFrame001000(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001000::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    // Low byte first: 0x90 at 13 and 0x1F at 14 give 0x1F90, port 8080.
    const uint16_t port = static_cast<uint16_t>(payload[13] | (payload[14] << 8));
    spdlog::info("bDHCP={}, port={},ip={}.{}.{}.{},gate={}.{}.{}.{},mask={}.{}.{}.{}", payload[0], port, payload[1],
                 payload[2], payload[3], payload[4], payload[9], payload[10], payload[11], payload[12], payload[5],
                 payload[6], payload[7], payload[8]);

    CDeviceSimulator* device = getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    if (basic == nullptr) {
        return {};
    }
    // Bytes 0-14 as received; the MAC bytes are the interface's, not the host's.
    tagSNetworkSetting setting;
    setting.dhcp = payload[0];
    // The payload order is address, mask, gateway; the log line above prints the gateway before
    // the mask.
    std::memcpy(setting.ip, &payload[1], sizeof(setting.ip));
    std::memcpy(setting.mask, &payload[5], sizeof(setting.mask));
    std::memcpy(setting.gateway, &payload[9], sizeof(setting.gateway));
    setting.port = port;
    std::memcpy(setting.extra, &payload[kTailOffset], kTailLength);
    const bool changed = basic->SetDeviceNetwork(setting);
    if (changed) {
        SStoreParamItem({basic}, {}, true).activeSaveThread();
    }

    // The task gets copies: this handler object may be gone (its host
    // disconnected) or handling a later request by the time the push is made.
    // It runs on the worker pool, which the program joins before it ends.
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    if (workers == nullptr) {
        spdlog::error("CHostToArmFrame001000: no worker pool, the setting is stored only");
        return {};
    }
    // Counting first and testing the earlier value keeps two threads from both taking the last
    // place. With 3 in flight the call returns 3 and goes on as the fourth; with 4 it returns 4
    // and is undone.
    if (s_applying.fetch_add(1) >= kMaxApplying) {
        s_applying.fetch_sub(1);
        spdlog::error("CHostToArmFrame001000: {} settings already being applied, this one is stored only",
                      kMaxApplying);
        return {};
    }
    const uint16_t sequence = getSn();
    const tagSInterface from = m_frame ? m_frame->interface : tagSInterface {
    };
    try {
        workers->getThreadPool().enqueue([setting, changed, sequence, from] {
            try {
                // An unchanged setting is applied as well; only the saving and the push depend on
                // a change.
                CNetworkUtils::SetIpAddress(setting, "eth0");
                if (changed) {
                    // The interface needs a moment after the app took the setting.
                    CNetworkUtils::sleepFor(kPushDelay);
                    auto push = std::make_shared<CUpload0061>("CUpload0061");
                    push->setCmdIDAndInterface(sequence, from);
                    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
                }
            } catch (const std::exception& e) {
                spdlog::error("CHostToArmFrame001000 apply failed: {}", e.what());
            } catch (...) {
                spdlog::error("CHostToArmFrame001000 apply failed");
            }
            // Reached after a failure too, because both handlers above keep exceptions inside the
            // task.
            s_applying.fetch_sub(1);
        });
    } catch (const std::runtime_error& e) {
        // The task was not queued and will not lower the counter, so it is done here.
        s_applying.fetch_sub(1);
        spdlog::error("CHostToArmFrame001000: the setting is stored only: {}", e.what());
    }
    return {};
}
