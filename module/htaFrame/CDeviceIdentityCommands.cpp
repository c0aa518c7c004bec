/*
 * Writes the device's identity and access settings into its basic and security data. A handler
 * cuts its fixed-layout payload into fields, calls one setter, and pushes and saves if that setter
 * reports a change; the name lives in the basic data, the rest in the security data. The login
 * check is the exception: it stores nothing there and instead marks the requesting peer in
 * CHostLoginGate. When the device or its data is missing, the handlers return without effect.
 */
#include "module/htaFrame/CDeviceIdentityCommands.h"

#include "core/vprotocal/hta_frame/CHostLoginGate.h"
#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/detectAnswer/CUpload0067.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/base/simulator/SBasicDataTypes.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The one way from here to the device's data; the two getters below build on it and pass its null
// on.
CDeviceSimulatorHelper* identityHub()
{
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

CBasicData* identityBasicData()
{
    CDeviceSimulatorHelper* h = identityHub();
    return h != nullptr ? h->getBasicData() : nullptr;
}

CSecurityData* identitySecurityData()
{
    CDeviceSimulatorHelper* h = identityHub();
    return h != nullptr ? h->getSecurityData() : nullptr;
}

// Text of a fixed field: up to its first zero byte, all of it when there is none.
std::string identityFixedText(const Bytes& bytes, std::size_t offset, std::size_t length)
{
    const auto* chars = reinterpret_cast<const char*>(bytes.data() + offset);
    // Bounded by length, so a field with no zero byte ends at its own border instead of running
    // into the next one.
    return std::string(chars, strnlen(chars, length));
}

// Shared by the handler that sets the login and the one that checks it, so both cut the payload
// the same way.
struct SIdentityAccount {
    std::string account;
    std::string password;
};

// Takes the account from byte 0 and the password from kPasswordOffset. The payload must reach at
// least to the end of the password field, since neither read is checked against its size.
SIdentityAccount identityAccountOf(const Bytes& payload)
{
    return {identityFixedText(payload, 0, CSecurityData::kAccountLength),
            identityFixedText(payload, CHostLoginGate::kPasswordOffset, CHostLoginGate::kPasswordLength)};
}

// Used after changes of the name, login flag, account and clock; the serial number has an upload
// of its own.
void identityPushProcessorInfo(const CHostToArmBaseFrame& frame)
{
    IDataToHost::pushSharedPtrToHost({frame.getSharedPtrUploadObj<CUpload0060>()}, UploadMethod_Active);
}

}  // namespace

namespace Obsolete {

CHostToArmFrame001100::CHostToArmFrame001100(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001100::localProcess()
{
    spdlog::info("tarvik {}::localProcess", typeid(*this).name());
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    CBasicData* basic = identityBasicData();
    if (basic == nullptr) {
        return {};
    }
    tagSDeviceName name;
    // The field is passed at its full 64 bytes, not cut at the first zero as the account texts
    // are.
    name.name = getEncodingString(payload.data(), kPayloadLength, EncodeMode_UTF8);
    // Has to be read before SetDeviceName replaces it, because the log line below reports the
    // former name.
    const std::string oldName = basic->GetDeviceName();
    const bool changed = basic->SetDeviceName(name);
    spdlog::info("tarvik bChange{} srcName:{}", changed, oldName);
    if (changed) {
        identityPushProcessorInfo(*this);
        // Asks for an immediate save, while the other setters in this file pass false.
        SStoreParamItem({basic}, {}, true).activeSaveThread();
    }
    return {};
}

}  // namespace Obsolete

CHostToArmFrame001200::CHostToArmFrame001200(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001200::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    spdlog::info("bNeedLogIn={}", payload[0]);
    CSecurityData* security = identitySecurityData();
    // The byte is handed over as it came, so going from 1 to 2 is not folded into one "on" value
    // here.
    if (security != nullptr && security->SetDeviceLoginFlag(payload[0])) {
        identityPushProcessorInfo(*this);
        SStoreParamItem({security}, {}, false).activeSaveThread();
    }
    return {};
}

CHostToArmFrame001300::CHostToArmFrame001300(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001300::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const SIdentityAccount given = identityAccountOf(payload);
    // Neither the account nor the password reaches a log.
    spdlog::info("CHostToArmFrame001300: a new account and password");
    CSecurityData* security = identitySecurityData();
    // Account and password are set in one call, so a change of either leads to a single push and a
    // single save.
    if (security != nullptr && security->SetDeviceUserAccountPassword(given.account, given.password)) {
        identityPushProcessorInfo(*this);
        SStoreParamItem({security}, {}, false).activeSaveThread();
    }
    return {};
}

CHostToArmFrame001400::CHostToArmFrame001400(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001400::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const SIdentityAccount given = identityAccountOf(payload);
    spdlog::info("CHostToArmFrame001400: a login check");
    CSecurityData* security = identitySecurityData();
    // The request's frame identifies the peer, so without it there is nobody to mark. With no
    // security data the peer keeps the state it had.
    if (security != nullptr && m_frame) {
        // The result is passed on either way: a failed check also calls the gate, with false, and
        // so withdraws an earlier pass.
        CHostLoginGate::setPeerPassed(*m_frame,
                                      security->VerifyDeviceUserAccountPassword(given.account, given.password));
    }
    return {};
}

CHostToArmFrame001600::CHostToArmFrame001600(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001600::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    tagSCurrentTime time;
    // The year comes low byte first: 0xE8 and 0x07 give 0x07E8, which is 2024. The remaining
    // fields are one byte each.
    time.year = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    time.month = payload[2];
    time.day = payload[3];
    time.hour = payload[4];
    time.minute = payload[5];
    time.second = payload[6];
    spdlog::info("dateY={},dataM={},dataD={},timeH={},timeM={},timeS={}", static_cast<unsigned>(time.year), time.month,
                 time.day, time.hour, time.minute, time.second);
    CSecurityData* security = identitySecurityData();
    if (security != nullptr && security->SetCurrentTime(time, 1)) {
        identityPushProcessorInfo(*this);
        SStoreParamItem({security}, {}, false).activeSaveThread();
    }
    return {};
}

CHostToArmFrame001900::CHostToArmFrame001900(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame001900::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    CSecurityData* security = identitySecurityData();
    if (security == nullptr) {
        return {};
    }
    tagSSerialNum serial{};
    // The count follows the size of the serial type, not kPayloadLength; the payload must be at
    // least that long or the copy reads beyond its end.
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(serial.size()), serial.begin());
    if (security->SetSerialNum(serial)) {
        // Pushes 0x0067 instead of the 0x0060 that the other handlers send.
        IDataToHost::pushSharedPtrToHost({getSharedPtrUploadObj<CUpload0067>()}, UploadMethod_Active);
        SStoreParamItem({security}, {}, false).activeSaveThread();
    }
    return {};
}
