#include "module/htaFrame/CQuickFileCommands.h"

#include "module/progress/CQuickFile.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/fmt/bin_to_hex.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

uint32_t fileLe32(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

template <uint8_t Op, std::size_t Copied>
CBaseFrame::FrameList CQuickFileCommand00<Op, Copied>::localProcess()
{
    // The file type and the screen byte of the feature name the file a delete removes: read as
    // zeros they would name screen 0's quick file. Quick-file commands never answer.
    constexpr std::size_t kDeleteTargetLength = 2;
    if (Op == QuickFileOp_Delete && getPayloadLen() < kDeleteTargetLength) {
        return refuseShortPayload(kDeleteTargetLength, false);
    }
    std::vector<uint8_t> data = getDataCopiedVector(Copied, 0);
    dumpFrame();
    const auto feature = spdlog::to_hex(data.begin() + 1, data.begin() + 16);
    if constexpr (Op == QuickFileOp_Write) {
        spdlog::info(
            "CHostToArmFrame000802 {}:SQuickFileOpWrite fileType={}, fileFeature={:n}, startAddr={}, "
            "opLen={}, fileSize={}",
            getClassName(), data[0], feature, fileLe32(data, 24), fileLe32(data, 28), fileLe32(data, 32));
        // The data are the bytes the host sent, never more than the head claims: neither the
        // claimed length nor the file size sizes anything, and a write short of its length is
        // refused by the operation instead of being filled with zeros.
        const uint64_t claimed = CQuickFileOpProcess::kHeaderLength + uint64_t(fileLe32(data, 28));
        const std::size_t copied =
            std::max<std::size_t>(Copied, static_cast<std::size_t>(std::min<uint64_t>(claimed, getPayloadLen())));
        data = getDataCopiedVector(copied, 0);
    } else if constexpr (Op == QuickFileOp_Crc) {
        spdlog::info("{}:SQuickFileOpCrc fileType={}, fileFeature={:n}, startAddr={}, opLen={}, crc={}", getClassName(),
                     data[0], feature, fileLe32(data, 24), fileLe32(data, 28), fileLe32(data, 32));
    } else if constexpr (Op == QuickFileOp_Read) {
        spdlog::info("{}:SQuickFileOpRead fileType={}, fileFeature={:n}, startAddr={}, opLen={}", getClassName(),
                     data[0], feature, fileLe32(data, 24), fileLe32(data, 28));
    }
    const EQuickFileType type = CQuickFile::byte2QuickFileType(data[0]);
    if (type != QuickFileType_OgComplexLayout) {
        return {};
    }
    tagUQuickFileFeature fileFeature{};
    std::copy(data.begin() + 1, data.begin() + 16, fileFeature.begin());
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    if (workers == nullptr) {
        spdlog::error("{} no worker pool, quick-file operation not queued", getClassName());
        return {};
    }
    try {
        workers->run(
            std::make_shared<CQuickFileOpProcess>(type, fileFeature, static_cast<EQuickFileOp>(Op), std::move(data),
                                                  getSn(), m_frame ? m_frame->interface : tagSInterface{}, nullptr),
            EventRunMode_Pool);
    } catch (const std::exception& e) {
        spdlog::error("{} quick-file operation not queued: {}", getClassName(), e.what());
    }
    return {};
}

template class CQuickFileCommand00<5, 24>;
template class CQuickFileCommand00<4, 36>;
template class CQuickFileCommand00<1, 36>;
template class CQuickFileCommand00<0, 32>;
