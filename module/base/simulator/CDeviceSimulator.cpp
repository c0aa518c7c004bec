/*
 * Owns the device's board objects and keeps them in step with the cards reported by
 * board-information packets. The constructor sets up folders, fixed boards and the network address
 * before it subscribes to hot-plug messages and the one-second timer. A packet group enters at
 * Frame0AUpdateData; each packet is first judged for a plug or pull, then handed to the board in
 * its slot, and the collected changes decide whether the host is told. Boards move between an
 * in-service list, a pool for reuse and a retired list, all under m_subBoardListMutex, and are
 * deleted in the destructor. The timer drives the fans.
 */
#include "module/base/simulator/CDeviceSimulator.h"

#include "core/interface/SFrameWrapper.h"
#include "module/base/detectAnswer/CUpload0062.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CDeviceSimulatorHelperAudio.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/subBoard/frontLight/CFrontLightSimulator.h"
#include "module/subBoard/frontPanel/CFrontPanelSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/uDisk/CUDiskMng.h"
#include "platform/CPlatformPaths.h"
#include "platform/system/CMachineActions.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/log/CLog.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/timer/CTimer1s.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <set>
#include <typeinfo>

namespace {
// This slot is left out of plug judgement, pooling and reuse, so the main board object stays in
// service for as long as the root lives.
constexpr uint16_t kMainBoardSlot = 240;
constexpr const char* kHotPlugTopic = "board_hot_plug";
constexpr auto kDefaultAddressDelay = std::chrono::seconds(35);
}  // namespace

CDeviceSimulator::CDeviceSimulator()
{
    m_storeDir = CPlatformPaths::rootPath("/data/local/videoProcessor") + "/saveParam";
    CConfigure::createDirectorys(m_storeDir);

    // The helper must exist before the folders are moved, since the move asks it for the new root.
    m_deviceSimulatorHelper = std::make_unique<CDeviceSimulatorHelper>(this);
    moveLegacyBoardFolders();

    // Has to be known before createFixedBoards, which chooses the fan boards by it.
    m_deviceId = CDifferenceTypeFactory::getNowDeviceIDByJson();
    m_slotConfig = CDifferenceTypeFactory::createDifferenceTypeObj<CDeviceSlotConfig*>("CDeviceSlotConfig");
    if (m_slotConfig) {
        m_slotConfig->setDeviceSimulator(this);
        spdlog::info("m_slotConfig class{}", typeid(*m_slotConfig).name());
    }

    createFixedBoards();
    m_uDiskMng = std::make_unique<CUDiskMng>();
    detectKvoprocessTools();
    if (!CNetworkUtils::IsConfigIp("eth0")) {
        CNetworkUtils::SetDefalutIpAddress();
    }
    startDefaultAddressCheck();
    // Stands until the first hot-plug message about the back board sets it to 512 for a pull-out
    // or 0 for an insertion.
    m_backBoardState = 0xFFFF;

    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.priority = {255, 255};
    subscription.owner = this;
    subscription.callback = [this](Message::tagSBoardHotPlug& message) { onBoardHotPlug(message); };
    SelfMessager::subcribeObj<Message::tagSBoardHotPlug>(kHotPlugTopic, std::move(subscription));
    spdlog::info("CDeviceSimulator subcribeObj<SBoardHotPlug> {}", kHotPlugTopic);

    m_timer1sCnt = 0;
    // Attached last, so that the first tick finds the boards and the counter ready.
    CTimer1s::getInstance()->AttachReceiver(this, ExecutionPriority_Normal);
}

CDeviceSimulator::~CDeviceSimulator()
{
    // Stop what calls in first, so that nothing reaches a half-destroyed root.
    CTimer1s::getInstance()->DetachReceiver(this);
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.owner = this;
    SelfMessager::unSubscribe<Message::tagSBoardHotPlug>(kHotPlugTopic, subscription);
    {
        // The flag changes under the mutex the waiting thread uses. Without it the notification
        // could fall between that thread's test and its sleep, and the join below would last for
        // the rest of the delay.
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCondition.notify_all();
    if (m_defaultAddressThread.joinable()) {
        m_defaultAddressThread.join();
    }

    m_deviceSimulatorHelper.reset();
    m_uDiskMng.reset();
    // Empty the lists before deleting: a board's parts look boards up while they
    // go (an upgrade resets its chip's flag), and must find none half-deleted.
    std::set<CSubBoardSimulator*> boards;
    {
        std::unique_lock lock(m_subBoardListMutex);
        boards.insert(m_subBoardList.begin(), m_subBoardList.end());
        boards.insert(m_removedSubBoardList.begin(), m_removedSubBoardList.end());
        boards.insert(m_retiredSubBoardList.begin(), m_retiredSubBoardList.end());
        m_subBoardList.clear();
        m_removedSubBoardList.clear();
        m_retiredSubBoardList.clear();
    }
    // Runs after the lock is released, because a board that looks others up while it is being
    // destroyed would otherwise wait for a lock its own thread holds.
    for (CSubBoardSimulator* board : boards) {
        delete board;
    }
}

// Takes over the three board folders from the former parameter path. A folder that is gone is
// skipped, so later starts have nothing to do, while one kept after a failure is tried again at
// the next start.
void CDeviceSimulator::moveLegacyBoardFolders()
{
    const std::string oldRoot = CConfigure().getSaveProcessorParamPath();
    const std::string newRoot = m_deviceSimulatorHelper->getStoreDir();
    for (const char* name : {"outputBoard", "inputBoard", "subBoard"}) {
        const std::string oldFolder = oldRoot + "/" + name;
        if (!CFileHandler::FolderExist(oldFolder)) {
            continue;
        }
        const std::string newFolder = newRoot + "/" + name;
        CConfigure::createDirectorys(newFolder);
        // The old folder goes only once its copy is complete and on the disk: a failed copy, or a
        // power cut while the copy is still in the page cache, must not cost the cards their
        // parameters.
        if (!CFileHandler::CopyFolder(oldFolder, newFolder)) {
            spdlog::error("CDeviceSimulator copy of {} to {} failed, the old folder is kept", oldFolder, newFolder);
        } else if (!CFileHandler::SyncTree(newFolder)) {
            spdlog::error("CDeviceSimulator copy of {} to {} cannot be flushed, the old folder is kept", oldFolder,
                          newFolder);
        } else {
            CFileHandler::RemoveFolder(oldFolder);
        }
    }
}

void CDeviceSimulator::createFixedBoards()
{
    // No other thread can see the root yet: no lock.
    m_subBoardList.push_back(new CFrontPanelSimulator(248, Board_FrontPanel, BoardSet_FrontPanel, 0, this));
    m_subBoardList.push_back(new CMainBoardSimulator(kMainBoardSlot, Board_Main, BoardSet_Main, 1, this));
    m_subBoardList.push_back(new CFrontLightSimulator(252, Board_FrontLight, BoardSet_FrontLight, 1, this));
    if (m_deviceId == EDeviceID::Larkin) {
        m_subBoardList.push_back(new CFanCtrlBoardSimulator(8192, Board_FanControl, BoardSet_FanControl, 1, this));
        m_subBoardList.push_back(new CFanCtrlBoardSimulator(8193, Board_FanControl, BoardSet_FanControl, 1, this));
    }
    // Gives each fixed board its key from its own slot, type, set and validity, as
    // createSubBoardSimulator does for boards that arrive later.
    for (CSubBoardSimulator* board : m_subBoardList) {
        board->SetBoardKey(board->GetSlot(), board->GetBoardType(), board->GetBoardSet(), board->isBoardValid());
    }
}

// Restores the installed tool from its backup when the tool is missing and the backup exists. The
// access rights are set on each start, whether or not a copy was made.
void CDeviceSimulator::detectKvoprocessTools()
{
    const std::string installed = CPlatformPaths::rootPath("/system/bin/kvoprocessortools");
    const std::string backup = CPlatformPaths::rootPath("/data/local/videoProcessor/kvoprocessortools.backup");
    if (!CFileHandler::FileExist(installed) && CFileHandler::FileExist(backup)) {
        // The target lies under /system/bin, so the root file system has to be writable before the
        // copy starts.
        CMachineActions::remountRootReadWrite();
        CMachineActions::killProcessByName("kvoprocess");
        if (!CFileHandler::CopyFile(backup, installed)) {
            spdlog::error("CDeviceSimulator repair of {} from {} failed", installed, backup);
        }
    }
    CMachineActions::chmodAllRWX(installed);
}

// Repeats the constructor's address check once, 35 seconds later, on a thread of its own so that
// start-up does not wait. The destructor can end the wait early and joins the thread.
void CDeviceSimulator::startDefaultAddressCheck()
{
    m_defaultAddressThread = std::thread([this] {
        try {
            std::unique_lock lock(m_stopMutex);
            // True means the root is being destroyed, and the network is then left alone. The
            // predicate also covers a stop requested before the wait began and wake-ups without a
            // cause.
            if (m_stopCondition.wait_for(lock, kDefaultAddressDelay, [this] { return m_stopping; })) {
                return;
            }
            // Released before the network calls, so that the destructor can set m_stopping while
            // they run.
            lock.unlock();
            if (!CNetworkUtils::IsConfigIp("eth0")) {
                CNetworkUtils::SetDefalutIpAddress();
            }
        } catch (const std::exception& e) {
            // An exception leaving a thread function ends the whole process, so failures are
            // logged here and go no further.
            spdlog::error("CDeviceSimulator default address check failed: {}", e.what());
        } catch (...) {
            spdlog::error("CDeviceSimulator default address check failed");
        }
    });
}

void CDeviceSimulator::onBoardHotPlug(const Message::tagSBoardHotPlug& message)
{
    for (const auto& [key, change] : message) {
        if (change.boardSet != BoardSet_Back) {
            continue;
        }
        // Pull-out is tested first, so it wins when one change carries both flags.
        if (change.flags.count(SubBoardChange_PullOut) != 0) {
            spdlog::warn("qmd BackBoard pullOut");
            m_backBoardState = 512;
        } else if (change.flags.count(SubBoardChange_StartDone) != 0) {
            spdlog::info("qmd BackBoard insert");
            m_backBoardState = 0;
        }
    }
}

// Prefers a pooled board of the same type and builds a new one otherwise. Returns null when
// neither factory call knows the type, and the lists are then unchanged.
CSubBoardSimulator* CDeviceSimulator::createSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set,
                                                              uint8_t valid)
{
    if (ReuseSubBoardSimulator(slot, type, set)) {
        return getSubBoardSimulator<CSubBoardSimulator*>(slot, type, 0);
    }
    CSubBoardSimulator* board = CSubBoardFactory::createSubBoardObj(slot, type, set, valid, this);
    // The general factory call is tried first; the one that also takes the device id is the
    // fallback.
    if (board == nullptr) {
        board = CSubBoardFactory::createSubBoardObj(m_deviceId, slot, type, set, valid, this);
    }
    if (board == nullptr) {
        return nullptr;
    }
    // The set is read back from the finished board, because a caller such as
    // onJudgeAndDealBoardPlug passes BoardSet_Unknown.
    const EBoardSET boardSet = board->GetBoardSet();
    board->SetBoardKey(slot, type, boardSet, valid);
    board->checkSlot();
    spdlog::info("tarvik {} boardClass={}, slot={}, boardType={}, flag={}", "createSubBoardSimulator",
                 static_cast<int>(boardSet), slot, static_cast<int>(type), valid);
    // Listed last, once its key is set and its slot checked, so that other threads cannot find a
    // half-prepared board.
    std::unique_lock lock(m_subBoardListMutex);
    m_subBoardList.push_back(board);
    return board;
}

// Puts the first pooled board of the given type back into service; the slot it served before does
// not matter. A board pooled when slot 5 changed its card type can thus serve slot 7 later. False
// means that nothing was taken from the pool.
bool CDeviceSimulator::ReuseSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set)
{
    if (slot == kMainBoardSlot) {
        return false;
    }
    CSubBoardSimulator* board = nullptr;
    {
        // Out of the pool and re-keyed in one step under the lists' lock: no lookup sees the key
        // change, and the board is in neither list until it is ready for its new slot.
        std::unique_lock lock(m_subBoardListMutex);
        const auto pooled = std::find_if(m_removedSubBoardList.begin(), m_removedSubBoardList.end(),
                                         [type](CSubBoardSimulator* each) { return each->GetBoardType() == type; });
        if (pooled == m_removedSubBoardList.end()) {
            return false;
        }
        board = *pooled;
        m_removedSubBoardList.erase(pooled);
        board->SetBoardKey(slot, type, set, 1);
    }
    // Outside the lock: a board's own set-up may look boards up.
    board->checkSlot();
    board->updateSavePath();
    board->init();
    std::unique_lock lock(m_subBoardListMutex);
    m_subBoardList.push_back(board);
    return true;
}

// Takes a board out of service without deleting it, so pointers held elsewhere stay valid and the
// object can be reused.
void CDeviceSimulator::RemoveSubBoardSimulator(CSubBoardSimulator* board)
{
    std::unique_lock lock(m_subBoardListMutex);
    const auto found = std::find(m_subBoardList.begin(), m_subBoardList.end(), board);
    // The search comes first, so the board is asked for its slot just when it is known to be
    // listed; an unlisted pointer is never followed.
    if (found == m_subBoardList.end() || board->GetSlot() == kMainBoardSlot) {
        return;
    }
    m_subBoardList.erase(found);
    m_removedSubBoardList.push_back(board);
}

CIOBoardSimluator* CDeviceSimulator::getGlobalNetportFiberBoardSimulator(SGlobalPort port, int onlyValid)
{
    for (CNetportOrFiberBoardSimulator* board : getSubBoardSimulators<CNetportOrFiberBoardSimulator*>(1)) {
        if (onlyValid != 0 && !board->isBoardValid()) {
            continue;
        }
        if (board->getPortSimulator<COutputPortSimulator*>(port) != nullptr) {
            return board;
        }
    }
    return nullptr;
}

// Null when no board carries the port; otherwise the result of that board's own port lookup.
CNetportSimulator* CDeviceSimulator::getGlobalNetportSimulator(SGlobalPort port, int onlyValid)
{
    CIOBoardSimluator* board = getGlobalNetportFiberBoardSimulator(port, onlyValid);
    return board != nullptr ? board->getPortSimulator<CNetportSimulator*>(port) : nullptr;
}

void CDeviceSimulator::Timer1SEvent()
{
    // Counted up before use, so the first tick is 1 and serves slot 8192, the second serves 8193.
    const uint64_t n = ++m_timer1sCnt;
    if (m_deviceId == EDeviceID::Larkin) {
        if (auto* backBoard = getFirstSubBoardSimulator<CBackBoardSimulator*>(1)) {
            if (backBoard->GetSettingMode() == 1) {
                backBoard->sendFanHeartBeat();
            } else {
                backBoard->sendFanCtrlInfo2Fpga();
            }
        }
        // On this device the fans are driven through the back board, so the fan-board round below
        // is skipped.
        return;
    }
    // The two fan boards are served on alternate seconds.
    const uint16_t servedSlot = (n % 2 == 1) ? 8192 : 8193;
    for (CFanCtrlBoardSimulator* fan : getSubBoardSimulators<CFanCtrlBoardSimulator*>(1)) {
        if (fan->GetSlot() != servedSlot) {
            continue;
        }
        if (fan->GetSettingMode() == 1) {
            fan->sendFanHeartBeat();
        } else {
            fan->sendFanCtrlInfo2Fpga();
        }
    }
    // The pause holds back just this query; the fans above are still served.
    if (!CArmToFpgaFrame::m_PauseDetectBoards) {
        CArmToFpgaFrame::detectFanCtrlBoardInfo();
    }
}

std::unique_ptr<CDeviceSlotConfig> CDeviceSimulator::setSlotConfigForTesting(std::unique_ptr<CDeviceSlotConfig> config)
{
    if (config != nullptr) {
        config->setDeviceSimulator(this);
    }
    // After the swap the parameter holds the previous configuration, which passes to the caller. A
    // null argument leaves the root without one.
    std::swap(m_slotConfig, config);
    return config;
}

// Makes the given boards the ones in service, in the given order. The others are retired rather
// than deleted, so pointers to them stay valid until the root is destroyed, and a later call can
// bring them back.
void CDeviceSimulator::resetBoardListsForTesting(const std::list<CSubBoardSimulator*>& inService)
{
    std::unique_lock lock(m_subBoardListMutex);
    std::set<CSubBoardSimulator*> keep(inService.begin(), inService.end());
    for (std::list<CSubBoardSimulator*>* list : {&m_subBoardList, &m_removedSubBoardList}) {
        for (CSubBoardSimulator* board : *list) {
            if (keep.count(board) == 0) {
                m_retiredSubBoardList.push_back(board);
            }
        }
    }
    // A kept board must be one of ours: take it back from the retired list.
    std::list<CSubBoardSimulator*> restored;
    for (CSubBoardSimulator* board : inService) {
        const auto retired = std::find(m_retiredSubBoardList.begin(), m_retiredSubBoardList.end(), board);
        const bool owned =
            retired != m_retiredSubBoardList.end() ||
            std::find(m_subBoardList.begin(), m_subBoardList.end(), board) != m_subBoardList.end() ||
            std::find(m_removedSubBoardList.begin(), m_removedSubBoardList.end(), board) != m_removedSubBoardList.end();
        if (retired != m_retiredSubBoardList.end()) {
            m_retiredSubBoardList.erase(retired);
        }
        // A board from outside is left out, because the destructor deletes whatever is listed.
        if (owned) {
            restored.push_back(board);
        }
    }
    m_subBoardList = std::move(restored);
    // Nothing is lost here: each pooled board was either retired or restored above.
    m_removedSubBoardList.clear();
}

// The list is a copy, but the boards in it still belong to the root.
std::list<CSubBoardSimulator*> CDeviceSimulator::getBoardListForTesting()
{
    std::shared_lock lock(m_subBoardListMutex);
    return m_subBoardList;
}

// --- Board-information road ---

namespace {
// Offsets count from the start of the packet. The record length and the slot take two bytes each,
// low byte first; the other fields take one.
constexpr std::size_t kRecordLengthOffset = 22;
constexpr std::size_t kSlotOffset = 26;
constexpr std::size_t kInPlaceOffset = 28;
constexpr std::size_t kBoardTypeOffset = 32;
constexpr std::size_t kChipIdxOffset = 33;
// The bytes this road reads: a shorter packet cannot be judged.
constexpr std::size_t kJudgedPacketLength = kChipIdxOffset + 1;
// A record shorter than this carries no board to judge.
constexpr uint16_t kShortestRecord = 25;
// Reports of a newly seen card that are ignored before it is believed.
constexpr int32_t kIgnoredReports = 3;

struct SPacketFields {
    uint16_t recordLength = 0;
    uint16_t slot = 0;
    uint8_t inPlace = 0;
    ESubBoardID type = Board_Invalid;
    uint8_t chipIdx = 0;
};

// The fields of a packet, or nothing (logged) when it is too short to hold them.
std::optional<SPacketFields> readPacket(const std::shared_ptr<SFrameWrapper>& packet)
{
    // A missing packet or missing data counts as length 0 and so takes the same logged exit as a
    // short one.
    const std::size_t length = (packet && packet->data != nullptr) ? packet->bufferSize : 0;
    if (length < kJudgedPacketLength) {
        spdlog::error("CDeviceSimulator board-information packet of {} bytes dropped, {} needed", length,
                      kJudgedPacketLength);
        return std::nullopt;
    }
    const uint8_t* bytes = packet->data.get();
    SPacketFields fields;
    fields.recordLength = static_cast<uint16_t>(bytes[kRecordLengthOffset] | (bytes[kRecordLengthOffset + 1] << 8));
    // For example, the bytes 0xF0 0x00 give slot 240, the main board.
    fields.slot = static_cast<uint16_t>(bytes[kSlotOffset] | (bytes[kSlotOffset + 1] << 8));
    // Just the lowest bit tells presence; the other bits of the byte are ignored.
    fields.inPlace = bytes[kInPlaceOffset] & 0x01;
    fields.type = static_cast<ESubBoardID>(bytes[kBoardTypeOffset]);
    fields.chipIdx = bytes[kChipIdxOffset];
    return fields;
}

// Other change flags, such as those from a board's data update, do not count, so they cause no
// upload.
bool holdsPlugOrPull(const CDeviceSimulator::SubBoardChangeMap& changes)
{
    return std::any_of(changes.begin(), changes.end(), [](const auto& entry) {
        return entry.second.count(SubBoardChange_StartDone) != 0 || entry.second.count(SubBoardChange_PullOut) != 0;
    });
}
}  // namespace

void CDeviceSimulator::Frame0AUpdateData(const std::list<std::shared_ptr<SFrameWrapper>>& group)
{
    const SubBoardChangeMap changes = updateDeviceSimulators(group);
    // One upload covers the whole group, however many cards were plugged or pulled in it.
    if (holdsPlugOrPull(changes)) {
        IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload0062>("CUpload0062")}, UploadMethod_Active);
    }
    // The hook's work: the hub owns the audio manager and its signal switch.
    pushAudioSignalLevels(m_deviceSimulatorHelper.get());
}

CDeviceSimulator::SubBoardChangeMap CDeviceSimulator::updateDeviceSimulators(
    std::list<std::shared_ptr<SFrameWrapper>> group)
{
    SubBoardChangeMap changes;
    for (const std::shared_ptr<SFrameWrapper>& packet : group) {
        for (auto& entry : parseFrame_ex(packet)) {
            changes.insert(std::move(entry));
        }
    }
    return changes;
}

CDeviceSimulator::SubBoardChangeMap CDeviceSimulator::parseFrame_ex(std::shared_ptr<SFrameWrapper> packet)
{
    return updateSubBoardSimulator(packet);
}

CDeviceSimulator::SubBoardChangeMap CDeviceSimulator::updateSubBoardSimulator(
    const std::shared_ptr<SFrameWrapper>& packet)
{
    const std::optional<SPacketFields> fields = readPacket(packet);
    // A packet too short to read has been logged by readPacket; a record that is too short is
    // dropped without a log line.
    if (!fields || fields->recordLength < kShortestRecord) {
        return {};
    }
    // Must come before the lookup below: it may put another board into the slot, and this packet's
    // data belongs to that one. Its result may be empty, as for the main board or an ignored
    // report, and the data update still follows.
    SubBoardChangeMap changes = onJudgeAndDealBoardPlug(packet);
    if (auto* board = getSubBoardSimulator<CSubBoardSimulator*>(fields->slot, 1)) {
        const std::set<ESubBoardChangeFlag> flags = board->updateAllData(packet);
        // Adds to the flags already judged under that key instead of replacing them, so a plug and
        // a data change can be reported together.
        changes[board->getBoardKey()].insert(flags.begin(), flags.end());
    }
    return changes;
}

// Compares what a packet says about a slot with the board known there, and returns the plug and
// pull changes that follow. It also brings boards into service, swaps them or marks them as pulled
// out.
CDeviceSimulator::SubBoardChangeMap CDeviceSimulator::onJudgeAndDealBoardPlug(
    const std::shared_ptr<SFrameWrapper>& packet)
{
    SubBoardChangeMap changes;
    const std::optional<SPacketFields> fields = readPacket(packet);
    if (!fields) {
        return changes;
    }
    const uint16_t slot = fields->slot;
    const uint8_t inPlace = fields->inPlace;
    const ESubBoardID type = fields->type;
    const uint8_t chipIdx = fields->chipIdx;
    // The main board is sorted out first, so its reports are not counted either.
    if (slot == kMainBoardSlot || isSlotFrameIgnored(slot, type, inPlace)) {
        return changes;
    }
    const bool present = type != Board_Invalid && inPlace != 0;
    CSubBoardSimulator* board = getSubBoardSimulator<CSubBoardSimulator*>(slot, 0);
    bool insertion = false;
    bool pullOut = false;
    if (present) {
        if (board != nullptr && board->GetBoardType() == type) {
            // Found by its slot and type: only its presence changes, its key stays as it is.
            board->SetBoardValid(1);
        } else if (board != nullptr) {
            // Another type of card now sits in the slot. The old board leaves service before the
            // new one is listed, so the slot is not held by two boards. It goes to the pool, so
            // its pointer still refers to a live object below.
            RemoveSubBoardSimulator(board);
            createSubBoardSimulator(slot, type, BoardSet_Unknown, 1);
            spdlog::info("{}: 01", "onJudgeAndDealBoardPlug");
            // When no board can be created for the type, no change is recorded and a later report
            // tries again.
            insertion = true;
        } else if (createSubBoardSimulator(slot, type, BoardSet_Unknown, 1) != nullptr) {
            changes[SBoard{slot, type}].insert(SubBoardChange_StartDone);
            insertion = true;
        }
    } else if (board != nullptr && board->isBoardValid()) {
        if (board->SetBoardValid(0)) {
            CLog::app_info("pSubBoard->pullOut slot{} board{}", board->GetSlot(),
                           static_cast<int>(board->GetBoardType()));
            board->pullOut();
        }
        changes[board->getBoardKey()].insert(SubBoardChange_PullOut);
        pullOut = true;
    }

    // Remembers the last presence per slot. The first report of a slot is just stored. A later
    // change from absent to present is what marks a returning card of the same type as inserted,
    // since the branch that revalidates its board records no change.
    const auto last = m_lastBoardInsertMap.find(slot);
    if (last == m_lastBoardInsertMap.end()) {
        m_lastBoardInsertMap[slot] = present;
    } else if (last->second != present) {
        last->second = present;
        if (present) {
            insertion = true;
            if (board != nullptr) {
                changes[board->getBoardKey()].insert(SubBoardChange_StartDone);
            }
        }
    }

    if (insertion) {
        CLog::app_info("{}: board insert,slot = {},boardType = {},chipIdx = {},boardSet = {}",
                       "onJudgeAndDealBoardPlug", slot, static_cast<int>(type), chipIdx, 0);
    }
    if (pullOut) {
        CLog::app_info("{}: board pullout,slot = {},boardType = {},chipIdx = {},boardSet = {}",
                       "onJudgeAndDealBoardPlug", slot, static_cast<int>(type), chipIdx, 0);
    }
    return changes;
}

// Counts present reports per slot, so that a card is believed only after repeated sightings. Type
// A reported four times counts 1, 2 and 3, which are ignored, and 4, which is judged.
bool CDeviceSimulator::isSlotFrameIgnored(uint16_t slot, ESubBoardID type, uint8_t inPlace)
{
    const auto stored = m_slotFrameCntMap.find(slot);
    // The count belongs to one card type; a report of another type starts again from zero.
    int32_t count = (stored != m_slotFrameCntMap.end() && stored->second.first == type) ? stored->second.second : 0;
    // A card that stays in place counts up for as long as it stays: hold at the top, never wrap.
    if (type != Board_Invalid && inPlace != 0 && count < std::numeric_limits<int32_t>::max()) {
        ++count;
    }
    m_slotFrameCntMap[slot] = {type, count};
    // Zero has to pass: a slot reported with Board_Invalid counts as 0, so an empty slot is judged
    // at once and a pull-out is not delayed.
    if (count >= 1 && count <= kIgnoredReports) {
        CLog::dev_info("isSlotFrameIgnored:slot={},boardType={}, frameCount={}", slot, static_cast<int>(type), count);
        return true;
    }
    return false;
}
