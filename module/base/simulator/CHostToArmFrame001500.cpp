/*
 * Takes a new device name from a host, converts it to UTF-8 and stores it in the basic data. The
 * length is checked before any name byte is copied, and only a refused length is answered. A name
 * that really changes is pushed to the hosts and then handed to the parameter store for saving.
 */
#include "module/base/simulator/CHostToArmFrame001500.h"

#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/detectAnswer/CUpload30b1.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/SBasicDataTypes.h"

#include <spdlog/spdlog.h>

#include <typeinfo>
#include <utility>

namespace {
// The name starts right behind the four-byte length.
constexpr std::size_t kNameOffset = 4;
}  // namespace

CHostToArmFrame001500::CHostToArmFrame001500(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001500::localProcess()
{
    spdlog::info("tarvik CHostToArmFrame001500 {}::localProcess", typeid(*this).name());
    const auto length = getDataCopied<int32_t>(0);
    // A negative length would make the copy below enormous: refused like one that is too long.
    if (length > kMaxNameLength || length < 0) {
        spdlog::error("CHostToArmFrame001500  device nameLen:{} is too long", length);
        FrameList answer;
        if (auto frame = responseSuccess(static_cast<tagEReturnStatus>(kStatusTooLong), 0, nullptr, 0, false)) {
            answer.push_back(frame);
        }
        return answer;
    }
    const std::vector<uint8_t> bytes = getDataCopiedVector(static_cast<std::size_t>(length), kNameOffset);
    tagSDeviceName name;
    name.name = getEncodingString(bytes.data(), bytes.size(), EncodeMode_UTF8);
    dumpFrame();
    spdlog::info("CHostToArmFrame001500  device nameLen:{}, nameStr:{}", length, name.name);

    CDeviceSimulator* device = getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    // Without the device model the name is dropped and the host gets no answer.
    if (basic == nullptr) {
        return {};
    }
    // Read before the setter runs, since the log below needs the name that is being replaced.
    const std::string oldName = basic->GetDeviceName();
    const bool changed = basic->SetDeviceName(name);
    spdlog::info("tarvik CHostToArmFrame001500 bChange{} srcName:{}", changed, oldName);
    // Sending the same name again causes neither a push nor a save.
    if (changed) {
        // Hosts that know the name answer read it from 0x30B1; older ones from the processor information.
        IDataToHost::pushSharedPtrToHost({getSharedPtrUploadObj<CUpload0060>(), getSharedPtrUploadObj<CUpload30b1>()},
                                         UploadMethod_Active);
        SStoreParamItem({basic}, {}, false).activeSaveThread();
    }
    return {};
}
