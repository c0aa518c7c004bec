#include "module/subBoard/preview/CAtpFrame.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CStandInRequests.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>

namespace {

CPreviewBoardSimulator* previewCard()
{
    return CDeviceSimulator::getInstance()->getFirstSubBoardSimulator<CPreviewBoardSimulator*>(1);
}

void recordPort(const char* command, previewboard::CPortDisplay* display, const std::string& extra = {})
{
    CPreviewVideoOutputPortSimulator* port = display != nullptr ? display->getPort() : nullptr;
    CSubBoardSimulator* card = port != nullptr ? port->getParentBoard() : nullptr;
    CStandInRequests::record(fmt::format("CAtpFrame::{} s{} p{}{}", command, card != nullptr ? card->GetSlot() : 0,
                                         port != nullptr ? port->GetPortIdxToBoard() : 0, extra));
}

}  // namespace

void CAtpFrame::sendEchoName()
{
    CStandInRequests::record("CAtpFrame::sendEchoName");
}

void CAtpFrame::sendEchoLayout(bool updateDisplays)
{
    // Appended, not "string + literal": GCC 12 wrongly sees an overflow in that one (-Warray-bounds).
    std::string line = "CAtpFrame::sendEchoLayout ";
    line += updateDisplays ? '1' : '0';
    CStandInRequests::record(line);
    CPreviewBoardSimulator* card = previewCard();
    if (card == nullptr || !updateDisplays) {
        return;
    }
    const std::vector<tagSEchoScreenLayout> layout = card->getEchoLayout();
    for (CPreviewVideoOutputPortSimulator* port : card->getPreviewVideoOutputPortSimulators()) {
        port->getPortDisplay()->setEchoLayoutLayers(layout, true);
    }
}

void CAtpFrame::sendPreviewLayout()
{
    CPreviewBoardSimulator* card = previewCard();
    if (card == nullptr) {
        return;
    }
    const std::vector<tagSPreviewSignalLayout> layout = card->getPreviewLayout();
    for (CPreviewVideoOutputPortSimulator* port : card->getPreviewVideoOutputPortSimulators()) {
        port->getPortDisplay()->setPreviewLayoutLayers(layout, true);
    }
}

void CAtpFrame::setPortDisplayMode(previewboard::CPortDisplay* display)
{
    recordPort("setPortDisplayMode", display);
}

void CAtpFrame::setPortDisplayMultiPageNum(previewboard::CPortDisplay* display)
{
    recordPort("setPortDisplayMultiPageNum", display);
}

void CAtpFrame::setPortDisplayMultiPageCarousel(previewboard::CPortDisplay* display)
{
    recordPort("setPortDisplayMultiPageCarousel", display);
}

void CAtpFrame::setPortDisplayLogo(previewboard::CPortDisplay* display)
{
    recordPort("setPortDisplayLogo", display);
}

void CAtpFrame::setPortDisplayExclusiveLayer(previewboard::CPortDisplay* display)
{
    recordPort("setPortDisplayExclusiveLayer", display);
}

void CAtpFrame::clearPortLayers(previewboard::CPortDisplay* display)
{
    recordPort("clearPortLayers", display);
}

void CAtpFrame::setPortAllLayers(previewboard::CPortDisplay* display)
{
    recordPort("setPortAllLayers", display);
}

void CAtpFrame::setPortMultiLayer(previewboard::CPortDisplay* display, const std::vector<uint32_t>& layerIds)
{
    recordPort("setPortMultiLayer", display, fmt::format(" ids{}", fmt::join(layerIds, ",")));
}
