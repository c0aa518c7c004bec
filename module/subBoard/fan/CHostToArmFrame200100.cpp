/*
 * Applies one work mode to all fans of the board that a host command names by slot and board type.
 * The payload is checked first, then the fan-control boards are searched, and the back boards only
 * if none of those accepted. The accepting board is saved, the shared change reason is reset and
 * both fan answers are pushed before success is returned. Every other outcome returns a refusal
 * without saving or pushing.
 */
#include "module/subBoard/fan/CHostToArmFrame200100.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/tagEReturnStatus.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/subBoard/fan/CUpload00f5.h"
#include "module/subBoard/fan/CUpload00f6.h"
#include "runtime/errorCode/CErrorCode.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
// Registers the class under its name, so the object factory can create it from that string.
CObjectFactory::Register1<CHostToArmFrame200100> s_register("CHostToArmFrame200100");

constexpr uint16_t kBackBoardSlot = 241;
// Must match the highest mode in the table of CFpgaFanSimulator::SpecifySetFanCtrlSpeed. A mode
// added there stays refused here until this limit is raised.
constexpr uint8_t kModeMax = 3;

// Carries refusals as well as success, since the status is passed through. The list stays empty
// when no response frame could be built.
CBaseFrame::FrameList reply(CHostToArmBaseFrame& command, EErrorCode status)
{
    CBaseFrame::FrameList frames;
    if (auto frame = command.responseSuccess(static_cast<tagEReturnStatus>(status), 0, nullptr, 0, true)) {
        frames.push_back(std::move(frame));
    }
    return frames;
}
}  // namespace

CHostToArmFrame200100::CHostToArmFrame200100(std::string className) : CHostToArmFrame20(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame200100::localProcess()
{
    spdlog::info("tarvik CHostToArmFrame200100 start");
    const std::vector<uint8_t> payload = getDataCopiedVector(kPayloadLength, 0);
    // The slot is little-endian: bytes 0x01 0x20 give 0x2001, which is slot 8193.
    const auto slot = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    const uint8_t boardType = payload[2];
    const uint8_t fanIndex = payload[8];
    const EFanClientWorkMode mode = payload[12];
    // Single fans cannot be addressed by this command, so any other index is refused before a
    // board is looked up.
    if (fanIndex != CFpgaFanSimulator::kAllFans) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    // A mode no fan knows would run every fan of the board flat out and still be saved: refused
    // before anything is applied.
    if (mode > kModeMax) {
        spdlog::error("CHostToArmFrame200100 work mode {} unknown", mode);
        return reply(*this, EErrorCode::invalid_argument);
    }
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    // Doubles as the result of both searches: null means that no board has taken the mode yet.
    IBaseStoreParam* accepted = nullptr;
    for (CFanCtrlBoardSimulator* board : device->getSubBoardSimulators<CFanCtrlBoardSimulator*>(1)) {
        if (board->GetSlot() != slot || board->GetBoardType() != boardType) {
            continue;
        }
        // A refusal by the start gate ends the whole command with the gate's own answer. It is
        // asked before the mode is set, so a refused board keeps its settings.
        if (auto refused = CCardStartGate::refuse(*this, board)) {
            return *refused;
        }
        // A board that returns false does not end the search; the loop goes on to the next match.
        if (board->SetFanWorkMode(CFpgaFanSimulator::kAllFans, mode)) {
            accepted = board;
            break;
        }
    }
    if (accepted == nullptr) {
        for (CBackBoardSimulator* board : device->getSubBoardSimulators<CBackBoardSimulator*>(1)) {
            if (board->GetSlot() != slot || board->GetBoardType() != boardType) {
                continue;
            }
            // Slot 241 without back-board fans has nothing to set: the empty group must not
            // count as accepted.
            if (slot == kBackBoardSlot && board->GetBackBoardFanGroupSize() == 0) {
                continue;
            }
            if (auto refused = CCardStartGate::refuse(*this, board)) {
                return *refused;
            }
            if (board->SetFanWorkMode(CFpgaFanSimulator::kAllFans, mode)) {
                accepted = board;
                break;
            }
        }
    }
    // Covers both an unknown slot and type pair and a matching board that did not take the mode.
    // The host gets the same status for either.
    if (accepted == nullptr) {
        return reply(*this, EErrorCode::invalid_argument);
    }
    // Only the accepting board is handed over for saving.
    SStoreParamItem({accepted}, {}, false).activeSaveThread();
    // The reason goes back to "seen" before the pushes, so that they already carry it.
    CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial);
    IDataToHost::pushSharedPtrToHost({getSharedPtrUploadObj<CUpload00f5>(), getSharedPtrUploadObj<CUpload00f6>()},
                                     UploadMethod_Immediately);
    spdlog::info("tarvik CHostToArmFrame200100 EAnsHeaderType::AHT_FanBoardFanInfo");
    return reply(*this, EErrorCode::success);
}
