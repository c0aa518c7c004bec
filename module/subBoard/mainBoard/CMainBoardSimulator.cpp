/*
 * Models the controller board: keeps version and temperature records for its chips, vets firmware
 * blocks and runs the work after an upgrade. Construction creates the chips before their first
 * records; board reports and web-package notices update them later. Once all upgrade events are
 * in, eventDone starts a worker thread that calls resetChip for the chips that succeeded, the FPGA
 * aside. A process-wide stop flag under g_followUpMutex cuts the waits short. m_doneWorkerMutex
 * guards the worker and may be held while g_followUpMutex is taken, not the reverse.
 */
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"

#include "BuildInfo.h"
#include "core/interface/CDataManager.h"
#include "core/interface/IDataToHost.h"
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CLibevent.h"
#include "core/udp/CUdpServer.h"
#include "module/base/detectAnswer/CUpload00f1.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/base/upgrade/CFwUpgradeBase.h"
#include "module/base/upgrade/CPackageCommands.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/frontPanel/CFrontPanelSimulator.h"
#include "module/subBoard/mainBoard/CRkToArmPowerFrame.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/configure/CGpioOpt.h"
#include "runtime/log/CPeriodicLog.h"
#include "runtime/utils/Cutils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

namespace {
CSubBoardFactory::Register<CMainBoardSimulator> registerCMainBoardSimulator(Board_Main, BoardSet_Main);

// What this build reports as the main program's and the web package's versions.
constexpr uint8_t g_ARM_VERSION_H = 1;
constexpr uint8_t g_ARM_VERSION_L = 0;
constexpr uint16_t g_ARM_SVN_VERSION = VORA_BUILD_REVISION;
constexpr uint8_t g_PCB_COMPATIBLE_SET_NUM = 1;
constexpr uint8_t g_PCB_VERSION = 1;
std::string gitCommitShort()
{
    return std::string(VORA_BUILD_COMMIT).substr(0, 8);
}
// The chip record field after the upgrade-length byte carries this for the main board's chips.
constexpr uint32_t kMainBoardRecordMark = 0x1400;
constexpr int kPollTries = 12;
constexpr uint8_t kMainBoardNoticeKind = 6;
constexpr uint16_t kMinPortBlock = 458;

std::mutex g_gpioMutex;
// No value means the lines have not been read yet; guarded by g_gpioMutex.
std::optional<std::vector<uint8_t>> g_gpioPattern;

std::mutex g_linksMutex;
CMainBoardSimulator::SNoticeLinks g_noticeLinks;

void runShell(const std::vector<std::string>& argv)
{
    CProcessPlatform::commandRunner()->run(argv);
}

// The follow-ups of an upgrade (the pause, the waits for the daemon's and the web server's
// processes) end early once the program stops: they use the links and the device model that the
// stop takes down.
std::mutex g_followUpMutex;
std::condition_variable g_followUpWake;
// Guarded by g_followUpMutex, as is g_mainBoards. It is set under that lock so that a sleeper
// cannot test it, miss the wake-up and then sleep its full time.
bool g_followUpsStopped = false;
std::set<CMainBoardSimulator*> g_mainBoards;

bool followUpsStopped()
{
    std::lock_guard<std::mutex> lock(g_followUpMutex);
    return g_followUpsStopped;
}

// Pauses for `ms`, or less once the follow-ups are stopped; with the flag already set it returns
// at once. The predicate keeps a spurious wake-up from ending the pause early. A replaced seam
// takes over the whole wait.
void sleepMainBoard(int ms)
{
    if (CMainBoardSimulator::sleepSeam().replaced()) {
        CMainBoardSimulator::sleepSeam()(std::chrono::milliseconds(ms));
        return;
    }
    std::unique_lock<std::mutex> lock(g_followUpMutex);
    g_followUpWake.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_followUpsStopped; });
}

// Waits for a process of that name: up to 12 looks, 1 s apart.
bool pollForProcess(const std::string& name)
{
    // A miss on the last look is followed by a pause too, so a process that never appears costs
    // about 12 s. A stop ends the loop with false, the same result as a timeout.
    for (int i = 0; i < kPollTries && !followUpsStopped(); ++i) {
        if (Cutils::findProgramPid(name) > 0) {
            return true;
        }
        sleepMainBoard(1000);
    }
    return false;
}
}  // namespace

CMainBoardSimulator::CMainBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                         CDeviceSimulator* device)
    : CSubBoardSimulator(slot, type, set, index, device)
{
    const bool armChip = hasArmChip();
    m_slotMatch = 1;
    SetBoardKey(slot, type, set, 1);
    std::map<SAllChipIdx, EBoardChipType> chips{
        {SAllChipIdx(0), BoardChipType_FPGA}, {SAllChipIdx(1), BoardChipType_ARM}, {SAllChipIdx(2), BoardChipType_ARM}};
    if (armChip) {
        chips.emplace(SAllChipIdx(3), BoardChipType_ARM);
    }
    InitChipSimulators(chips);
    spdlog::info("CMainBoardSimulator::CMainBoardSimulator m_chipsSimluatorMap size{}", chips.size());
    // Has to follow InitChipSimulators, because the records are stored by the indexes of chips
    // that must exist by then.
    storeInitialRecords();
    std::lock_guard<std::mutex> lock(g_followUpMutex);
    // Entered last, so stopUpgradeFollowUps does not meet a board whose chips and records are
    // still being set up.
    g_mainBoards.insert(this);
}

CMainBoardSimulator::~CMainBoardSimulator()
{
    {
        std::lock_guard<std::mutex> lock(g_followUpMutex);
        g_mainBoards.erase(this);
    }
    // Joined after g_followUpMutex is released: the worker takes that mutex to test the stop flag,
    // and joining with it held would deadlock.
    joinCompletionWorker();
}

void CMainBoardSimulator::resumeUpgradeFollowUpsForTesting()
{
    std::lock_guard<std::mutex> lock(g_followUpMutex);
    g_followUpsStopped = false;
}

void CMainBoardSimulator::stopUpgradeFollowUps()
{
    std::vector<CMainBoardSimulator*> boards;
    {
        std::lock_guard<std::mutex> lock(g_followUpMutex);
        g_followUpsStopped = true;
        // The list is copied so that the joins below run without the lock, which the workers need
        // in order to see the flag and finish.
        boards.assign(g_mainBoards.begin(), g_mainBoards.end());
    }
    g_followUpWake.notify_all();
    // Boards are retired, never destroyed, while the program runs: the pointers stay valid.
    for (CMainBoardSimulator* board : boards) {
        // eventDone tests the flag and starts its worker under the mutex this call takes. So it
        // either saw the stop and started nothing, or its worker is already there to be joined.
        board->joinCompletionWorker();
    }
}

// Can be called repeatedly, and before any upgrade: a thread that never ran or was already joined
// is not joinable. The mutex is held during the join, so code run by the worker must not take
// m_doneWorkerMutex.
void CMainBoardSimulator::joinCompletionWorker()
{
    std::lock_guard<std::mutex> lock(m_doneWorkerMutex);
    if (m_doneWorker.joinable()) {
        m_doneWorker.join();
    }
}

// Gives chips 0, 1 and 2 a record from build constants and one temperature reading. Chip 1 carries
// the strapped PCB version in both PCB fields, chip 2 the fixed value 1. Chip 0, the FPGA, gets no
// program version, and chip 3 gets no record here.
void CMainBoardSimulator::storeInitialRecords()
{
    const int16_t reading = GetRkChipTemperature();
    const uint8_t pcb = getNowPCBVersion();
    struct SInitial {
        uint8_t chip;
        uint16_t compatibleSet;
        uint8_t pcbVersion;
        bool program;
    };
    for (const SInitial& initial :
         {SInitial{1, pcb, pcb, true}, SInitial{2, g_PCB_COMPATIBLE_SET_NUM, g_PCB_VERSION, true},
          SInitial{0, 1, 1, false}}) {
        const SAllChipIdx idx(initial.chip);
        const auto [chipType, sameType] = getSameTypeChipIdx(idx);
        tagSEachFpgaVersion version;
        version.chipType = chipType;
        version.allChipIdx = initial.chip;
        version.sameTypeChipIdx = sameType.value;
        version.pcbVersion16 = initial.compatibleSet;
        version.pcbVersion = initial.pcbVersion;
        if (initial.program) {
            version.majorVersion = g_ARM_VERSION_H;
            version.minorVersion = g_ARM_VERSION_L;
            version.value16 = g_ARM_SVN_VERSION;
            version.text = gitCommitShort();
        }
        version.value32 = kMainBoardRecordMark;
        version.updated = 1;
        UpdateChipVersionInfo(version);
        storeChipTemperature(idx, reading);
    }
}

// Splits the signed reading into flags and magnitude. A reading of 4512 is stored as flags 1 and
// value 4512, -350 as flags 3 and value 350. Zero, which is also what a failed read returns, gets
// flags 3 and value 0.
void CMainBoardSimulator::storeChipTemperature(SAllChipIdx idx, int16_t reading)
{
    // Each chip's record carries its own same-type index: the store finds the chip by it.
    storeTemperatureOf(*this, idx, reading >= 1 ? 1 : 3, static_cast<uint16_t>(std::abs(reading)));
}

// Takes the board as a parameter because updateTemperature also writes into the front panel's
// record with it.
bool CMainBoardSimulator::storeTemperatureOf(CBaseBoard& board, SAllChipIdx idx, uint16_t flags, uint16_t value)
{
    const auto [chipType, sameType] = board.getSameTypeChipIdx(idx);
    tagSBoardTempChipInfo info;
    info.chipType = chipType;
    info.allChipIdx = idx.value;
    info.sameTypeChipIdx = sameType.value;
    info.flags = flags;
    info.temperature = value;
    return board.UpdateChipTempInfo(info);
}

// ---- GPIO pattern, PCB version, SoC temperature

std::vector<uint8_t> CMainBoardSimulator::getNowGPIO()
{
    std::lock_guard<std::mutex> lock(g_gpioMutex);
    if (!g_gpioPattern) {
        std::vector<uint8_t> levels;
        for (const int gpio : {155, 153, 151}) {
            const int level = CGpioOpt::gpioGet(gpio);
            // A failed read is kept as 0xFF and cached like a level. It matches neither known
            // pattern, so the PCB version then stays 0 for the rest of the process unless the test
            // setter clears the cache.
            levels.push_back(level < 0 ? 0xFF : static_cast<uint8_t>(level));
        }
        g_gpioPattern = std::move(levels);
    }
    return *g_gpioPattern;
}

void CMainBoardSimulator::setNowGPIOForTesting(std::vector<uint8_t> levels)
{
    std::lock_guard<std::mutex> lock(g_gpioMutex);
    if (levels.empty()) {
        g_gpioPattern.reset();
    } else {
        g_gpioPattern = std::move(levels);
    }
}

// The pattern is in the order GPIO 155, 153, 151: levels 0, 1 and 1 give version 5. Every other
// pattern, one with a failed read included, gives 0 and with it a board without the ARM chip.
uint8_t CMainBoardSimulator::getNowPCBVersion()
{
    const std::vector<uint8_t> pattern = getNowGPIO();
    if (pattern == std::vector<uint8_t>{0, 0, 1}) {
        return 4;
    }
    if (pattern == std::vector<uint8_t>{0, 1, 1}) {
        return 5;
    }
    return 0;
}

bool CMainBoardSimulator::hasArmChip()
{
    const uint8_t pcb = getNowPCBVersion();
    return pcb == 4 || pcb == 5;
}

int16_t CMainBoardSimulator::GetRkChipTemperature()
{
    // Read every second for the temperature answer: a board without the thermal zone says so once.
    static CPeriodicLog lines;
    const std::string path = CPlatformPaths::sysPath(kThermalZone);
    std::ifstream file(path);
    if (!file) {
        lines.pathFailed(path, spdlog::level::warn, "GetRkChipTemperature open file fail");
        return 0;
    }
    char text[11] = {};
    // At most 10 characters are read into the zeroed 11, so the text stays terminated for strtol.
    file.read(text, 10);
    // A file shorter than 10 characters sets the fail bit although its bytes arrived, so the test
    // looks at bad() and the count instead of the stream itself.
    if (file.bad() || file.gcount() <= 0) {
        lines.log(spdlog::level::warn, "GetRkChipTemperature read file fail");
        return 0;
    }
    // The thermal zone gives thousandths of a degree: "45123" becomes 4512, which is 45.12
    // degrees. Text that is not a number gives 0. The result fits int16_t up to 32767, or 327.67
    // degrees.
    return static_cast<int16_t>(std::strtol(text, nullptr, 10) / 10);
}

CSleepSeam& CMainBoardSimulator::sleepSeam()
{
    static CSleepSeam seam;
    return seam;
}

// ---- Board-information road

bool CMainBoardSimulator::updateTemperature(const F2A::tagSBoardInfo& record)
{
    // Takes just a record of a board that is in place and of this board's own type; others leave
    // the temperatures untouched.
    if (record.boardType() == Board_Invalid || !record.inPlace() || record.boardType() != m_boardType) {
        return false;
    }
    CSubBoardSimulator::updateTemperature(record);
    const int16_t reading = GetRkChipTemperature();
    const uint16_t flags = reading >= 1 ? 1 : 3;
    const auto value = static_cast<uint16_t>(std::abs(reading));
    storeChipTemperature(SAllChipIdx(1), reading);
    // Proof that chip 1 has a temperature record after the store. Without one, chip 2 and the
    // front panel are left as they are.
    CChipSimulator* chip1 = GetChipSimluator(SAllChipIdx(1));
    if (chip1 == nullptr || chip1->GetChipTempInfo() == nullptr) {
        return false;
    }
    storeTemperatureOf(*this, SAllChipIdx(2), flags, value);
    // The front panel's chip 0 is given the same SoC reading. The return value is that last
    // store's alone, so a change in chip 1 or 2 does not show in it.
    auto* frontPanel = m_device != nullptr ? m_device->getFirstSubBoardSimulator<CFrontPanelSimulator*>(1) : nullptr;
    if (frontPanel == nullptr) {
        return false;
    }
    return storeTemperatureOf(*frontPanel, SAllChipIdx(0), flags, value);
}

bool CMainBoardSimulator::updateBoardVersion(const F2A::tagSBoardInfo& record)
{
    if (record.boardType() == Board_Invalid || !record.inPlace() || record.boardType() != m_boardType) {
        return false;
    }
    // The base class compares and stores; the properties below are written on a change, so
    // repeated identical reports do not run the commands again.
    const bool changed = CSubBoardSimulator::updateBoardVersion(record);
    if (changed) {
        // The display output of the board follows the FPGA; a new FPGA program may have reset it.
        runShell(
            {"setprop", "persist.vendor.resolution.aux", "1920x1080@60-1920-2008-2052-2200-1080-1084-1089-1125-5"});
        runShell({"setprop", "vendor.display.timeline", "2"});
    }
    return changed;
}

std::set<ESubBoardChangeFlag> CMainBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    // A record of exactly the common length has no extension, so its port block counts as 0
    // without asking for an extension length.
    const uint16_t portBlock = record.len() == F2A::tagSBoardInfo::kCommonLength ? 0 : record.extensionLength();
    if (record.boardType() == Board_Invalid || !record.inPlace()) {
        spdlog::error("CMainBoardSimulator::updateVideoInfo ESubBoardID::eInvalid");
        return {};
    }
    if (record.boardType() != m_boardType || record.chipIdx() != 0) {
        return {};
    }
    // 458 is still too short and 459 is the first length to pass. The outcome affects the log
    // alone, since every path returns an empty set.
    if (portBlock <= kMinPortBlock) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "module/subBoard/mainBoard/MainBoardSimulator", __LINE__);
        return {};
    }
    // The board has no input port of its own: nothing to store.
    return {};
}

// The result lies in the error code: slot 240 clears the mismatch, another slot raises it. The
// return value is false in both cases, so callers cannot read the check from it.
bool CMainBoardSimulator::checkSlot()
{
    if (m_slot == kSlot) {
        removeErrorCode(BoardError_SlotMismatch);
    } else {
        addErrorCode(BoardError_SlotMismatch);
    }
    return false;
}

// ---- Firmware blocks

EUnpackStatus CMainBoardSimulator::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik CSubBoardSimulator::isValidFirmwarePack boardType {}", static_cast<int>(m_boardType));
    if (pack == nullptr) {
        return E_ProgramTypeMisMatch;
    }
    const EBoardChipType type = CFwFileUnpack::chipTypeParse(pack->header.chipType);
    CChipSimulator* chip = GetChipSimluator(type, SSameTypeChipIdx(pack->header.chipIndex));
    const std::optional<tagSEachFpgaVersion> version =
        chipVersionCopy(*this, type, SSameTypeChipIdx(pack->header.chipIndex), false);
    // The block must name a chip this board has and for which a version record is stored; the
    // length check below reads that record.
    if (chip == nullptr || !version) {
        return E_ProgramTypeMisMatch;
    }
    if (type == BoardChipType_FPGA) {
        // The expected length is the sum of the two record fields, not a joined number: 1000 and
        // 24 demand a block of 1024 bytes. ARM blocks skip this check.
        const uint32_t expected = version->programLengthHigh + version->programLengthLow;
        if (expected != pack->header.dataLen) {
            spdlog::error("tarvik upgradeLength{} firmwarePack->header.dataLen{}", expected, pack->header.dataLen);
            const auto mismatch = static_cast<EUnpackStatus>(4);
            // The mismatch is recorded on the chip together with the block, so the refusal can be
            // read there as well as from the return value.
            chip->SetChipFirmwarePackStatus(mismatch, pack);
            return mismatch;
        }
    }
    chip->SetChipFirmwarePackStatus(E_UnpackSuccess, pack);
    // The answer is read back from the chips instead of assumed: the block is searched by pointer,
    // and the status returned is the one it is held under. When no chip holds it, the result is a
    // type mismatch.
    for (const auto& [key, each] : getChipSimluators()) {
        for (const auto& [status, held] : each->GetFirmwareStatus()) {
            if (held == pack) {
                return status;
            }
        }
    }
    spdlog::warn("tarvik item->SetChipFirmwarePackStatus(EUnpackStatus::E_ProgramTypeMisMatch,firmwarePack); {}",
                 __LINE__);
    return E_ProgramTypeMisMatch;
}

// ---- Version notice of the web package

bool CMainBoardSimulator::setVersionNotify(const tagSSetFrontPanelVersionInfo& notice)
{
    if (notice.chipType() != kMainBoardNoticeKind) {
        return false;
    }
    const SAllChipIdx idx(2);
    const auto [chipType, sameType] = getSameTypeChipIdx(idx);
    spdlog::info("tarvik CHostToArmFrame004100 s{} a{} chipTye{}", sameType.value, idx.value,
                 static_cast<int>(chipType));
    const auto& n = notice.bytes;
    // Joins two bytes with the low one first, so 0x34, 0x12 gives 0x1234.
    const auto u16 = [&n](std::size_t at) { return static_cast<uint16_t>(n[at] | (n[at + 1] << 8)); };
    tagSEachFpgaVersion version;
    version.chipType = chipType;
    version.allChipIdx = idx.value;
    version.sameTypeChipIdx = sameType.value;
    version.upgradeStatus = n[2];
    version.statusFlag = n[3];
    version.pcbVersion16 = u16(4);
    version.pcbVersion = n[6];
    version.majorVersion = n[7];
    version.minorVersion = n[8];
    version.value16 = u16(9);
    // Bytes 11 to 14 form one little-endian 32-bit number: 00 00 01 00 gives 65536. The high half
    // is widened before the shift so that its top bit does not land in a signed int's sign bit.
    version.programLengthHigh = static_cast<uint32_t>(u16(11) | (static_cast<uint32_t>(u16(13)) << 16));
    version.programLengthLow = n[15];
    version.value32 = static_cast<uint32_t>(u16(16) | (static_cast<uint32_t>(u16(18)) << 16));
    version.value16b = u16(20);
    version.bytes5[0] = n[22];
    version.bytes5[1] = n[23];
    version.updated = 1;
    const bool changed = UpdateChipVersionInfo(version);
    // Pushed on a change alone, so a host that repeats the same notice causes no further uploads.
    if (changed) {
        auto push = std::make_shared<CUpload00f1>();
        push->setSubBoards({getBoardKey()});
        IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
    }
    return changed;
}

// ---- After an upgrade

void CMainBoardSimulator::resetChip(SAllChipIdx idx)
{
    spdlog::info("CSubBoardSimulator::resetChip; {}", __LINE__);
    // Cleared so that the next board-information report counts as a change; this runs on the
    // upgrade's completion worker while the frame thread reads the records.
    if (ClearChipVersionInfo(idx)) {
        spdlog::info("CSubBoardSimulator::resetChip {}", __LINE__);
    }
    // Runs the step that belongs to the chip. Chip 3 and higher have none, so for them the cleared
    // record is all that happens.
    switch (idx.value) {
        case 0:
            CGpioOpt::gpioSet(kFpgaResetGpio, false);
            // Holds the reset line low for 2 s. A stop shortens the pulse, but the line is still
            // raised again afterwards.
            sleepMainBoard(2000);
            CGpioOpt::gpioSet(kFpgaResetGpio, true);
            break;
        case 1: notifyKvoProcessorTools(kUpgradeDoneNotice); break;
        case 2:
            // With the error_code overload a file system error counts as "no script" instead of
            // throwing.
            if (std::error_code ec; std::filesystem::exists(CPlatformPaths::rootPath(kWebUpgradeScript), ec)) {
                spdlog::info("tarvik CMainBoardSimulator::eventDone fs::exists(WEB_PROGRAM_PACKAGE_UPDATESH_PATH)");
                std::thread worker([this] { runWebPackageScript(); });
                // Joined at once, so the chip's step is over when resetChip returns and the thread
                // does not outlive `this`.
                worker.join();
            }
            break;
        default: break;
    }
}

void CMainBoardSimulator::runWebPackageScript()
{
    // An exception that left the thread function would end the whole program, so it is caught and
    // logged here.
    try {
        // The script's exit status is logged but does not change what follows.
        const int status = CPackageCommands::run({"sh", CPlatformPaths::rootPath(kWebUpgradeScript)});
        spdlog::info("tarvik web package script ended with {}", status);
        if (CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr) {
            hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, 0);
            hub->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 0);
            if (CDeviceBootManger* boot = hub->getDeviceBootManger()) {
                boot->setDeviceStartupProgress(10000);
            }
        }
        // Waits up to about 12 s for the web server; the result decides just which line is logged.
        if (pollForProcess("ijetty")) {
            spdlog::info("tarvik ijetty start success");
        } else {
            spdlog::error("tarvik ijetty start failed");
        }
    } catch (const std::exception& e) {
        spdlog::error("CMainBoardSimulator web package worker: {}", e.what());
    }
}

uint16_t CMainBoardSimulator::toolsPort()
{
    const std::optional<long> setting = CPlatformPaths::envNumber("VORA_TOOLS_PORT");
    // Zero, negative numbers and values above 65535 fall back to the default: 70000 gives 9100.
    if (setting && *setting > 0 && *setting <= 65535) {
        return static_cast<uint16_t>(*setting);
    }
    return kToolsPort;
}

void CMainBoardSimulator::setNoticeLinksForTesting(SNoticeLinks links)
{
    std::lock_guard<std::mutex> lock(g_linksMutex);
    g_noticeLinks = std::move(links);
}

void CMainBoardSimulator::notifyKvoProcessorTools(const std::string& text)
{
    std::thread sender([text] {
        try {
            // The daemon's process is named kvoprocessortools.
            if (pollForProcess("kvoprocessortools")) {
                spdlog::info("tarvik kvoprocessortools start success");
            } else {
                spdlog::error("tarvik kvoprocessortools start failed");
            }
            if (!followUpsStopped()) {
                sendNotice(text);
            }
        } catch (const std::exception& e) {
            spdlog::error("CMainBoardSimulator notice sender: {}", e.what());
        }
    });
    // The caller waits here for the poll and the send, which lets eventDone's worker keep the
    // order of its notices.
    sender.join();
}

void CMainBoardSimulator::sendNotice(const std::string& text)
{
    SNoticeLinks links;
    {
        std::lock_guard<std::mutex> lock(g_linksMutex);
        // Copied so that the lock is not held while the links are called. Each link left empty
        // gets its normal target below, so a test can replace one and keep the other.
        links = g_noticeLinks;
    }
    if (!links.udpSocket) {
        links.udpSocket = [] {
            CUdpServer* server = CLibevent::getInstance()->getUdpServer();
            return server != nullptr ? server->getUdpContext().socket : -1;
        };
    }
    if (!links.output) {
        links.output = [](const std::shared_ptr<SFrameWrapper>& frame) {
            if (CDataManager* data = CCenterManager::getInstance()->getDataManager()) {
                data->setOutputFrame(frame);
            }
        };
    }
    const int socket = links.udpSocket();
    // No UDP server, or one without a socket: the notice is dropped without a log line.
    if (socket < 0) {
        return;
    }
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_HTA_LAN;
    frame->interface.handle = socket;
    // Loopback only: the daemon takes this notice from nowhere else.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(toolsPort());
    // Checked at compile time, because the memcpy below would otherwise write past the frame's
    // address field.
    static_assert(sizeof(to) <= sizeof(frame->interface.peerAddress));
    std::memcpy(frame->interface.peerAddress, &to, sizeof(to));
    frame->setData(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    frame->debug = "notifyKvoProcessorTools";
    links.output(frame);
}

void CMainBoardSimulator::eventDone(const std::shared_ptr<CBaseEvent>& event)
{
    // Only a chip whose own event succeeded gets its follow-up (notice, install script).
    if (const auto upgrade = std::dynamic_pointer_cast<CFwUpgradeBase>(event)) {
        if (upgrade->getUpgradeResult() == 0) {
            std::lock_guard<std::mutex> lock(m_doneWorkerMutex);
            for (const SRkUpgradeProcessor& chip : upgrade->GetUpgradeProcessor()) {
                // Collected over several events, since the chips of one upgrade can finish in
                // different ones; used once all are done.
                m_succeededChips.insert(chip.allChipIdx.value);
            }
        }
    }
    std::vector<SRkUpgradeProcessor> completed;
    if (!allChipUpgradeEventDone(event, completed)) {
        return;
    }
    std::set<uint8_t> succeeded;
    std::lock_guard<std::mutex> lock(m_doneWorkerMutex);
    // The swap empties the member, so successes of this upgrade do not carry over to the next.
    succeeded.swap(m_succeededChips);
    // Assigning to a std::thread that is still joinable terminates the program, so the previous
    // worker is waited for first. That can hold up this call for the length of its remaining work.
    if (m_doneWorker.joinable()) {
        m_doneWorker.join();
    }
    // Tested with m_doneWorkerMutex held: stopUpgradeFollowUps sets the flag before it takes this
    // mutex to join, so no worker can start unnoticed behind it.
    if (followUpsStopped()) {
        return;
    }
    // Works on its own copies of the lists; `mutable` allows the reordering below. `this` stays
    // valid because the destructor joins the thread.
    m_doneWorker = std::thread([this, completed, succeeded]() mutable {
        try {
            sleepMainBoard(1000);
            if (followUpsStopped()) {
                return;
            }
            // The main program's notice goes last: the daemon replaces this program on it.
            const auto program = std::find_if(completed.begin(), completed.end(),
                                              [](const SRkUpgradeProcessor& c) { return c.allChipIdx.value == 1; });
            if (program != completed.end()) {
                // Moves chip 1 to the end and keeps the order of the rest: 1, 2, 0 becomes 2, 0,
                // 1.
                std::rotate(program, program + 1, completed.end());
            }
            for (const SRkUpgradeProcessor& c : completed) {
                spdlog::info("tarvik CMainBoardSimulator::eventDone program_index {}", c.sameTypeChipIdx.value);
            }
            // With chips 2, 0, 1 completed and 0 and 1 succeeded, chip 2 is passed over as failed
            // and chip 0 as the FPGA, so just chip 1 is reset. The stop flag is tested again for
            // each chip because one step can take many seconds.
            for (const SRkUpgradeProcessor& c : completed) {
                // The FPGA's reset pulse already followed its CRC check in the flash upgrade.
                if (c.allChipIdx.value != 0 && succeeded.count(c.allChipIdx.value) != 0 && !followUpsStopped()) {
                    resetChip(c.allChipIdx);
                }
            }
        } catch (const std::exception& e) {
            spdlog::error("CMainBoardSimulator completion worker: {}", e.what());
        }
    });
}

void CMainBoardSimulator::upgradeDoneNotifyReset()
{
    // Comes before both branches, so that written data reaches the storage before a chip is reset
    // or the device restarts.
    runShell({"sync"});
    // With the ARM chip present its reset is the whole ending; the power-off and reboot below are
    // for boards without it.
    if (hasArmChip()) {
        CRkToArmPowerFrame::resetArmChip();
        return;
    }
    resetChip(SAllChipIdx(0));
    CPowerModuleBase::setDevicePower(false);
    sleepMainBoard(5000);
    CPowerModuleBase::setPowerBootFlag(true);
    // Forced, so it does not go through init; the power and boot flag calls must be done by now.
    runShell({"busybox", "reboot", "-f"});
}

// ---- ARM chip

void CMainBoardSimulator::detectArmChipInfo()
{
    if (!m_bDetectArmChip) {
        return;
    }
    auto frame = std::make_shared<SFrameWrapper>();
    // Zeroed up front, which gives a failed read its defined content.
    std::array<uint8_t, CRkToArmPowerFrame::kInfoFrameSize> bytes{};
    // A failed read leaves zeros where the ARM chip's bytes would be; the record is fed anyway.
    CRkToArmPowerFrame::readInfoBlock(bytes.data() + CRkToArmPowerFrame::kInfoRecordOffset, CPowerModuleBase::armBus());
    CRkToArmPowerFrame::fillInfoFrame(bytes);
    frame->setData(bytes.data(), bytes.size());
    frame->channelType = FrameChannelType_IIC7;
    frame->boardType = Board_Main;
    frame->slot = kSlot;
    frame->debug = "detectArmChipInfo";
    // The frame enters by the input path like a received one, so the labels set above have to be
    // in place before this call.
    CRkToArmPowerFrame::feedInput(frame);
}
