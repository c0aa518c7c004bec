#include "module/base/simulator/CDeviceSimulator.h"

#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/subBoard/frontLight/CFrontLightSimulator.h"
#include "module/subBoard/frontPanel/CFrontPanelSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "module/uDisk/CUDiskMng.h"
#include "platform/CPlatformPaths.h"
#include "platform/system/CMachineActions.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/timer/CTimer1s.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>
#include <typeinfo>

namespace {
constexpr uint16_t kMainBoardSlot = 240;
constexpr const char* kHotPlugTopic = "board_hot_plug";
constexpr auto kDefaultAddressDelay = std::chrono::seconds(35);
}  // namespace

CDeviceSimulator::CDeviceSimulator()
{
    m_storeDir = CPlatformPaths::rootPath("/data/local/videoProcessor") + "/saveParam";
    CConfigure::createDirectorys(m_storeDir);

    m_deviceSimulatorHelper = std::make_unique<CDeviceSimulatorHelper>(this);
    moveLegacyBoardFolders();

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
    m_backBoardState = 0xFFFF;

    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.priority = {255, 255};
    subscription.owner = this;
    subscription.callback = [this](Message::tagSBoardHotPlug& message) { onBoardHotPlug(message); };
    SelfMessager::subcribeObj<Message::tagSBoardHotPlug>(kHotPlugTopic, std::move(subscription));
    spdlog::info("CDeviceSimulator subcribeObj<SBoardHotPlug> {}", kHotPlugTopic);

    m_timer1sCnt = 0;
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
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCondition.notify_all();
    if (m_defaultAddressThread.joinable()) {
        m_defaultAddressThread.join();
    }

    m_deviceSimulatorHelper.reset();
    m_uDiskMng.reset();
    std::set<CSubBoardSimulator*> boards(m_subBoardList.begin(), m_subBoardList.end());
    boards.insert(m_removedSubBoardList.begin(), m_removedSubBoardList.end());
    boards.insert(m_retiredSubBoardList.begin(), m_retiredSubBoardList.end());
    for (CSubBoardSimulator* board : boards) {
        delete board;
    }
    m_subBoardList.clear();
    m_removedSubBoardList.clear();
    m_retiredSubBoardList.clear();
}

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
        // The old folder goes only once its copy is complete: a failed copy
        // must not cost the cards their parameters.
        if (CFileHandler::CopyFolder(oldFolder, newFolder)) {
            CFileHandler::RemoveFolder(oldFolder);
        } else {
            spdlog::error("CDeviceSimulator copy of {} to {} failed, the old folder is kept", oldFolder, newFolder);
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
    for (CSubBoardSimulator* board : m_subBoardList) {
        board->SetBoardKey(board->GetSlot(), board->GetBoardType(), board->GetBoardSet(), board->isBoardValid());
    }
}

void CDeviceSimulator::detectKvoprocessTools()
{
    const std::string installed = CPlatformPaths::rootPath("/system/bin/kvoprocessortools");
    const std::string backup = CPlatformPaths::rootPath("/data/local/videoProcessor/kvoprocessortools.backup");
    if (!CFileHandler::FileExist(installed) && CFileHandler::FileExist(backup)) {
        CMachineActions::remountRootReadWrite();
        CMachineActions::killProcessByName("kvoprocess");
        if (!CFileHandler::CopyFile(backup, installed)) {
            spdlog::error("CDeviceSimulator repair of {} from {} failed", installed, backup);
        }
    }
    CMachineActions::chmodAllRWX(installed);
}

void CDeviceSimulator::startDefaultAddressCheck()
{
    m_defaultAddressThread = std::thread([this] {
        try {
            std::unique_lock lock(m_stopMutex);
            if (m_stopCondition.wait_for(lock, kDefaultAddressDelay, [this] { return m_stopping; })) {
                return;
            }
            lock.unlock();
            if (!CNetworkUtils::IsConfigIp("eth0")) {
                CNetworkUtils::SetDefalutIpAddress();
            }
        } catch (const std::exception& e) {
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
        if (change.flags.count(SubBoardChange_PullOut) != 0) {
            spdlog::warn("qmd BackBoard pullOut");
            m_backBoardState = 512;
        } else if (change.flags.count(SubBoardChange_StartDone) != 0) {
            spdlog::warn("qmd BackBoard insert");
            m_backBoardState = 0;
        }
    }
}

CSubBoardSimulator* CDeviceSimulator::createSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set,
                                                              uint8_t valid)
{
    if (ReuseSubBoardSimulator(slot, type, set)) {
        return getSubBoardSimulator<CSubBoardSimulator*>(slot, type, 0);
    }
    CSubBoardSimulator* board = CSubBoardFactory::createSubBoardObj(slot, type, set, valid, this);
    if (board == nullptr) {
        board = CSubBoardFactory::createSubBoardObj(m_deviceId, slot, type, set, valid, this);
    }
    if (board == nullptr) {
        return nullptr;
    }
    const EBoardSET boardSet = board->GetBoardSet();
    board->SetBoardKey(slot, type, boardSet, valid);
    board->checkSlot();
    spdlog::info("tarvik {} boardClass={}, slot={}, boardType={}, flag={}", "createSubBoardSimulator",
                 static_cast<int>(boardSet), slot, static_cast<int>(type), valid);
    std::unique_lock lock(m_subBoardListMutex);
    m_subBoardList.push_back(board);
    return board;
}

bool CDeviceSimulator::ReuseSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set)
{
    if (slot == kMainBoardSlot) {
        return false;
    }
    std::list<CSubBoardSimulator*> pool;
    {
        std::unique_lock lock(m_subBoardListMutex);
        pool = m_removedSubBoardList;
    }
    for (CSubBoardSimulator* board : pool) {
        if (board->GetBoardType() != type) {
            continue;
        }
        board->SetBoardKey(slot, type, set, 1);
        board->checkSlot();
        board->updateSavePath();
        board->init();
        std::unique_lock lock(m_subBoardListMutex);
        m_subBoardList.push_back(board);
        m_removedSubBoardList.remove(board);
        return true;
    }
    return false;
}

void CDeviceSimulator::RemoveSubBoardSimulator(CSubBoardSimulator* board)
{
    std::unique_lock lock(m_subBoardListMutex);
    const auto found = std::find(m_subBoardList.begin(), m_subBoardList.end(), board);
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

void CDeviceSimulator::Timer1SEvent()
{
    const uint64_t n = ++m_timer1sCnt;
    if (m_deviceId == EDeviceID::Larkin) {
        if (auto* backBoard = getFirstSubBoardSimulator<CBackBoardSimulator*>(1)) {
            if (backBoard->GetSettingMode() == 1) {
                backBoard->sendFanHeartBeat();
            } else {
                backBoard->sendFanCtrlInfo2Fpga();
            }
        }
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
    requestFanBoardInfo();
}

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
        if (owned) {
            restored.push_back(board);
        }
    }
    m_subBoardList = std::move(restored);
    m_removedSubBoardList.clear();
}

std::list<CSubBoardSimulator*> CDeviceSimulator::getBoardListForTesting()
{
    std::shared_lock lock(m_subBoardListMutex);
    return m_subBoardList;
}
