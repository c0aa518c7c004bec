/*
 * Turns the host's backup frames into requests to the device's backup manager: schedule, manual
 * backup, rename, apply and delete. A handler reads its payload at fixed offsets, checks names
 * where it takes one, finds the manager and, for an operation, records the requester before asking
 * for it. The manager refuses an operation while another is pending or running, which becomes
 * kStatusBusy. Manual backups are answered at once with their status, while an accepted rename,
 * apply or delete returns no frame here. The schedule frame sends no status and pushes the new
 * settings when they changed.
 */
#include "module/paramBackup/CBackUpCommands.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/CDetect0084.h"
#include "module/paramBackup/CDetect32b1.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

using namespace backUpCommand;

namespace {

// Bytes a backup reference takes in a payload, as readRef lays them out.
constexpr std::size_t kRefLength = 8;

// Null when the device, its helper or the manager does not exist yet, so callers test the result
// before use.
CParamBackUpManger* backUpManager()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub->getParamBackUpManger() : nullptr;
}

// Little-endian read that does not depend on the host's byte order: 10 27 00 00 gives 0x2710, or
// 10000. The caller must make sure that four bytes exist from `at` on.
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Byte 0 is the first half and bytes 4 to 7 the second; bytes 1 to 3 are not read. So 02 00 00 00
// 05 00 00 00 names backup 2/5. The payload must hold at least kRefLength bytes.
BackUpFileRef readRef(const std::vector<uint8_t>& payload)
{
    return {payload[0], le32(payload, 4)};
}

// Despite the name of the call inside, this carries failure statuses too. If no reply frame can be
// made, the list is empty.
CBaseFrame::FrameList answer(CHostToArmBaseFrame& frame, uint16_t status)
{
    if (auto reply = frame.responseSuccess(static_cast<tagEReturnStatus>(status), 0, nullptr, 0, true)) {
        return {reply};
    }
    return {};
}

// A frame without a wrapper yields a value-initialised interface.
tagSInterface interfaceOf(const CHostToArmBaseFrame& frame)
{
    return frame.getFrameWrapper() ? frame.getFrameWrapper()->interface : tagSInterface {
    };
}

// The manual backup both forms ask for; the status of the answer.
uint16_t requestManualBackUp(CHostToArmBaseFrame& frame, const std::string& name)
{
    // The name becomes part of a file name, so it is checked before the manager is touched, and a
    // bad one is refused whatever state the manager is in.
    if (!COpBackUpFile::isValidBackUpName(name)) {
        spdlog::error("manual backup name {} is not a file name", name);
        return kStatusRefused;
    }
    // Even at the first index the archive's file name would be longer than a file name can be.
    if (!COpBackUpFile::archiveNameFits(name, 0)) {
        spdlog::error("manual backup name of {} bytes refused: its archive name would pass {} bytes", name.size(),
                      COpBackUpFile::kMaxFileNameBytes);
        return kStatusRefused;
    }
    CParamBackUpManger* manager = backUpManager();
    if (manager == nullptr) {
        return ReturnStatus_Failed;
    }
    // The requester is recorded before the operation is asked for, so the manager already knows it
    // when the work is queued.
    manager->setCmdSouce(frame.getSn(), interfaceOf(frame));
    return manager->setAutoBackUp(EMANUAL_GENERATE, name) ? uint16_t{ReturnStatus_Success} : kStatusBusy;
}

// A queued operation is answered by what it pushes; a refusal is answered at once with its status.
CBaseFrame::FrameList refused(CHostToArmBaseFrame& frame, uint16_t status)
{
    return answer(frame, status);
}

// Returns an empty list once the rename is queued, otherwise a refusal. The name checks come
// first, so a bad name gets kStatusRefused even when the manager is busy.
CBaseFrame::FrameList requestRename(CHostToArmBaseFrame& frame, BackUpFileRef ref, const std::string& name)
{
    if (!COpBackUpFile::isValidBackUpName(name)) {
        spdlog::error("rename of backup {}/{} to {} refused: not a file name", ref.first, ref.second, name);
        return refused(frame, kStatusRefused);
    }
    // The archive keeps its "_idx<N>.zip": with it the new file name must still be a file name.
    if (!COpBackUpFile::archiveNameFits(name, ref.second)) {
        // The length is tested with the backup's own index because its digits count too: index 12
        // takes one byte more than index 5.
        spdlog::error("rename of backup {}/{} to a name of {} bytes refused: its archive name would pass {} bytes",
                      ref.first, ref.second, name.size(), COpBackUpFile::kMaxFileNameBytes);
        return refused(frame, kStatusRefused);
    }
    CParamBackUpManger* manager = backUpManager();
    if (manager == nullptr) {
        return refused(frame, ReturnStatus_Failed);
    }
    manager->setCmdSouce(frame.getSn(), interfaceOf(frame));
    if (!manager->setRenameBackUp(ERENAME_FILE, ref, name)) {
        spdlog::error("rename of backup {}/{} refused: a backup operation is pending or running", ref.first,
                      ref.second);
        return refused(frame, kStatusBusy);
    }
    return {};
}

}  // namespace

CHostToArmFrame002001::CHostToArmFrame002001(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame002001::localProcess()
{
    dumpFrame();
    const std::vector<uint8_t> payload = getDataCopiedVector(kPayloadLength, 0);
    CParamBackUpManger* manager = backUpManager();
    if (manager == nullptr) {
        return {};
    }
    // Hour, minute and second, in that order.
    const tagSDataBackUpTime time{payload[5], payload[6], payload[7]};
    const bool changed = manager->setBackUpTime(payload[0], payload[4], time);
    spdlog::info("CHostToArmFrame002001::localProcess {} {} {} bChange{}", time.hour, time.minute, time.second,
                 changed ? 1 : 0);
    // The next backup time is worked out again even when the settings did not change, provided
    // byte 0 is not zero.
    if (payload[0] != 0) {
        manager->updateNextBackUpTime(false);
    }
    // Repeating the same settings neither pushes nor saves. On a change, both upload forms go out,
    // so hosts listening for either one learn of it.
    if (changed) {
        IDataToHost::pushSharedPtrToHost(
            {getSharedPtrUploadObj<Obsolete::CUpload0084>(), getSharedPtrUploadObj<CUpload32b1>()},
            UploadMethod_Active);
        SStoreParamItem({manager}, {}, false).activeSaveThread();
    }
    return {};
}

Obsolete::CHostToArmFrame002002::CHostToArmFrame002002(std::string className) : CHostToArmFrame00(std::move(className))
{
}

CBaseFrame::FrameList Obsolete::CHostToArmFrame002002::localProcess()
{
    dumpFrame();
    const std::vector<uint8_t> bytes = getDataCopiedVector(kNameLength, 0);
    const std::string name = getEncodingString(bytes.data(), kNameLength, EncodeMode_UTF8);
    // strnlen stops at kNameLength, since a name that fills the field has no terminating zero.
    spdlog::info("tarvik CHostToArmFrame002002  size{} strName {} ",
                 strnlen(reinterpret_cast<const char*>(bytes.data()), kNameLength), name);
    return answer(*this, requestManualBackUp(*this, name));
}

CHostToArmFrame002003::CHostToArmFrame002003(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame002003::localProcess()
{
    dumpFrame();
    const std::vector<uint8_t> payload = getDataCopiedVector(kRefLength + kNameLength, 0);
    // The name field follows directly on the reference, at byte 8.
    const std::string name = getEncodingString(payload.data() + kRefLength, kNameLength, EncodeMode_UTF8);
    return requestRename(*this, readRef(payload), name);
}

CHostToArmFrame002004::CHostToArmFrame002004(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame002004::localProcess()
{
    dumpFrame();
    const BackUpFileRef ref = readRef(getDataCopiedVector(kRefLength, 0));
    CParamBackUpManger* manager = backUpManager();
    if (manager == nullptr) {
        return refused(*this, ReturnStatus_Failed);
    }
    manager->setCmdSouce(getSn(), interfaceOf(*this));
    // A true result means the apply was accepted, not that it has finished; hence the empty list
    // below.
    if (!manager->setLoadBackUp(EAPPLY_FILE, ref)) {
        spdlog::error("apply of backup {}/{} refused: a backup operation is pending or running", ref.first, ref.second);
        return refused(*this, kStatusBusy);
    }
    return {};
}

CHostToArmFrame002005::CHostToArmFrame002005(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame002005::localProcess()
{
    // Both halves of the backup's reference: a shorter frame read as zeros names another backup.
    if (getPayloadLen() < kRefLength) {
        return refuseShortPayload(kRefLength);
    }
    dumpFrame();
    const BackUpFileRef ref = readRef(getDataCopiedVector(kRefLength, 0));
    CParamBackUpManger* manager = backUpManager();
    if (manager == nullptr) {
        return refused(*this, ReturnStatus_Failed);
    }
    manager->setCmdSouce(getSn(), interfaceOf(*this));
    if (!manager->setDeleteBackUp(EDELETE_FILE, ref)) {
        spdlog::error("delete of backup {}/{} refused: a backup operation is pending or running", ref.first,
                      ref.second);
        return refused(*this, kStatusBusy);
    }
    return {};
}

CHostToArmFrame002006::CHostToArmFrame002006(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame002006::localProcess()
{
    dumpFrame();
    // The head is the 8-byte reference and a u32 name length at byte 8; the name itself starts at
    // byte 12.
    const std::vector<uint8_t> head = getDataCopiedVector(kRefLength + 4, 0);
    const uint32_t length = le32(head, kRefLength);
    // The length comes from the host and sets the size of the copy below, so it is bounded first.
    // A length equal to kMaxNameLength still passes.
    if (length > kMaxNameLength) {
        spdlog::error("CHostToArmFrame002006  backup file nameLen:{} is too long", length);
        return answer(*this, kStatusRefused);
    }
    const std::vector<uint8_t> bytes = getDataCopiedVector(length, kRefLength + 4);
    const std::string name = getEncodingString(bytes.data(), bytes.size(), EncodeMode_UTF8);
    spdlog::info("CHostToArmFrame002006  size{} renameBackupFileStr {} ", name.size(), name);
    return requestRename(*this, readRef(head), name);
}

CHostToArmFrame002007::CHostToArmFrame002007(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame002007::localProcess()
{
    dumpFrame();
    // Here the length comes first, at byte 0, and the name starts at byte 4. Apart from this
    // variable length, the request takes the same path as the fixed-field form.
    const uint32_t length = le32(getDataCopiedVector(4, 0), 0);
    if (length > kMaxNameLength) {
        spdlog::error("CHostToArmFrame002007  backup file nameLen:{} is too long", length);
        return answer(*this, kStatusRefused);
    }
    const std::vector<uint8_t> bytes = getDataCopiedVector(length, 4);
    const std::string name = getEncodingString(bytes.data(), bytes.size(), EncodeMode_UTF8);
    spdlog::info("tarvik CHostToArmFrame002007  size{} nameStr {} ", name.size(), name);
    return answer(*this, requestManualBackUp(*this, name));
}
