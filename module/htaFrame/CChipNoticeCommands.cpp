/*
 * Decodes two chip reports from fixed payload offsets and hands them to the board models of the
 * device simulator. A version notice goes first to the attached receivers and then, chosen by its
 * chip type, to one board model, whose return value decides whether that board's versions are
 * pushed. A temperature report is repacked into a chip info record for the preview board and ends
 * there. Both handlers return an empty frame list on every path, and a missing device or board
 * just ends the work early.
 */
#include "module/htaFrame/CChipNoticeCommands.h"

#include "core/interface/IDataToHost.h"
#include "module/base/detectAnswer/CUpload00f0.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/frontPanel/CFrontPanelSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
constexpr uint8_t kFrontPanel = 2;
constexpr uint8_t kPreviewEarlier = 5;
constexpr uint8_t kMainBoard = 6;
constexpr uint8_t kPreviewRk3588 = 8;

// Restricts the upload to the key of the one board that changed, so callers call this after that
// board's setVersionNotify has returned true.
void pushVersions(const CHostToArmBaseFrame& frame, const CBaseBoard& board)
{
    auto push = frame.getSharedPtrUploadObj<CUpload00f0>();
    push->setSubBoards({board.getBoardKey()});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}
}  // namespace

CHostToArmFrame004100::CHostToArmFrame004100(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame004100::localProcess()
{
    const std::vector<uint8_t> bytes = getDataCopiedVector(kPayloadLength, 0);
    tagSSetFrontPanelVersionInfo notice;
    // Reads exactly kPayloadLength bytes, which the header ties to the size of the notice struct;
    // the two must stay equal or the copy runs past one of them.
    std::copy_n(bytes.begin(), kPayloadLength, notice.bytes.begin());
    spdlog::debug("CHostToArmFrame004100 : Front panel info updating");
    dumpFrame();
    spdlog::info("CHostToArmFrame004100: chipType={} flag={} mianVer={} subVer={} svn={}", notice.chipType(),
                 notice.flags(), notice.majorVersion(), notice.minorVersion(), notice.svn());

    // Runs before the device check and the switch, so receivers also get notices of chip types
    // that no case handles and notices that arrive while there is no device.
    notifyReceivers([&notice](IH2A004100Notify* receiver) { receiver->setVersionNotify(notice); });

    CDeviceSimulator* device = getDeviceSimulator();
    if (device == nullptr) {
        return {};
    }
    auto* frontPanel = device->getFirstSubBoardSimulator<CFrontPanelSimulator*>(0);
    auto* mainBoard = device->getFirstSubBoardSimulator<CMainBoardSimulator*>(1);
    switch (notice.chipType()) {
        case kFrontPanel:
            if (frontPanel != nullptr && frontPanel->setVersionNotify(notice)) {
                pushVersions(*this, *frontPanel);
            }
            break;
        case kPreviewEarlier:
        case kPreviewRk3588:
            if (auto* preview = device->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(0)) {
                const bool changed = preview->setVersionNotify(notice);
                // Logged whether or not the notice changed anything. Flags of 5, for example,
                // print as 1, 0 and 1.
                spdlog::info("qmd_upgrade bCheckSuccess is {} bSolidDone is {} bCheckDone is {}", notice.flags() & 0x01,
                             (notice.flags() >> 1) & 0x01, (notice.flags() >> 2) & 0x01);
                if (changed) {
                    pushVersions(*this, *preview);
                }
            }
            spdlog::info("set preview rk version so change previw board param !");
            break;
        case kMainBoard:
            if (mainBoard != nullptr && mainBoard->setVersionNotify(notice)) {
                pushVersions(*this, *mainBoard);
            }
            break;
        default: break;
    }
    return {};
}

CHostToArmFrame004101::CHostToArmFrame004101(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame004101::localProcess()
{
    const std::vector<uint8_t> bytes = getDataCopiedVector(kPayloadLength, 0);
    spdlog::debug("CHostToArmFrame004101 : setTemp");
    dumpFrame();
    // Low byte first: bytes 0x2D and 0x01 give 0x012D, which is 301.
    const auto temperature = static_cast<uint16_t>(bytes[13] | (bytes[14] << 8));
    spdlog::info("CHostToArmFrame004101: chipType={} chipIdx{} Plus Or Minus{} temp{}", bytes[6], bytes[7], bytes[12],
                 temperature);
    if (bytes[6] != kPreviewEarlier && bytes[6] != kPreviewRk3588) {
        return {};
    }
    CDeviceSimulator* device = getDeviceSimulator();
    auto* preview = device != nullptr ? device->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(0) : nullptr;
    if (preview == nullptr) {
        return {};
    }
    tagSBoardTempChipInfo info;
    info.chipType = BoardChipType_ARM;
    info.allChipIdx = 1;
    // The record needs two indexes: 1 among all chips, and the matching index among chips of the
    // same type, which the board looks up and returns as the second part of a pair.
    info.sameTypeChipIdx = preview->getSameTypeChipIdx(SAllChipIdx(1)).second.getValue();
    info.temperature = temperature;
    // The temperature stays unsigned and byte 12 travels in the flags instead: bit 0 is set either
    // way, bit 1 only when byte 12 is zero.
    info.flags = bytes[12] == 0 ? 3 : 1;
    preview->UpdateChipTempInfo(info);
    return {};
}
