#include "core/interface/CDataManager.h"
#include "core/libevent/CLibevent.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/parser/CHtaBuilder.h"
#include "core/relay/CConnectOtherVoraService.h"
#include "core/udp/CUdpServer.h"
#include "core/vprotocal/hta_frame/CHostLoginGate.h"
#include "runtime/app/CCenterManager.h"

void CTcpHostLinks::input(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (CDataManager* dataManager = CCenterManager::getInstance()->getDataManager()) {
        dataManager->setInputFrame(frame);
    }
}

void CTcpHostLinks::mirror(const uint8_t* data, std::size_t length)
{
    if (CUdpServer* udpServer = CLibevent::getInstance()->getUdpServer()) {
        // The mirror is for debugging; a login account or password never leaves in it.
        const std::vector<uint8_t> bytes = CHostLoginGate::withoutCredentials(data, length);
        udpServer->send(bytes.data(), static_cast<int>(bytes.size()));
    }
}

void CTcpHostLinks::relay(const uint8_t* bytes, std::size_t count, bufferevent* bev)
{
    if (CConnectOtherVoraService* relay = CLibevent::getInstance()->getConnectOtherVoraService()) {
        relay->SendToOtherVoraService(bytes, count, bev);
    }
}

void CTcpHostLinks::closed(bufferevent* bev, uint64_t generation)
{
    if (CConnectOtherVoraService* relay = CLibevent::getInstance()->getConnectOtherVoraService()) {
        relay->releaseConnection(bev, generation);
    }
    // Parts of a split command from a closed connection must never be joined
    // with what a later connection on the same handle sends.
    CHtaBuilder::dropPending(bev, generation);
    CHostLoginGate::forgetConnection(bev, generation);
}
