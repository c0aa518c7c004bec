#include "core/output/IOutputEnvironment.h"

#include "core/interface/CDataManager.h"
#include "core/libevent/CLibevent.h"
#include "core/spi/CSpi.h"
#include "module/base/upgrade/CUpgradeManager.h"
#include "runtime/app/CCenterManager.h"

namespace {
class CProcessOutputEnvironment final : public IOutputEnvironment {
public:
    // The managers are absent only while the centre manager is being torn
    // down; frames still in flight then see time 0 and no upgrade.
    uint64_t getTimeStamp() override
    {
        CDataManager* dataManager = CCenterManager::getInstance()->getDataManager();
        return dataManager != nullptr ? dataManager->getTimeStamp() : 0;
    }

    bool isFontPanelUpgrading() override
    {
        CUpgradeManager* upgradeManager = CCenterManager::getInstance()->getUpgradeManager();
        return upgradeManager != nullptr && upgradeManager->isFontPanelUpgrading();
    }

    void sendData(const std::shared_ptr<SFrameWrapper>& frame) override { CLibevent::getInstance()->sendData(frame); }

    void sendDataToFpgaSpi(uint8_t* data, uint16_t length) override
    {
        CSpi::getInstance()->SendDataToFpga(data, length);
    }
};
}  // namespace

IOutputEnvironment& IOutputEnvironment::processEnvironment()
{
    static CProcessOutputEnvironment environment;
    return environment;
}
