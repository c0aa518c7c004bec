/*
 * Copies the import and export state once, in the constructor, and on a fill records that copy as
 * a line of text; showing newer values takes a new object.
 */
#include "module/progress/CUpload0078.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CStandInRequests.h"

#include <fmt/format.h>

#include <utility>

namespace {
constexpr uint16_t kAnswerId = 0x0078;
}

CUpload0078::CUpload0078(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    // Without a hub or basic data the object can still be made, and m_status keeps its
    // default-constructed value.
    if (hub != nullptr && hub->getBasicData() != nullptr) {
        m_status = hub->getBasicData()->getImportExportStatus();
    }
}

CBaseFrame::FrameList CUpload0078::fillFrame(bool /*last*/)
{
    // The empty list returned below means this push adds no frames.
    CStandInRequests::record(fmt::format("{} type{} copy{}:{} import{}:{} specific{}:{}", getClassName(),
                                         m_status.fileType, m_status.copyStatus, m_status.copyProgress,
                                         m_status.importStatus, m_status.importProgress, m_status.specific[0],
                                         m_status.specific[1]));
    return {};
}
