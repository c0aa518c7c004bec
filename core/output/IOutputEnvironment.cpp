#include "core/output/IOutputEnvironment.h"

#include "core/interface/CDataManager.h"
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CLibevent.h"
#include "core/spi/CSpi.h"
#include "runtime/app/CCenterManager.h"

#include <malloc.h>
#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {
// Read by the output threads; filled once by the composition root.
std::atomic<IOutputEnvironment::FontPanelUpgradingHook> g_fontPanelUpgrading{nullptr};

class CProcessOutputEnvironment final : public IOutputEnvironment {
public:
    // The data manager is absent only while the centre manager is being torn
    // down; frames still in flight then see time 0.
    uint64_t getTimeStamp() override
    {
        CDataManager* dataManager = CCenterManager::getInstance()->getDataManager();
        return dataManager != nullptr ? dataManager->getTimeStamp() : 0;
    }

    bool isFontPanelUpgrading() override
    {
        FontPanelUpgradingHook hook = g_fontPanelUpgrading.load(std::memory_order_acquire);
        return hook != nullptr && hook();
    }

    void sendData(const std::shared_ptr<SFrameWrapper>& frame) override { CLibevent::getInstance()->sendData(frame); }

    bool admitsHostOutput(const tagSInterface& connection, std::size_t ahead, std::size_t length,
                          uint64_t& host) override
    {
        return CLibevent::getInstance()->admitsHostOutput(connection.bev, connection.generation, ahead, length, &host);
    }

    CShareBudget* hostAnswers() override { return &CLibevent::getInstance()->hostAnswers(); }

    void sendDataToFpgaSpi(uint8_t* data, uint16_t length) override
    {
        CSpi::getInstance()->SendDataToFpga(data, length);
    }
};
}  // namespace

bool IOutputEnvironment::admitsHostOutput(const tagSInterface& connection, std::size_t, std::size_t, uint64_t& host)
{
    uint32_t address = 0;
    // sin_addr of the sockaddr_in the channel copies in at accept.
    std::memcpy(&address, connection.peerAddress + offsetof(sockaddr_in, sin_addr), sizeof(address));
    host = CHostFrameThread::hostKey(address, connection.generation);
    return true;
}

CShareBudget* IOutputEnvironment::hostAnswers()
{
    return nullptr;
}

bool IOutputEnvironment::datagramHostOf(const SFrameWrapper& frame, uint64_t& host)
{
    const tagSInterface& sender = frame.interface;
    if (sender.bev != nullptr || sender.handle <= 0 || frame.channelType != FrameChannelType_HTA_LAN) {
        return false;
    }
    // The sockaddr_in the UDP host channel copies in from each datagram; a serial line or the
    // raw link leaves another address there.
    sockaddr_in address{};
    std::memcpy(&address, sender.peerAddress, sizeof(address));
    if (address.sin_family != AF_INET) {
        return false;
    }
    host = CTcpHostChannel::datagramKey(address.sin_addr.s_addr);
    return true;
}

void IOutputEnvironment::trimMemory()
{
    malloc_trim(0);
}

IOutputEnvironment& IOutputEnvironment::processEnvironment()
{
    static CProcessOutputEnvironment environment;
    return environment;
}

IOutputEnvironment::FontPanelUpgradingHook IOutputEnvironment::setFontPanelUpgradingHook(FontPanelUpgradingHook hook)
{
    return g_fontPanelUpgrading.exchange(hook, std::memory_order_acq_rel);
}
