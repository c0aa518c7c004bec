/*
 * Loads a serdes parameter image into the back board's flash, tells the host how the board judged
 * it, and serves the image read back. An import passes four checks on the received bytes before it
 * queues erase, write and check operations with pauses between them, then hands three prepared
 * answers to the one CSerdesFlashCheck. That object polls the device model on its own thread and
 * sends at most one of the three. A generation counter under its mutex settles whether the
 * verdict, a newer import or a failure takes the answer. Read-back has two steps: one command
 * starts it, and the 0x01D1 answer later copies out what the board object holds.
 */
#include "module/subBoard/backBoard/CSerdesParamsImport.h"

#include "core/interface/CDataManager.h"
#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "core/interface/tagEReturnStatus.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/ECheckUpgradeState.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/SOpFlashKey.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/errorCode/CErrorCode.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>
#include <zlib.h>

#include <algorithm>
#include <utility>

namespace {
// Registration happens in the constructors of these static objects, so nothing in this unit calls
// it. Each string must stay equal to the name of the class it stands for.
CObjectFactory::Register1<CHostToArmFrame200300> s_register200300("CHostToArmFrame200300");
CObjectFactory::Register1<CHostToArmFrame200301> s_register200301("CHostToArmFrame200301");
CObjectFactory::Register1<CDetect01d1> s_register01d1("CDetect01d1");

using Header = A2F::SBackBoardSerdesParamsHeader;

constexpr uint32_t kMagic = 0xABABABAB;
constexpr uint8_t kFlashErase = 17;
constexpr uint8_t kFlashWrite = 5;
constexpr uint8_t kFlashCheck = 7;
constexpr uint8_t kSerdesArea = 2;
// Goes out as the frame interval of write and check operations. The write loop sleeps one
// millisecond longer than this after each piece, so it does not queue pieces faster than their own
// interval.
constexpr int32_t kFlashIntervalMs = 5;
constexpr auto kAfterErase = std::chrono::milliseconds(100);
constexpr auto kAfterWrites = std::chrono::milliseconds(10);
// Write and check frames carry 8 bytes of the board's own before their data.
constexpr std::size_t kFlashDataLead = 8;

// Guards both s_sender and s_timing. It is never held together with the check's own m_mutex, so
// the two locks need no order between them.
std::mutex s_senderMutex;
CSerdesFlashCheck::Sender s_sender;
std::optional<CSerdesFlashCheck::STiming> s_timing;

// Null means either no device simulator or no back board; callers treat both the same.
CBackBoardSimulator* firstBackBoard()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    if (device == nullptr) {
        return nullptr;
    }
    const auto boards = device->getSubBoardSimulators<CBackBoardSimulator*>(1);
    return boards.empty() ? nullptr : boards.front();
}

// The board reports its flash check as a card reports its firmware check: in the upgrade flags of
// its first FPGA chip's board information.
constexpr EBoardChipType kVerdictChip = BoardChipType_FPGA;

// Serves as the probe, so it runs on the waiter thread. The success flag is read only once the
// done flag is set: without "done", a missing success would pass for a failed check, whereas None
// lets the polling go on.
CSerdesFlashCheck::EVerdict checkReported(uint16_t slot)
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (hub == nullptr ||
        !hub->GetUpgradeStatus(slot, Board_Back, kVerdictChip, SSameTypeChipIdx(0), CheckUpgradeState_CheckDone)) {
        return CSerdesFlashCheck::EVerdict::None;
    }
    return hub->GetUpgradeStatus(slot, Board_Back, kVerdictChip, SSameTypeChipIdx(0), CheckUpgradeState_CheckSuccess)
               ? CSerdesFlashCheck::EVerdict::Passed
               : CSerdesFlashCheck::EVerdict::Failed;
}

// Builds the immediate answer to a refused import. When responseSuccess yields no frame the list
// stays empty, and the refusal shows only in the log.
CBaseFrame::FrameList refuse(CHostToArmBaseFrame& command, EErrorCode status)
{
    CBaseFrame::FrameList frames;
    if (auto frame = command.responseSuccess(static_cast<tagEReturnStatus>(status), 0, nullptr, 0, true)) {
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Little-endian: bytes 78 56 34 12 give 0x12345678. Each byte is widened before its shift because
// a plain uint8_t promotes to signed int, where shifting by 24 could reach the sign bit. The
// caller makes sure that four bytes exist from `at`.
uint32_t readU32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// `length` is the flash range concerned, not the size of `data`: a full write passes 256 with 264
// data bytes (8 lead bytes included), the check passes 2560 with 8, and the erase passes 4096 with
// none.
void flashOperation(uint8_t operation, uint32_t address, uint32_t length, std::vector<uint8_t> data, int32_t intervalMs)
{
    SOpFlashKey key;
    key.operation = operation;
    key.paramType = kSerdesArea;
    key.value1 = address;
    key.value2 = 0;
    key.value3 = length;
    key.data = std::move(data);
    key.interval = CframeIntervalMs(intervalMs);
    CArmToFpgaFrame::OpFlashAllSpeed(Board_Back, Board_Back, key);
}
}  // namespace

// ---- the image

uint32_t A2F::SBackBoardSerdesParamsHeader::crcOf(const std::vector<uint8_t>& image)
{
    if (image.size() < 4) {
        return 0;
    }
    // Calling zlib with a null buffer yields the start value for the running CRC. For a 2560-byte
    // image the next call covers bytes 0 to 2555, leaving out the stored CRC itself.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, image.data(), static_cast<uInt>(image.size() - 4));
    return static_cast<uint32_t>(crc);
}

uint32_t A2F::SBackBoardSerdesParamsHeader::storedCrc(const std::vector<uint8_t>& image)
{
    return image.size() < 4 ? 0 : readU32(image, image.size() - 4);
}

// ---- the check verdict

CSerdesFlashCheck& CSerdesFlashCheck::instance()
{
    static CSerdesFlashCheck check;
    return check;
}

// Drops a pending answer without sending it and wakes the waiter through the changed generation.
// The join is required: the thread uses this object's members, and destroying a joinable
// std::thread terminates the process.
CSerdesFlashCheck::~CSerdesFlashCheck()
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = false;
        ++m_generation;
    }
    m_changed.notify_all();
    if (m_waiter.joinable()) {
        m_waiter.join();
    }
}

void CSerdesFlashCheck::setSenderForTesting(Sender sender)
{
    std::lock_guard lock(s_senderMutex);
    s_sender = std::move(sender);
}

void CSerdesFlashCheck::setTimingForTesting(std::optional<STiming> timing)
{
    std::lock_guard lock(s_senderMutex);
    s_timing = timing;
}

void CSerdesFlashCheck::send(const Answer& answer)
{
    if (!answer) {
        return;
    }
    Sender sender;
    {
        // The sender is copied under the lock and called after it is released, so a slow sender
        // blocks nobody and one that calls setSenderForTesting does not deadlock.
        std::lock_guard lock(s_senderMutex);
        sender = s_sender;
    }
    if (sender) {
        sender(answer);
        return;
    }
    if (CDataManager* output = CCenterManager::getInstance()->getDataManager()) {
        output->setOutputFrame(answer);
    }
}

// Whoever gets here first under m_mutex receives the answer; later callers find nothing pending
// and get null, which send ignores. That keeps it to one answer per import. Raising the generation
// also tells the waiter that its wait is over.
CSerdesFlashCheck::Answer CSerdesFlashCheck::takeLocked(EVerdict verdict)
{
    if (!m_pending) {
        return nullptr;
    }
    Answer answer = verdict == EVerdict::Passed   ? m_answers.passed
                    : verdict == EVerdict::Failed ? m_answers.mismatch
                                                  : m_answers.missing;
    m_pending = false;
    m_answers = {};
    ++m_generation;
    return answer;
}

// Ends a wait still running, answers it as missing, then starts the new one. m_waiter is joined
// and replaced outside the mutex, so calls must come one at a time and never from the waiter
// thread, which would join itself.
void CSerdesFlashCheck::await(SAnswers answers, Probe probe, STiming timing)
{
    {
        std::lock_guard lock(s_senderMutex);
        if (s_timing) {
            timing = *s_timing;
        }
    }
    Answer superseded;
    bool replaced = false;
    {
        std::lock_guard lock(m_mutex);
        replaced = m_pending;
        superseded = takeLocked(EVerdict::None);
    }
    m_changed.notify_all();
    if (replaced) {
        // The new import erased what the old check was about: the old one gets no verdict.
        spdlog::error("CHostToArmFrame200300 flash check replaced by a newer import");
        send(superseded);
    }
    // The old waiter has nothing left to wait for and ends at once.
    if (m_waiter.joinable()) {
        // Assigning to a std::thread that is still joinable terminates the process, so even a
        // waiter that finished long ago is joined first.
        m_waiter.join();
    }
    uint64_t mine = 0;
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
        m_answers = std::move(answers);
        // Example: the first wait gets number 1, taking its answer raises the counter to 2, and
        // the next wait gets 3. A waiter holding 1 sees a different number at any later time and
        // knows it no longer owns the answer.
        mine = ++m_generation;
    }
    // The probe is moved into the thread because the waiter outlives this call. Capturing `this`
    // holds because the destructor joins the thread.
    m_waiter = std::thread([this, mine, timing, probe = std::move(probe)] {
        try {
            const auto start = std::chrono::steady_clock::now();
            const auto deadline = start + timing.timeout;
            {
                std::unique_lock lock(m_mutex);
                // A true result means the generation changed: somebody else took or dropped the
                // answer, so the thread leaves without sending. Taking the smaller time keeps a
                // timeout shorter than `settle` in force.
                if (m_changed.wait_until(lock, std::min(deadline, start + timing.settle),
                                         [&] { return m_generation != mine; })) {
                    return;
                }
            }
            EVerdict verdict = EVerdict::None;
            Answer answer;
            while (true) {
                // The probe reads the device model, which has locks of its own: asked outside ours.
                verdict = probe ? probe() : EVerdict::None;
                std::unique_lock lock(m_mutex);
                // The generation may have moved while the probe ran without the lock, so it is
                // compared again before the verdict is used.
                if (m_generation != mine) {
                    return;
                }
                // The deadline is tested after the probe, so a report that arrives during the last
                // pause still counts. With the import's timing the first question comes after 2 s,
                // and the rest about every 100 ms up to 10 s.
                if (verdict != EVerdict::None || std::chrono::steady_clock::now() >= deadline) {
                    answer = takeLocked(verdict);
                    break;
                }
                if (m_changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + timing.poll),
                                         [&] { return m_generation != mine; })) {
                    return;
                }
            }
            switch (verdict) {
                case EVerdict::Passed: spdlog::info("CHostToArmFrame200300 flash check passed"); break;
                case EVerdict::Failed: spdlog::error("CHostToArmFrame200300 flash check failed: CRC mismatch"); break;
                case EVerdict::None:
                    spdlog::error("CHostToArmFrame200300 flash check not reported within {} ms",
                                  timing.timeout.count());
                    break;
            }
            // The lock was released on leaving the loop, so the sender runs without m_mutex held.
            send(answer);
        } catch (const std::exception& e) {
            spdlog::error("CHostToArmFrame200300 flash check wait failed: {}", e.what());
        }
    });
}

bool CSerdesFlashCheck::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

// Works on the wait that await has already started, so it must follow that call. The woken thread
// ends without sending; the next await or the destructor joins it.
void CSerdesFlashCheck::fail(const char* why)
{
    Answer answer;
    {
        std::lock_guard lock(m_mutex);
        answer = takeLocked(EVerdict::None);
    }
    m_changed.notify_all();
    spdlog::error("CHostToArmFrame200300 flash check without verdict: {}", why);
    send(answer);
}

// ---- import

CHostToArmFrame200300::CHostToArmFrame200300(std::string className) : CHostToArmFrame20(std::move(className)) {}

// The flash is left untouched until device id, PCB id, block count and CRC have all been accepted,
// so a refused image leaves the stored one as it was. An accepted import blocks its caller for at
// least 170 ms: 100 after the erase, ten times 6 for the pieces and 10 at the end.
CBaseFrame::FrameList CHostToArmFrame200300::localProcess()
{
    const std::vector<uint8_t> header = getDataCopiedVector(Header::kSize, 0);
    const auto deviceId = static_cast<uint8_t>(CDifferenceTypeFactory::getNowDeviceIDByJson());
    if (header[Header::kOffsetDeviceId] != deviceId) {
        spdlog::error("CHostToArmFrame200300::localProcess device id {} is not this processor's {}",
                      header[Header::kOffsetDeviceId], deviceId);
        return refuse(*this, EErrorCode::device_model_mismatch);
    }
    const auto pcbId = static_cast<uint8_t>(CDifferenceTypeFactory::getInstance()->getBackActualPCBId_int());
    if (header[Header::kOffsetPcbId] != pcbId) {
        spdlog::error("CHostToArmFrame200300::localProcess back-board PCB id {} is not this back board's {}",
                      header[Header::kOffsetPcbId], pcbId);
        return refuse(*this, EErrorCode::firmware_pcb_version_mismatch);
    }
    const uint8_t blocks = header[Header::kOffsetBlockCount];
    // The check and every read-back cover an image of four blocks: an image of another size could
    // never pass the check nor be read back whole, and a larger one would outgrow the erased area.
    if (blocks != kAcceptedBlocks) {
        spdlog::error("CHostToArmFrame200300::localProcess paramBlockCnt{} refused: the board keeps {} blocks", blocks,
                      kAcceptedBlocks);
        return refuse(*this, EErrorCode::invalid_argument);
    }
    // 512 x 4 + 256 + 256 = 2560 bytes, the same length the check operation covers.
    const std::size_t length = Header::imageLength(blocks);
    const std::vector<uint8_t> image = getDataCopiedVector(length, 0);
    spdlog::info("tarvik CHostToArmFrame200300::localProcess header.paramBlockCnt{} rcvData{}", blocks, length);
    const uint32_t received = Header::storedCrc(image);
    const uint32_t computed = Header::crcOf(image);
    if (received != computed) {
        spdlog::error("CHostToArmFrame200300::localProcess {} {}", received, computed);
        return refuse(*this, EErrorCode::file_check_failed);
    }

    // A flag left from an earlier check must not be taken for this one's verdict.
    CBackBoardSimulator* board = firstBackBoard();
    // Slot 0 is only a filler when there is no board; the wait is then failed right after it
    // starts.
    const uint16_t slot = board != nullptr ? board->GetSlot() : 0;
    if (CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
        hub != nullptr && board != nullptr) {
        hub->ClearUpgradeFlag(slot, Board_Back, kVerdictChip, SSameTypeChipIdx(0));
    }

    // The erase must come first and be given time before the first piece. Its 4096 bytes cover the
    // whole 2560-byte image.
    flashOperation(kFlashErase, 0, kEraseLength, {}, 0);
    std::this_thread::sleep_for(kAfterErase);
    // Ten pieces for the accepted size, at offsets 0, 256 and so on to 2304. The std::min would
    // shorten a last piece if the length were no multiple of 256.
    for (std::size_t offset = 0; offset < length; offset += kWriteChunk) {
        const std::size_t chunk = std::min(kWriteChunk, length - offset);
        std::vector<uint8_t> data(kFlashDataLead, 0);
        data.insert(data.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
                    image.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
        flashOperation(kFlashWrite, static_cast<uint32_t>(offset), static_cast<uint32_t>(chunk), std::move(data),
                       kFlashIntervalMs);
        spdlog::info("CHostToArmFrame200300 remainDataLen{}", length - offset);
        std::this_thread::sleep_for(std::chrono::milliseconds(kFlashIntervalMs + 1));
    }
    std::this_thread::sleep_for(kAfterWrites);
    // Here the lead bytes themselves carry the CRC, low byte first: 0x12345678 is sent as 78 56 34
    // 12 00 00 00 00.
    std::vector<uint8_t> check = {static_cast<uint8_t>(computed), static_cast<uint8_t>(computed >> 8),
                                  static_cast<uint8_t>(computed >> 16), static_cast<uint8_t>(computed >> 24)};
    check.resize(kFlashDataLead, 0);
    flashOperation(kFlashCheck, 0, kCheckLength, std::move(check), kFlashIntervalMs);

    CSerdesFlashCheck& verdict = CSerdesFlashCheck::instance();
    // All three answers are built now, in the order passed, mismatch, missing, because the waiter
    // thread has no access to this command. The probe copies the slot for the same reason.
    verdict.await(
        {responseSuccess(static_cast<tagEReturnStatus>(EErrorCode::success), 0, nullptr, 0, true),
         responseSuccess(static_cast<tagEReturnStatus>(EErrorCode::file_check_failed), 0, nullptr, 0, true),
         responseSuccess(static_cast<tagEReturnStatus>(EErrorCode::timed_out), 0, nullptr, 0, true)},
        [slot] { return checkReported(slot); }, kCheckTiming);
    if (board == nullptr) {
        // Without a back board no frame went out, and no verdict can come.
        verdict.fail("no back board");
    }
    // No frame is returned at this point; the answer goes out later through
    // CSerdesFlashCheck::send.
    return {};
}

// ---- read-back

CHostToArmFrame200301::CHostToArmFrame200301(std::string className) : CHostToArmFrame20(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame200301::localProcess()
{
    CBackBoardSimulator* board = firstBackBoard();
    if (board == nullptr) {
        spdlog::error("CHostToArmFrame200301::localProcess no back board to read");
        return {};
    }
    board->readSerdesParamsFormFlash();
    return {};
}

// ---- answer 0x01D1

CDetect01d1::CDetect01d1(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

// The 8-byte header is first written with length 8, so each early return after it leaves a valid
// header-only answer. Only when the image has been copied in is the length replaced, for example
// by 2568 for a 2560-byte image.
uint32_t CDetect01d1::doDetect()
{
    if (safeGetCastData(0, kHeaderLength) == nullptr) {
        return 0;
    }
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU16(6, kHeaderLength);
    CBackBoardSimulator* board = firstBackBoard();
    if (board == nullptr) {
        return kHeaderLength;
    }
    const std::vector<uint8_t> image = board->getSerdesParams();
    const std::size_t total = kHeaderLength + image.size();
    // The length field has 16 bits, so a total above 65535 is answered with the header alone even
    // if the bytes fitted the buffer.
    if (!putBytes(kHeaderLength, image.data(), image.size()) || total > UINT16_MAX) {
        return kHeaderLength;
    }
    spdlog::info("CDetect01d1::doDetect dataOffset{}", total);
    putU16(6, static_cast<uint16_t>(total));
    return static_cast<uint32_t>(total);
}
