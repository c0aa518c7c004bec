/*
 * Takes the cards behind the raw link out of service once the link has gone silent. The hosts are
 * sent a 01b0 upload first, then the back board is marked invalid and pulled out, and the
 * remaining cards follow.
 */
#include "module/subBoard/backBoard/CBoardTimeOut.h"

#include "core/interface/IDataToHost.h"
#include "core/parser/CFtaParser.h"
#include "module/base/detectAnswer/CDetect01b0.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>

namespace {
// Cards that are not behind the raw link and stay when it goes silent.
bool staysWithoutRawLink(ESubBoardID boardType)
{
    return boardType == Board_Main || boardType == Board_FrontLight || boardType == Board_FrontPanel;
}
}  // namespace

void CBoardTimeOut::onBoardTimeOut()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    auto* backBoard = device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    if (backBoard == nullptr) {
        return;
    }
    spdlog::warn("CFtaParser board time-out: no FPGA frame for {} ms, cards taken as gone",
                 CFtaParser::kBoardTimeOutMs);
    IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload01b0>()}, UploadMethod_Active);
    backBoard->SetBoardValid(0);
    backBoard->pullOut();
    // The back board's type is not among the exempt ones, so if this list still holds it, pullOut
    // runs on it a second time.
    for (CSubBoardSimulator* board : device->getSubBoardSimulators<CSubBoardSimulator*>(1)) {
        if (!staysWithoutRawLink(board->GetBoardType())) {
            board->pullOut();
        }
    }
}
