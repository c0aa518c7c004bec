/*
 * Builds the device-wide hub that ties parameter storage, work status and card queries together.
 * Construction picks the product's directory under the owner's store directory, creates the parts
 * and only then joins the one-second timer; destruction leaves the timer first and then takes the
 * parts down. Saving and loading walk the parts and the owner's cards under one mutex. Questions
 * about cards, ports and chips are answered from the owner's board lists afresh, with zero, false
 * or an empty result when there is no owner or no card. Work statuses, the transparent-receive
 * address and the flash intervals each have a lock of their own.
 */
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/CStoreProfile.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcHandle.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "platform/CPlatformPaths.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/log/CLog.h"
#include "runtime/paramStore/CParamFile.h"
#include "runtime/timer/CTimer1s.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <typeinfo>

namespace {
// The statuses the host sees in the work-status mask.
constexpr bool isReportedStatus(unsigned status)
{
    // Statuses 0 and 19 are left out, so those bits stay clear and the widest possible mask is
    // 0x37FFFE. The upper end of 21 also keeps the shift in getDevicesWorkStatusBits inside 32
    // bits.
    return (status >= 1 && status <= 18) || status == 20 || status == 21;
}
}  // namespace

// The order of the steps matters: the directory is settled before a part can ask for it, the power
// module exists before the monitoring data, and the timer is joined last. A product without a
// power module ends construction with an exception.
CDeviceSimulatorHelper::CDeviceSimulatorHelper(CDeviceSimulator* owner) : m_owner(owner)
{
    // Without an owner the root is empty text, so the product directory becomes "/" plus the
    // device name.
    const std::string saveRoot = owner != nullptr ? owner->getStoreDir() : std::string();
    m_storeDir = saveRoot + "/" + CDifferenceTypeFactory::getInstance()->getDeviceName();
    spdlog::info("tarvik CDeviceSimulatorHelper::CDeviceSimulatorHelper m_saveDirPath{}", m_storeDir);
    // Needs m_storeDir already set, because that path is the one the removal spares.
    removeOtherProductDirectories();
    CFileHandler::CreatedFolder(m_storeDir);

    // Each part made from here on receives a hub that is still being built: the parts created
    // further down are empty pointers at that moment, so a part's constructor must not reach for
    // them.
    m_securityData = std::make_unique<CSecurityData>(this);
    m_basicData = std::make_unique<CBasicData>(this);
    m_paramBackUpManger = std::make_unique<CParamBackUpManger>(this);
    m_ipcHandle = std::make_unique<CIpcHandle>(this);

    m_powerModule = CDifferenceTypeFactory::createDifferenceTypeObj<CPowerModuleBase*>("CPowerModule");
    if (!m_powerModule) {
        // The monitoring data samples the power supplies through it from the first second on.
        spdlog::critical("CDeviceSimulatorHelper: product {} has no power module, the device cannot run",
                         static_cast<int>(CDifferenceTypeFactory::getNowDeviceIDByJson()));
        // Thrown before the timer is joined. The destructor does not run for a half-built hub, so
        // a receiver attached earlier would leave the timer with a dangling pointer; the parts
        // made so far are freed by their own smart pointers.
        throw std::runtime_error("no power module for this product");
    }
    m_powerModule->setDeviceSimulatorHelper(this);
    // The monitoring data gets a plain pointer and does not own the power module, which therefore
    // has to outlive it; the destructor keeps to that order.
    m_monitoringData = std::make_unique<CMonitoringData>(m_powerModule.get());

    m_ijettySimulator = std::make_unique<CijettySimulator>(this);
    m_ogManger = std::make_unique<COutputGroupManger>(this);
    m_armToFpgaFrame = std::make_unique<CArmToFpgaFrame>(this, "CArmToFpgaFrame");
    m_deviceBootManger = std::make_unique<CDeviceBootManger>(this);
    m_dualMachineHoStandby = std::make_unique<CDualMachineHoStandby>(this);
    m_audioManger = std::make_unique<CAudioFunctionManger>(this);

    // From here on ticks can arrive, so nothing they may use is created after this point.
    CTimer1s::getInstance()->AttachReceiver(m_monitoringData.get(), ExecutionPriority_Normal);
    CTimer1s::getInstance()->AttachReceiver(this, ExecutionPriority_Normal);
    // The starting status is raised here and stays up until someone calls setDeviceWorkStatus with
    // 0 for it.
    setDeviceWorkStatus(DeviceWorkStatus_Starting, true);
}

CDeviceSimulatorHelper::~CDeviceSimulatorHelper()
{
    // Both receivers leave the timer before the first part is freed, so the timer keeps no pointer
    // to an object that is about to go.
    CTimer1s::getInstance()->DetachReceiver(this);
    CTimer1s::getInstance()->DetachReceiver(m_monitoringData.get());
    // The camera dealer goes before its handler; the rest in the reverse order of creation.
    if (m_ipcHandle) {
        m_ipcHandle->deleteIpcDeal();
    }
    m_audioManger.reset();
    m_dualMachineHoStandby.reset();
    m_deviceBootManger.reset();
    m_armToFpgaFrame.reset();
    m_ogManger.reset();
    m_ijettySimulator.reset();
    // Goes before the power module, to which it holds a plain pointer.
    m_monitoringData.reset();
    m_powerModule.reset();
    m_ipcHandle.reset();
    m_paramBackUpManger.reset();
    m_basicData.reset();
    m_securityData.reset();
}

// Deletes the directories of the other known products under the same root, so that only the
// running product's parameters remain. It works from the factory's table of hardware ids, so a
// directory whose name is not in that table is left alone.
void CDeviceSimulatorHelper::removeOtherProductDirectories()
{
    const std::string saveRoot = m_owner != nullptr ? m_owner->getStoreDir() : std::string();
    CDifferenceTypeFactory* factory = CDifferenceTypeFactory::getInstance();
    if (factory->hardwareIdReadFailed()) {
        // The product is only assumed: a pin that could not be read once must not cost another
        // product its parameters.
        // Without a GPIO node at all the factory already warned of it: said here only as what follows.
        spdlog::log(factory->hardwareIdNodeAbsent() ? spdlog::level::info : spdlog::level::err,
                    "CDeviceSimulatorHelper: the hardware id could not be read, running as {} and keeping the "
                    "other products' directories",
                    factory->getDeviceName());
        return;
    }
    for (const auto& [hardwareId, product] : factory->getHardwareIdMap()) {
        const std::string directory = saveRoot + "/" + product.second;
        // Comparing whole paths spares the running product even when several hardware ids map to
        // its name. A name that appears twice is harmless too: after the first removal the folder
        // no longer exists and the second entry is skipped.
        if (directory == m_storeDir || !CFileHandler::FolderExist(directory)) {
            continue;
        }
        // A failed removal is only logged and the loop goes on; the next construction tries again,
        // since the folder will still be there.
        if (CFileHandler::RemoveFolder(directory)) {
            spdlog::info("CDeviceSimulatorHelper removed the directory of another product: {}", directory);
        } else {
            spdlog::warn("CDeviceSimulatorHelper cannot remove the directory of another product: {}", directory);
        }
    }
}

// The hub has no parameters of its own to put into JSON; saveParam and loadParam hand the work to
// the parts instead.
bool CDeviceSimulatorHelper::paramToJson(nlohmann::json& /*json*/)
{
    return false;
}

bool CDeviceSimulatorHelper::loadParamFromJson(const nlohmann::json& /*json*/)
{
    return false;
}

bool CDeviceSimulatorHelper::loadParamFromFile(const std::string& /*path*/)
{
    return false;
}

void CDeviceSimulatorHelper::saveWithBackup(IBaseStoreParam* param)
{
    // The null test has to come first, as the path is read through the pointer. A part without a
    // store path is skipped silently.
    if (param == nullptr || param->getStorePath().empty()) {
        return;
    }
    CDualBackupParamStore(param).saveParam();
}

void CDeviceSimulatorHelper::loadWithBackup(IBaseStoreParam* param)
{
    // The same two conditions as in saveWithBackup, so a part that is never written is never
    // looked for either.
    if (param == nullptr || param->getStorePath().empty()) {
        return;
    }
    CDualBackupParamStore(param).loadParam();
}

// Writes every part and then flushes. The mutex is held for the whole walk, so a save and a load
// cannot interleave and leave files from two different states. The text returned is that of the
// base class and says nothing about whether the parts were written.
std::string CDeviceSimulatorHelper::saveParam()
{
    std::lock_guard lock(m_paramMutex);
    m_ogManger->saveParam();
    m_audioManger->saveParam();
    if (m_owner != nullptr) {
        // The list is a copy, so the owner's list lock is not held during the slow file writes,
        // and the pointers stay good because cards are never destroyed while the program runs. The
        // 1 asks for available cards; the others keep the files they have.
        for (CSubBoardSimulator* board : m_owner->getSubBoardSimulators<CSubBoardSimulator*>(1)) {
            // A card that has not loaded its file yet keeps the file it has (its saves are off).
            if (board->isSaveEnabled()) {
                saveWithBackup(board);
            }
        }
    }
    saveWithBackup(m_basicData.get());
    saveWithBackup(m_paramBackUpManger.get());
    saveWithBackup(m_securityData.get());
    saveWithBackup(m_dualMachineHoStandby.get());
    CStoreProfile(this).saveParam();
    // Makes sure the product directory exists; the hub has no file, so this is empty text.
    const std::string saved = IBaseStoreParam::saveParam();
    // Comes after the last write so that the flush covers all of them.
    CParamFile::syncFileSystem(m_storeDir);
    return saved;
}

// Turns an exception from any part into a false result. Nothing is rolled back: parts loaded
// before the failure keep their new values, and those after it are not loaded.
bool CDeviceSimulatorHelper::loadParam()
{
    spdlog::info("CDeviceSimulatorHelper::loadParam()");
    std::lock_guard lock(m_paramMutex);
    try {
        loadParamLocked();
    } catch (const std::exception& e) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", __FILE__, __LINE__);
        spdlog::error("CDeviceSimulatorHelper::loadParam() stopped: {}", e.what());
        CLog::sys_error("CDeviceSimulatorHelper::loadParam() error");
        return false;
    }
    return true;
}

// The caller must hold m_paramMutex. The steps run in a fixed order and the first exception ends
// the walk, so a failure in the output groups also keeps the cards and everything below from
// loading.
void CDeviceSimulatorHelper::loadParamLocked()
{
    m_ogManger->loadParam();
    if (m_owner != nullptr) {
        for (CSubBoardSimulator* board : m_owner->getSubBoardSimulators<CSubBoardSimulator*>(1)) {
            // Unlike saving, loading does not ask isSaveEnabled: a card whose saves are still off
            // gets its file here as well.
            loadWithBackup(board);
        }
    }
    loadWithBackup(m_basicData.get());
    loadWithBackup(m_paramBackUpManger.get());
    // Started only once its own parameters are loaded, so the thread does not begin with the
    // defaults.
    m_paramBackUpManger->startThread(true, ThreadOpt_NoWait);
    loadWithBackup(m_securityData.get());
    loadWithBackup(m_dualMachineHoStandby.get());
    m_audioManger->loadParam();
    CStoreProfile(this).loadParam();
    spdlog::info("CDeviceSimulatorHelper::loadParam() done");
    // The storage quotas as the loaded files fill them.
    m_monitoringData->updateBackgroundStorageSize();
    m_monitoringData->updateManualBackupStorageSize();
    m_monitoringData->updateOsdPicStorageSize();
    // The web application's folder is opened to everybody after every load.
    CFileHandler::ChmodAllRWX(CPlatformPaths::rootPath("/data/local/web"));
}

// Reacts to the end of parameter initialisation only; a null event or one of another type changes
// nothing.
void CDeviceSimulatorHelper::eventDone(const std::shared_ptr<CBaseEvent>& event)
{
    if (!event || event->getType() != EVENT_TYPE_PARAM_INIT) {
        return;
    }
    // Done is set before running is cleared, so there is no step in between at which both flags
    // are false.
    m_bInitThreadDone = true;
    m_bInitThreadRunning = false;
    CLog::sys_info("eventDone EVENT_TYPE_PARAM_INIT");
    CLog::sys_flush();
}

void CDeviceSimulatorHelper::SetDeviceParamReady(int bReady)
{
    spdlog::info("{}::{}, bReady={}", "CDeviceSimulatorHelper", "SetDeviceParamReady", bReady);
    // Any value other than 0 counts as ready, negative ones included.
    m_bDeviceParamReady = bReady != 0;
}

// ---- Device work status.

void CDeviceSimulatorHelper::setDeviceWorkStatus(EDeviceWorkStatus status, int on)
{
    // Exclusive even for a status that already exists, because the index operator below inserts an
    // entry the first time a status is used.
    std::unique_lock lock(m_workStatusMutex);
    m_devicesWorkStatus[status] = on != 0;
}

// A status nobody has set yet reads as off. The lookup uses find, since the index operator would
// insert into the map while only the shared lock is held.
bool CDeviceSimulatorHelper::getDevicesWorkStatus(EDeviceWorkStatus status)
{
    std::shared_lock lock(m_workStatusMutex);
    const auto found = m_devicesWorkStatus.find(status);
    return found != m_devicesWorkStatus.end() && found->second.load();
}

// Claims a status only if neither it nor one of the blockers is on. Test and set happen under one
// exclusive lock, so of two threads claiming the same status just one gets true; calling
// getDevicesWorkStatus and then setDeviceWorkStatus would leave a gap between the two.
bool CDeviceSimulatorHelper::testAndSetDeviceWorkStatus(EDeviceWorkStatus status,
                                                        std::initializer_list<EDeviceWorkStatus> blockers,
                                                        EDeviceWorkStatus* busy)
{
    std::unique_lock lock(m_workStatusMutex);
    // Repeats the lookup of getDevicesWorkStatus without locking: calling that method here would
    // lock the same mutex twice on one thread, which is not allowed.
    const auto isSet = [this](EDeviceWorkStatus which) {
        const auto found = m_devicesWorkStatus.find(which);
        return found != m_devicesWorkStatus.end() && found->second.load();
    };
    std::optional<EDeviceWorkStatus> found;
    if (isSet(status)) {
        found = status;
    }
    // The first hit wins: the status itself, then the blockers in the order given. With the status
    // off and the second and third blockers on, the second is the one reported.
    for (auto blocker = blockers.begin(); !found && blocker != blockers.end(); ++blocker) {
        if (isSet(*blocker)) {
            found = *blocker;
        }
    }
    if (found) {
        // The caller may pass null when the reason does not matter. On success the target is left
        // untouched, so it is meaningful only after a false result.
        if (busy != nullptr) {
            *busy = *found;
        }
        return false;
    }
    m_devicesWorkStatus[status] = true;
    return true;
}

// Packs the statuses that are on into one word, with the status number as the bit position.
// Statuses 1 and 20 on give 0x2 | 0x100000 = 0x100002.
uint32_t CDeviceSimulatorHelper::getDevicesWorkStatusBits()
{
    std::shared_lock lock(m_workStatusMutex);
    uint32_t bits = 0;
    for (const auto& [status, on] : m_devicesWorkStatus) {
        // The range test comes before the shift, so a status number of 32 or more never reaches
        // it.
        if (isReportedStatus(status) && on.load()) {
            bits |= 1U << status;
        }
    }
    return bits;
}

// ---- Card and port queries.

namespace {
// Collects the types of all cards of class T that pass the availability filter. The set folds
// several cards of one type into a single entry; no device gives an empty set.
template <class T>
std::set<ESubBoardID> boardTypesOf(CDeviceSimulator* device)
{
    std::set<ESubBoardID> types;
    if (device != nullptr) {
        for (T board : device->getSubBoardSimulators<T>(1)) {
            types.insert(board->GetBoardType());
        }
    }
    return types;
}
}  // namespace

std::set<ESubBoardID> CDeviceSimulatorHelper::getInputBoardTypes()
{
    return boardTypesOf<CInputBoardSimulator*>(m_owner);
}

std::set<ESubBoardID> CDeviceSimulatorHelper::getOutputBoardTypes()
{
    // Every output card is a net-port-or-fibre card or a video output card.
    std::set<ESubBoardID> types = boardTypesOf<CNetportOrFiberBoardSimulator*>(m_owner);
    // Moves over the types not yet present; a type found by both walks appears once.
    types.merge(boardTypesOf<CVideoOutputBoardSimulator*>(m_owner));
    return types;
}

std::set<ESubBoardID> CDeviceSimulatorHelper::getAudioOutputBoardTypes()
{
    std::set<ESubBoardID> types;
    if (m_owner == nullptr) {
        return types;
    }
    // A generic lambda because the two lists hold pointers to different classes, each of which
    // offers getIsAudioOut.
    const auto addAudioOut = [&types](auto boards) {
        for (auto* board : boards) {
            if (board->getIsAudioOut()) {
                types.insert(board->GetBoardType());
            }
        }
    };
    addAudioOut(m_owner->getSubBoardSimulators<CNetportOrFiberBoardSimulator*>(1));
    addAudioOut(m_owner->getSubBoardSimulators<CVideoOutputBoardSimulator*>(1));
    return types;
}

std::set<ESubBoardID> CDeviceSimulatorHelper::getAudioBoardTypes()
{
    return boardTypesOf<CAudioBoardSimulator*>(m_owner);
}

int CDeviceSimulatorHelper::getFiberPortSimulatorCnt()
{
    // Only the first fibre card found is counted; its figure stands for one card, and
    // countOutputPorts multiplies it by the number of cards.
    CFiberBoardSimulator* board =
        m_owner != nullptr ? m_owner->getFirstSubBoardSimulator<CFiberBoardSimulator*>(1) : nullptr;
    return board != nullptr ? static_cast<int>(board->getPortSimulators<CFiberPortSimulator*>().size()) : 0;
}

int CDeviceSimulatorHelper::getNetportCntOfFiberPort()
{
    CFiberBoardSimulator* board =
        m_owner != nullptr ? m_owner->getFirstSubBoardSimulator<CFiberBoardSimulator*>(1) : nullptr;
    return board != nullptr ? static_cast<int>(board->getPortSimulators<CNetportSimulator*>().size()) : 0;
}

int CDeviceSimulatorHelper::getNetportCntOfNetportBoard()
{
    CNetportBoardSimulator* board =
        m_owner != nullptr ? m_owner->getFirstSubBoardSimulator<CNetportBoardSimulator*>(1) : nullptr;
    return board != nullptr ? static_cast<int>(board->getPortSimulators<CNetportSimulator*>().size()) : 0;
}

CDeviceSimulatorHelper::BoardCntAndSlot CDeviceSimulatorHelper::getBoardCntAndSlot()
{
    CBackBoardSimulator* backBoard =
        m_owner != nullptr ? m_owner->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) : nullptr;
    // With no back board the result is a value-initialised record, not an error, so callers need
    // no separate check.
    return backBoard != nullptr ? backBoard->getBoardCntAndSlot() : BoardCntAndSlot{};
}

// Works out the port totals from per-card figures alone, without touching a card. For 2 cards with
// 16 net ports and no fibre, net ports, the at-least-4 figure and output ports are all 32, and
// fibre ports are 0.
SOutputPortCntInfo CDeviceSimulatorHelper::countOutputPorts(uint16_t boardCnt, uint8_t netportBoardPorts,
                                                            uint16_t fiberPorts, uint8_t fiberNetports,
                                                            uint32_t screenPorts)
{
    // Widened first, so that the products are formed in 32 bits.
    const uint32_t c = boardCnt;
    const uint32_t n = netportBoardPorts;
    const uint32_t f = fiberPorts;
    const uint32_t p = fiberNetports;
    SOutputPortCntInfo info;
    // Fibre figures take precedence here, while the output-port count below looks at the net-port
    // card first. With 1 card, n = 16, f = 4 and p = 8, the net ports come to 32 and the output
    // ports to 16.
    info.netPortCnt = f > 0 ? f * p * c : n * c;
    // Counts at least four ports for each card: 3 cards without net ports give 12 here although
    // netPortCnt is 0.
    info.netPortCntAtLeast4PerBoard = std::max(info.netPortCnt, 4 * c);
    if (n > 0) {
        info.outputPortCnt = n * c;
    } else if (f > 0) {
        info.outputPortCnt = f * p * c;
    } else {
        // Neither kind of network card is present, so the count comes from the current screen's
        // output ports and is not multiplied by the number of cards.
        info.outputPortCnt = screenPorts;
    }
    info.fiberPortCnt = f * c;
    return info;
}

SOutputPortCntInfo CDeviceSimulatorHelper::getOutputPortCntInfo()
{
    const BoardCntAndSlot record = getBoardCntAndSlot();
    // Holding the shared pointer keeps the group alive while its ports are counted, even if
    // another group becomes current meanwhile. No current group counts as 0 ports.
    const std::shared_ptr<COutputGroup> screen = m_ogManger->getCurrentOutputGroup();
    const uint32_t screenPorts = screen ? screen->getOutputPort()->getOutputPortCnt() : 0;
    // Element 1 of the back board's record serves as the card count. The net-port figures are
    // narrowed to 8 bits, so one card may have at most 255 of them.
    return countOutputPorts(record[1], static_cast<uint8_t>(getNetportCntOfNetportBoard()),
                            static_cast<uint16_t>(getFiberPortSimulatorCnt()),
                            static_cast<uint8_t>(getNetportCntOfFiberPort()), screenPorts);
}

// ---- Main-board queries.

uint8_t CDeviceSimulatorHelper::GetOutputType()
{
    CMainBoardSimulator* mainBoard =
        m_owner != nullptr ? m_owner->getFirstSubBoardSimulator<CMainBoardSimulator*>(1) : nullptr;
    // Only the low byte is passed on; 0 also stands for no main board.
    return mainBoard != nullptr ? static_cast<uint8_t>(mainBoard->GetOutputType() & 0xFF) : 0;
}

uint8_t CDeviceSimulatorHelper::getMaxLayerCnt()
{
    CMainBoardSimulator* mainBoard =
        m_owner != nullptr ? m_owner->getFirstSubBoardSimulator<CMainBoardSimulator*>(1) : nullptr;
    return mainBoard != nullptr ? mainBoard->getMaxLayerCnt() : 0;
}

uint16_t CDeviceSimulatorHelper::getRkChipTemperature()
{
    CMainBoardSimulator* mainBoard =
        m_owner != nullptr ? m_owner->getFirstSubBoardSimulator<CMainBoardSimulator*>(1) : nullptr;
    // The temperature comes from a static method and not from the card found; the lookup merely
    // decides whether there is a main board to report for.
    return mainBoard != nullptr ? CMainBoardSimulator::GetRkChipTemperature() : 0;
}

// ---- Slot configuration.

std::list<tagSEachBoardTypeAndIdx> CDeviceSimulatorHelper::GetBoardsIncludeInValid()
{
    CDeviceSlotConfig* config = m_owner != nullptr ? m_owner->getSlotConfig() : nullptr;
    // No owner or no slot configuration gives an empty list; the slot queries below follow the
    // same rule, with 0 for the count.
    return config != nullptr ? config->GetBoardsIncludeInValid() : std::list<tagSEachBoardTypeAndIdx>{};
}

std::list<uint16_t> CDeviceSimulatorHelper::GetInputSlots()
{
    CDeviceSlotConfig* config = m_owner != nullptr ? m_owner->getSlotConfig() : nullptr;
    return config != nullptr ? config->GetInputSlots() : std::list<uint16_t>{};
}

std::list<uint16_t> CDeviceSimulatorHelper::GetOutputSlots()
{
    CDeviceSlotConfig* config = m_owner != nullptr ? m_owner->getSlotConfig() : nullptr;
    return config != nullptr ? config->GetOutputSlots() : std::list<uint16_t>{};
}

int CDeviceSimulatorHelper::GetInputSlotCnt()
{
    CDeviceSlotConfig* config = m_owner != nullptr ? m_owner->getSlotConfig() : nullptr;
    return config != nullptr ? config->GetInputSlotCnt() : 0;
}

bool CDeviceSimulatorHelper::isSupportDevice(const EDeviceID& id)
{
    const std::vector<EDeviceID> supported = CDifferenceTypeFactory::getInstance()->getSupportDevices();
    return std::find(supported.begin(), supported.end(), id) != supported.end();
}

// Finds the card in two steps, first by slot and type, then by checking that it carries the chip,
// and logs which step failed. It returns the card and not the chip. The lookup's wildcards (slot
// 0xFFFF, type 0xFF) pass through, but only the first matching card is searched: a chip on a later
// card is not found.
CSubBoardSimulator* CDeviceSimulatorHelper::findBoardWithChip(uint16_t slot, ESubBoardID boardType,
                                                              EBoardChipType chipType, SSameTypeChipIdx chipIdx)
{
    CSubBoardSimulator* board =
        m_owner != nullptr ? m_owner->getSubBoardSimulator<CSubBoardSimulator*>(slot, boardType, 1) : nullptr;
    if (board == nullptr) {
        spdlog::warn("Can't find subboard slot: 0x{:02x} type: 0x{:02x}", slot, static_cast<int>(boardType));
        return nullptr;
    }
    for (const auto& [key, chip] : board->getChipSimluators()) {
        if (key.chipType == chipType && key.sameTypeChipIdx == chipIdx) {
            return board;
        }
    }
    spdlog::warn("Can't find chip index: 0x{:02x} type: 0x{:02x}", chipIdx.value, static_cast<int>(chipType));
    return nullptr;
}

// False has several meanings: no such card, no such chip, no status recorded, or the bit asked for
// is clear. A caller that waits for true therefore needs a limit of its own.
bool CDeviceSimulatorHelper::GetUpgradeStatus(uint16_t slot, ESubBoardID boardType, EBoardChipType chipType,
                                              SSameTypeChipIdx chipIdx, ECheckUpgradeState state)
{
    CSubBoardSimulator* board = findBoardWithChip(slot, boardType, chipType, chipIdx);
    if (board == nullptr) {
        return false;
    }
    // Asked from the upgrade and import threads while the frame thread updates the record.
    const std::optional<uint8_t> status = board->GetChipUpgradeStatus(chipType, chipIdx);
    if (!status) {
        return false;
    }
    // Each state has its own bit, and the bits do not follow the order of the steps. A status of
    // 0x0D has 0x08, 0x04 and 0x01 set: erase done, check done and check successful are true,
    // solid done is false.
    switch (state) {
        case CheckUpgradeState_EraseDone: return (*status & 0x08) != 0;
        case CheckUpgradeState_CheckDone: return (*status & 0x04) != 0;
        case CheckUpgradeState_CheckSuccess: return (*status & 0x01) != 0;
        case CheckUpgradeState_SolidDone: return (*status & 0x02) != 0;
    }
    // Reached only for a state value outside the four cases.
    return false;
}

void CDeviceSimulatorHelper::ClearUpgradeFlag(uint16_t slot, ESubBoardID boardType, EBoardChipType chipType,
                                              SSameTypeChipIdx chipIdx)
{
    // A missing card or chip leaves nothing to clear; findBoardWithChip has already logged it.
    if (CSubBoardSimulator* board = findBoardWithChip(slot, boardType, chipType, chipIdx)) {
        board->ClearChipUpgradeFlag(chipType, chipIdx);
    }
}

bool CDeviceSimulatorHelper::getInputSignalInfo(uint16_t /*slot*/, uint8_t /*boardType*/, uint8_t /*port*/,
                                                SignalInfo& /*info*/)
{
    // No signal information is provided here: the answer is false for every port, and info is left
    // as the caller passed it.
    return false;
}

// ---- FPGA answer handlers.

void CDeviceSimulatorHelper::setRcvTransparentAddress(EFrameChannelType channel, const tagSInterface& from)
{
    // Channel and interface change under one lock, so getRcvTransparentAddress cannot return the
    // channel of one call with the interface of another.
    std::lock_guard<std::mutex> lock(m_rcvTransparentMutex);
    m_rcvTransparentChannel = channel;
    m_rcvTransparentInterface = from;
}

// Hands out copies of both values: the interface through the parameter, which is overwritten in
// any case, and the channel as the result.
EFrameChannelType CDeviceSimulatorHelper::getRcvTransparentAddress(tagSInterface& from) const
{
    std::lock_guard<std::mutex> lock(m_rcvTransparentMutex);
    from = m_rcvTransparentInterface;
    return m_rcvTransparentChannel;
}

void CDeviceSimulatorHelper::dealIpcStatusChange(int step)
{
    m_subBoardInfoChange.dealIpcStatusChange(step != 0);
}

void CDeviceSimulatorHelper::pushFlashInterval(uint16_t ms)
{
    std::lock_guard<std::mutex> lock(m_flashIntervalMutex);
    // The queue is bounded. When it is full the new interval is dropped, not the oldest, so those
    // already pending keep their place and order.
    if (m_flashIntervals.size() >= kMaxFlashIntervals) {
        spdlog::warn("CDeviceSimulatorHelper flash interval {} ms dropped: {} already pending", ms,
                     m_flashIntervals.size());
        return;
    }
    m_flashIntervals.push_back(ms);
}

// Takes the oldest pending interval, first in, first out, and returns at once when there is none.
// After pushes of 100 and 200, three calls give 100, 200 and 0. Because 0 means empty, a pushed
// interval of 0 cannot be told from an empty queue.
uint16_t CDeviceSimulatorHelper::takeFlashInterval()
{
    std::lock_guard<std::mutex> lock(m_flashIntervalMutex);
    if (m_flashIntervals.empty()) {
        return 0;
    }
    const uint16_t ms = m_flashIntervals.front();
    m_flashIntervals.pop_front();
    return ms;
}
