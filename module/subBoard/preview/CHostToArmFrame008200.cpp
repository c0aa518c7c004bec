#include "module/subBoard/preview/CHostToArmFrame008200.h"

#include "core/libevent/CLibevent.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <utility>

CHostToArmFrame008200::CHostToArmFrame008200(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame008200::localProcess()
{
    if (!m_frame) {
        return {};
    }
    dumpFrame();
    const std::vector<uint8_t> payload = getDataCopiedVector(kPayloadLength, 0);
    const tagEInterfaceSource source = payload[0];
    const bool activeUploadData = (payload[4] & 0x01) != 0;
    const bool onlyUploadOtherObject = (payload[4] & 0x02) != 0;
    bufferevent* bev = m_frame->interface.bev;
    spdlog::info(
        "CHostToArmFrame008200::localProcess object={} ,activeUploadData = {}, bOnlyUploadOtherOject={}, bev={}",
        source, activeUploadData, onlyUploadOtherObject, static_cast<void*>(bev));

    // Requests over UDP or a serial line have no connection record, and a connection that ended
    // while the request waited is gone: nothing is stored (a later host at its handle is another).
    CLibevent::getInstance()->setTcpClientSource(bev, m_frame->interface.generation, source, activeUploadData,
                                                 onlyUploadOtherObject);

    if (source == kPreviewSource || source == kPreviewModuleSource) {
        CDeviceSimulator* device = getDeviceSimulator();
        CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
        CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
        if (engine != nullptr && hub->GetDeviceParamReady()) {
            // The preview board's state: sample parameters and layouts, display
            // mode and the screens' echo names.
            std::set<EFpgaParam> params{previewLayout, previewEchoLayout, previewDisplayMode, previewEchoName};
            engine->SetParamToFpga(params, std::vector<std::shared_ptr<COutputGroup>>{}, false);
        }
    }
    return {};
}
