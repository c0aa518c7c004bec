/*
 * Changes the custom product type held in the security data and tells the hosts about it. The
 * three handlers share one pattern: decode the payload, call a setter that reports whether the
 * stored value changed, and only then save and push. Both name handlers meet in setCustomName and
 * differ in how they find the name's length and in how soon the save happens.
 */
#include "module/htaFrame/CCustomProductTypeCommands.h"

#include "module/base/detectAnswer/CUpload007e.h"
#include "module/base/detectAnswer/CUpload31b1.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Walks from the device to its helper to the security data and gives null as soon as one link is
// missing, so callers test a single pointer.
CSecurityData* customSecurityData()
{
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub->getSecurityData() : nullptr;
}

void pushCustomProductType(const CHostToArmBaseFrame& frame)
{
    IDataToHost::pushSharedPtrToHost(
        {frame.getSharedPtrUploadObj<CUpload007e>(), frame.getSharedPtrUploadObj<CUpload31b1>()}, UploadMethod_Active);
}

// Stores the name; on a change saves (at once or after the save thread's quiet second) and pushes.
void setCustomName(const CHostToArmBaseFrame& frame, const std::string& name, bool immediately)
{
    CSecurityData* security = customSecurityData();
    if (security == nullptr) {
        return;
    }
    tagSCustomProductType type;
    type.name = name;
    // Setting the name that is already stored returns false, so a repeated request causes neither
    // a save nor a push.
    if (security->SetCustomProductTypeName(type)) {
        SStoreParamItem({security}, {}, immediately).activeSaveThread();
        pushCustomProductType(frame);
    }
}

}  // namespace

CHostToArmFrame001e01::CHostToArmFrame001e01(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001e01::localProcess()
{
    // Indexing needs at least one byte back, which is what kPayloadLength asks for.
    const uint8_t enable = getDataCopiedVector(kPayloadLength, 0)[0];
    spdlog::info("vek CHostToArmFrame001e01 : set custom product enable {} ", enable);
    CSecurityData* security = customSecurityData();
    if (security != nullptr && security->EnableCustomProductType(enable)) {
        SStoreParamItem({security}, {}, false).activeSaveThread();
        pushCustomProductType(*this);
    }
    return {};
}

CHostToArmFrame001e02::CHostToArmFrame001e02(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001e02::localProcess()
{
    const Bytes field = getDataCopiedVector(kPayloadLength, 0);
    const auto* chars = reinterpret_cast<const char*>(field.data());
    // The log shows the bytes as received, before any conversion. strnlen is bounded by the field
    // size because a name that fills all 17 bytes has no terminating zero.
    spdlog::info("vek CHostToArmFrame001e02 : custom product name {}",
                 std::string(chars, strnlen(chars, field.size())));
    // The whole field goes in, padding included, and comes back as UTF-8.
    setCustomName(*this, getEncodingString(field.data(), field.size(), EncodeMode_UTF8), false);
    return {};
}

CHostToArmFrame001e03::CHostToArmFrame001e03(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001e03::localProcess()
{
    const auto length = getDataCopied<int32_t>(0);
    // The check has to come before the cast to size_t below, where -1 would become a huge length.
    // 2048 still passes and 2049 is refused.
    if (length < 0 || length > kMaxNameLength) {
        spdlog::error("CHostToArmFrame001e03 product type nameLen:{} refused", length);
        FrameList answer;
        // responseSuccess may give no frame, and then the returned list stays empty.
        if (auto frame = responseSuccess(static_cast<tagEReturnStatus>(kStatusRefused), 0, nullptr, 0, false)) {
            answer.push_back(frame);
        }
        return answer;
    }
    // A length of 0 passes the check, so bytes is empty here and the conversion is given a size of
    // 0.
    const Bytes bytes = getDataCopiedVector(static_cast<std::size_t>(length), kNameOffset);
    const std::string name = getEncodingString(bytes.data(), bytes.size(), EncodeMode_UTF8);
    spdlog::info("CHostToArmFrame001e03  set product type name, nameLen:{}, nameStr:{}", length, name);
    spdlog::info("vek CHostToArmFrame001e03 : custom product name {}", name);
    setCustomName(*this, name, true);
    return {};
}
