/*
 * Keeps the hot-standby settings, stores them as JSON and applies them to the FPGA and to the
 * backup flags of the net ports. The settings are guarded by m_mutex, and the setters do no more
 * than store, so callers follow them with the sending and saving. Two message subscriptions drive
 * the rest: a change of the screens can refresh the screen list and start a delayed re-send on its
 * own thread, and a board that has finished starting gets its port flags. The re-send threads are
 * counted under m_resendMutex, and the destructor waits for that count to reach zero.
 */
#include "module/dualMachine/CDualMachineHoStandby.h"

#include "core/interface/SBoardHotPlug.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/dualMachine/CDetect01b2.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/SOgSizeChangeInfo.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

namespace DMHS = DOdeV::DMHS;

namespace {
// The constructor subscribes and shutdown unsubscribes with these same two strings; a topic that
// differed between them would leave a callback behind that still holds this object.
const std::string kStandbySizeChangeTopic = "MSG_OgSizeChange";
const std::string kStandbyHotPlugTopic = "board_hot_plug";
constexpr SMsgObjPriority kStandbyPriority{2, 2};

// A JSON number as one byte; anything else is refused.
bool standbyJsonByte(const nlohmann::json& value, uint8_t& byte)
{
    // Booleans are taken too, true as 1 and false as 0, before the rest goes to jsonToByte.
    if (value.is_boolean()) {
        byte = value.get<bool>() ? 1 : 0;
        return true;
    }
    return IBaseStoreParam::jsonToByte(value, byte);
}

CDeviceSimulator* standbyDeviceOf(CDeviceSimulatorHelper* hub)
{
    return hub != nullptr ? hub->getDeviceSimulator() : nullptr;
}

std::vector<CNetportSimulator*> standbyNetportsOf(CNetportOrFiberBoardSimulator* card)
{
    return card->getPortSimulators<CNetportSimulator*>();
}

// Sets every net port of `card` to `value`; true when any of them changed.
bool standbySetCardBackup(CNetportOrFiberBoardSimulator* card, uint8_t value)
{
    bool changed = false;
    for (CNetportSimulator* port : standbyNetportsOf(card)) {
        // The loop does not stop at the first change, since every port of the card has to receive
        // the value. Null entries are skipped.
        if (port != nullptr && port->SetOutputPortBackup(tagSSFobOrNobOutputPortBackup{value})) {
            changed = true;
        }
    }
    return changed;
}

// Slot and board type together name a card for the frame builder and for the 0x00A1 answer.
SBoard standbyCardKey(CSubBoardSimulator* card)
{
    return SBoard{card->GetSlot(), card->GetBoardType()};
}

// The answer is limited to the one card given, so a change on one card does not report the others.
std::shared_ptr<CUpload00a1> standbyUpload00a1(const SBoard& key)
{
    auto answer = std::make_shared<CUpload00a1>();
    answer->setSubBoards({key});
    return answer;
}
}  // namespace

// A null hub is allowed: the store directory and path are then not set here, and the methods that
// need the hub check it again before use.
CDualMachineHoStandby::CDualMachineHoStandby(CDeviceSimulatorHelper* hub)
    : IDataToHost("CDualMachineHoStandby"), m_hub(hub), m_pushAnswer(std::make_shared<CDetect01b2>("CDetect01b2"))
{
    if (hub != nullptr) {
        m_storeDir = hub->getStoreDir();
        m_storePath = m_storeDir + "/dualMachineHoStandby.json";
    }
    // Only a raw pointer is handed over; m_pushAnswer keeps the answer alive.
    addPushObj(m_pushAnswer.get());

    spdlog::info("CDualMachineHoStandby subcribeObj<SOgSizeChange> {}", kStandbySizeChangeTopic);
    SMsgObj<Msg::OG::SizeChange::SChangeInfo> sizeChange;
    sizeChange.priority = kStandbyPriority;
    // The owner is what shutdown names to take this subscription back, so it has to be the same
    // pointer there.
    sizeChange.owner = this;
    sizeChange.callback = [this](Msg::OG::SizeChange::SChangeInfo& info) { watchOgSizeChange(info); };
    SelfMessager::subcribeObj<Msg::OG::SizeChange::SChangeInfo>(kStandbySizeChangeTopic, std::move(sizeChange));

    spdlog::info("CDualMachineHoStandby subcribeObj<SBoardHotPlug> {}", kStandbyHotPlugTopic);
    SMsgObj<Message::tagSBoardHotPlug> hotPlug;
    hotPlug.priority = kStandbyPriority;
    hotPlug.owner = this;
    hotPlug.callback = [this](Message::tagSBoardHotPlug& message) { watchBoardHotPlug(message); };
    SelfMessager::subcribeObj<Message::tagSBoardHotPlug>(kStandbyHotPlugTopic, std::move(hotPlug));
}

// Runs from the destructor. With the subscriptions gone no message starts another re-send,
// m_stopping turns away a late startResend, and the wait ends when the last counted thread has
// signed off. It can block for as long as a pass already under way needs to send.
void CDualMachineHoStandby::shutdown()
{
    // No delivery thread may reach the object once it goes: the subscriptions first.
    SMsgObj<Msg::OG::SizeChange::SChangeInfo> sizeChange;
    sizeChange.owner = this;
    SelfMessager::unSubscribe<Msg::OG::SizeChange::SChangeInfo>(kStandbySizeChangeTopic, sizeChange);
    SMsgObj<Message::tagSBoardHotPlug> hotPlug;
    hotPlug.owner = this;
    SelfMessager::unSubscribe<Message::tagSBoardHotPlug>(kStandbyHotPlugTopic, hotPlug);

    // A delayed re-send still sleeping gives up; one already sending is waited for.
    std::unique_lock lock(m_resendMutex);
    // Set under the mutex the sleepers wait with, so a thread about to sleep cannot miss it.
    m_stopping = true;
    m_resendCv.notify_all();
    m_resendCv.wait(lock, [this] { return m_resendsInFlight == 0; });
}

// ---- Settings

DMHS::EWorkMode CDualMachineHoStandby::getWorkMode() const
{
    std::shared_lock lock(m_mutex);
    return m_workMode;
}

DMHS::EBackEnable CDualMachineHoStandby::getFuncEnable() const
{
    std::shared_lock lock(m_mutex);
    return m_funcEnable;
}

DMHS::EBackuplevel CDualMachineHoStandby::getBackupLevel() const
{
    std::shared_lock lock(m_mutex);
    return m_backupLevel;
}

DMHS::EBackupSwitchTrigger CDualMachineHoStandby::getBackupSwitchTrigger() const
{
    std::shared_lock lock(m_mutex);
    return m_backupSwitchTrigger;
}

uint8_t CDualMachineHoStandby::getIsAllOutputGroup() const
{
    std::shared_lock lock(m_mutex);
    return m_isAllOutputGroup;
}

std::vector<SScreenGroupId> CDualMachineHoStandby::getScreenGroupIds() const
{
    std::shared_lock lock(m_mutex);
    return m_screenGroupIds;
}

// Copies all six fields under one shared lock. A setter needs the lock exclusively and so cannot
// fall between two of them.
SDualMachineHoStandbyData CDualMachineHoStandby::getSDualMachineHoStandbyData() const
{
    std::shared_lock lock(m_mutex);
    return SDualMachineHoStandbyData{m_workMode,   m_backupLevel,    m_backupSwitchTrigger,
                                     m_funcEnable, m_screenGroupIds, m_isAllOutputGroup};
}

// An equal value returns early and leaves no log line; CHostToArmFrame002101 uses the result to
// skip saving and sending.
bool CDualMachineHoStandby::setWorkMode(DMHS::EWorkMode mode)
{
    std::unique_lock lock(m_mutex);
    if (m_workMode == mode) {
        return false;
    }
    m_workMode = mode;
    spdlog::info("CDualMachineHoStandby::setWorkMode workMode{}", static_cast<int>(mode));
    return true;
}

bool CDualMachineHoStandby::setFuncEnable(DMHS::EBackEnable enable)
{
    std::unique_lock lock(m_mutex);
    if (m_funcEnable == enable) {
        return false;
    }
    m_funcEnable = enable;
    spdlog::info("CDualMachineHoStandby::setFuncEnable backEnable{}", static_cast<int>(enable));
    return true;
}

bool CDualMachineHoStandby::setBackupLevel(DMHS::EBackuplevel level)
{
    std::unique_lock lock(m_mutex);
    const bool changed = m_backupLevel != level;
    m_backupLevel = level;
    return changed;
}

bool CDualMachineHoStandby::setBackupSwitchTrigger(DMHS::EBackupSwitchTrigger trigger)
{
    std::unique_lock lock(m_mutex);
    const bool changed = m_backupSwitchTrigger != trigger;
    m_backupSwitchTrigger = trigger;
    return changed;
}

bool CDualMachineHoStandby::setScreenGroupIds(const std::vector<SScreenGroupId>& ids)
{
    std::unique_lock lock(m_mutex);
    // The old list is copied before the clear, as the result compares whole lists, order included.
    const std::vector<SScreenGroupId> old = m_screenGroupIds;
    m_screenGroupIds.clear();
    // Keeps the order of arrival and drops repeats: 3, 1, 3 is stored as 3, 1. Storing 1, 3 after
    // that reports a change.
    for (const SScreenGroupId& id : ids) {
        if (std::find(m_screenGroupIds.begin(), m_screenGroupIds.end(), id) == m_screenGroupIds.end()) {
            m_screenGroupIds.push_back(id);
        }
    }
    return m_screenGroupIds != old;
}

bool CDualMachineHoStandby::setIsAllOutputGroup(uint8_t all)
{
    std::unique_lock lock(m_mutex);
    const bool changed = m_isAllOutputGroup != all;
    m_isAllOutputGroup = all;
    return changed;
}

// Puts back the same values as the member initialisers in the class, so the two places must be
// kept in step. It neither saves nor sends.
void CDualMachineHoStandby::init()
{
    std::unique_lock lock(m_mutex);
    m_workMode = DMHS::primary;
    m_backupLevel = DMHS::screenLevel;
    m_backupSwitchTrigger = 1;
    m_funcEnable = DMHS::close;
    m_isAllOutputGroup = 1;
    m_screenGroupIds.clear();
}

// ---- File

bool CDualMachineHoStandby::paramToJson(nlohmann::json& json)
{
    // The values come through the getters, each of which takes m_mutex itself. The mutex is not
    // recursive, so it must not be held around this method.
    nlohmann::json settings = nlohmann::json::object();
    settings["funcEnable"] = static_cast<int>(getFuncEnable());
    settings["workMode"] = static_cast<int>(getWorkMode());
    settings["backupLevel"] = static_cast<int>(getBackupLevel());
    settings["backupSwitchTrigger"] = static_cast<int>(getBackupSwitchTrigger());
    nlohmann::json ids = nlohmann::json::array();
    for (const SScreenGroupId& id : getScreenGroupIds()) {
        ids.push_back(static_cast<unsigned>(id.getValue()));
    }
    settings["screenGroupIds"] = std::move(ids);
    // The key has to stay letter for letter what loadParamFromJson looks for, or the flag would be
    // lost on the next load.
    settings["allOutpurGroup"] = static_cast<unsigned>(getIsAllOutputGroup());
    json["dualMachineHoStandby"] = std::move(settings);
    json["version"] = 1;
    return true;
}

// Applies what the file holds through the setters and returns true on every path, also when the
// section is missing or malformed; settings that were not read keep their values.
bool CDualMachineHoStandby::loadParamFromJson(const nlohmann::json& json)
{
    if (!json.is_object() || !json.contains("dualMachineHoStandby")) {
        return true;
    }
    const nlohmann::json& settings = json["dualMachineHoStandby"];
    if (!settings.is_object()) {
        return true;
    }
    // The byte keys in file order; a value that is no number ends the reading there, so that key
    // and the ones after it keep what they had.
    const std::pair<const char*, void (*)(CDualMachineHoStandby&, uint8_t)> byteKeys[] = {
        {"funcEnable", [](CDualMachineHoStandby& s, uint8_t v) { s.setFuncEnable(static_cast<DMHS::EBackEnable>(v)); }},
        {"workMode", [](CDualMachineHoStandby& s, uint8_t v) { s.setWorkMode(static_cast<DMHS::EWorkMode>(v)); }},
        {"backupLevel",
         [](CDualMachineHoStandby& s, uint8_t v) { s.setBackupLevel(static_cast<DMHS::EBackuplevel>(v)); }},
        {"backupSwitchTrigger", [](CDualMachineHoStandby& s, uint8_t v) { s.setBackupSwitchTrigger(v); }},
    };
    // A missing key is passed over, but a bad one ends the whole load. With funcEnable 0, a text
    // as workMode and backupLevel 2, only funcEnable is applied.
    for (const auto& [key, apply] : byteKeys) {
        if (!settings.contains(key)) {
            continue;
        }
        uint8_t value = 0;
        if (!standbyJsonByte(settings[key], value)) {
            spdlog::error(
                "CDualMachineHoStandby::loadParamFromJson \"{}\" is no number, the rest of the file is "
                "taken as missing",
                key);
            return true;
        }
        apply(*this, value);
    }
    if (settings.contains("screenGroupIds") && settings["screenGroupIds"].is_array()) {
        // The ids are gathered in a local list first, so one bad element leaves the stored list as
        // it was instead of half replaced. An empty array does clear it.
        std::vector<SScreenGroupId> ids;
        for (const nlohmann::json& element : settings["screenGroupIds"]) {
            uint8_t id = 0;
            if (!standbyJsonByte(element, id)) {
                spdlog::error(
                    "CDualMachineHoStandby::loadParamFromJson a screen id is no number, the rest of the "
                    "file is taken as missing");
                return true;
            }
            ids.emplace_back(id);
        }
        setScreenGroupIds(ids);
    }
    // A boolean does not count as a number in this check, so here, unlike for the byte keys above,
    // true is ignored.
    if (settings.contains("allOutpurGroup") && settings["allOutpurGroup"].is_number()) {
        uint8_t all = 0;
        if (IBaseStoreParam::jsonToByte(settings["allOutpurGroup"], all)) {
            setIsAllOutputGroup(all);
        }
    }
    return true;
}

// ---- Enforcement

void CDualMachineHoStandby::sendDataToFpga()
{
    CArmToFpgaFrame* engine = m_hub != nullptr ? m_hub->getArmToFpgaFrame() : nullptr;
    COutputGroupManger* screens = m_hub != nullptr ? m_hub->getOgManager() : nullptr;
    // Without the engine nothing goes out, the net-port frames included. A missing screen manager
    // or an empty list drops only the screen records.
    if (engine == nullptr) {
        return;
    }
    std::set<EFpgaParam> params{hotStandby};
    std::vector<std::shared_ptr<COutputGroup>> listed;
    if (screens != nullptr) {
        listed = screens->getVectorOutputGroup(getScreenGroupIds());
    }
    if (!listed.empty()) {
        engine->SetParamToFpga(params, listed, false);
    }
    CArmToFpgaFrame::setNetportBackup();
}

// Acts only while the switch is 0 (open). First all cards get their flags, then each changed card
// is sent, and at the end one push and one save cover them together. With the switch closed the
// flags stay as they are.
void CDualMachineHoStandby::updateOutputBoardNetBackUpFlag()
{
    uint8_t funcEnable = 0;
    uint8_t workMode = 0;
    {
        // The lock covers just the two reads and is released before the walk over the cards and
        // the sending, so setters and getters are not held up by it.
        std::unique_lock lock(m_mutex);
        funcEnable = m_funcEnable;
        if (funcEnable == 0) {
            workMode = m_workMode;
        }
    }
    if (funcEnable != 0) {
        return;
    }
    CDeviceSimulator* device = standbyDeviceOf(m_hub);
    if (device == nullptr) {
        return;
    }
    // The lowest bit of the mode is the flag: primary (0) gives 0 and backup (1) gives 1, while an
    // unnamed value such as 2 gives 0.
    const uint8_t flag = workMode & 0x01;
    std::vector<CNetportOrFiberBoardSimulator*> changed;
    for (CNetportOrFiberBoardSimulator* card : device->getSubBoardSimulators<CNetportOrFiberBoardSimulator*>(1)) {
        // Cards whose ports already had the flag are left out, so a repeated call with the same
        // role sends and saves nothing.
        if (standbySetCardBackup(card, flag)) {
            changed.push_back(card);
        }
    }
    IDataToHost::PushList answers;
    std::set<IBaseStoreParam*> toSave;
    for (CNetportOrFiberBoardSimulator* card : changed) {
        const SBoard key = standbyCardKey(card);
        answers.push_back(standbyUpload00a1(key));
        toSave.insert(card);
        CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::setNetportBackup_ex({key}));
    }
    if (changed.empty()) {
        return;
    }
    IDataToHost::pushSharedPtrToHost(answers, UploadMethod_Active);
    SStoreParamItem(toSave, {}, false).activeSaveThread();
}

// With the function closed the settings are sent at once. With it open the list follows the
// existing screens if all of them take part, and a re-send starts only when the list really
// changed. If the all-screens flag is 0, the list stays and nothing is sent.
void CDualMachineHoStandby::watchOgSizeChange(const Msg::OG::SizeChange::SChangeInfo& /*info*/)
{
    try {
        SDualMachineHoStandbyData before = getSDualMachineHoStandbyData();
        spdlog::info("CDualMachineHoStandby::watchOgSizeChange backEnable{} {} all{}",
                     static_cast<int>(before.funcEnable), before.screenGroupIds.size(),
                     static_cast<int>(before.isAllOutputGroup));
        if (before.funcEnable != 0) {
            sendDataToFpga();
            return;
        }
        if (before.isAllOutputGroup != 0) {
            COutputGroupManger* screens = m_hub != nullptr ? m_hub->getOgManager() : nullptr;
            // The screens are read before the lock: their id getter takes no lock of this object,
            // and a screen made or deleted meanwhile sends its own message.
            std::vector<SScreenGroupId> live;
            if (screens != nullptr) {
                for (const auto& screen : screens->getVectorOutputGroup()) {
                    live.push_back(screen->getOutputGroupIdx());
                }
            }
            // This lock must end with the block: the snapshot below takes the same mutex again and
            // would otherwise wait for its own thread.
            std::unique_lock lock(m_mutex);
            m_screenGroupIds = std::move(live);
        }
        const SDualMachineHoStandbyData after = getSDualMachineHoStandbyData();
        // The comparison includes the order, so the same screens in another order also lead to a
        // re-send.
        if (after.screenGroupIds == before.screenGroupIds) {
            return;
        }
        spdlog::info("CDualMachineHoStandby::watchOgSizeChange oldSize{} newSize{}", before.screenGroupIds.size(),
                     after.screenGroupIds.size());
        startResend();
    } catch (const std::exception& e) {
        spdlog::error("CDualMachineHoStandby::watchOgSizeChange stopped: {}", e.what());
    }
}

// Moves the delay to a thread of its own, so the message callback returns without sleeping. Calls
// are not merged: two changes within the delay give two passes.
void CDualMachineHoStandby::startResend()
{
    {
        std::lock_guard lock(m_resendMutex);
        if (m_stopping) {
            return;
        }
        // Counted before the thread exists and under the same lock as the check of m_stopping. If
        // the thread counted itself, shutdown could see zero and let the object go before the
        // thread had begun.
        ++m_resendsInFlight;
    }
    try {
        std::thread([this] { resendAfterDelay(); }).detach();
    } catch (const std::exception& e) {
        spdlog::error("CDualMachineHoStandby: no re-send thread: {}", e.what());
        // Thread creation can throw. The count is then taken back and the waiter woken, or
        // shutdown would wait for a thread that never ran.
        std::lock_guard lock(m_resendMutex);
        --m_resendsInFlight;
        m_resendCv.notify_all();
    }
}

void CDualMachineHoStandby::resendAfterDelay()
{
    bool stopping = false;
    {
        std::unique_lock lock(m_resendMutex);
        // Returns the value of the predicate: false after the full 300 ms, true as soon as
        // shutdown sets m_stopping. A spurious wake-up goes back to sleep.
        stopping = m_resendCv.wait_for(lock, std::chrono::milliseconds(kResendDelayMs), [this] { return m_stopping; });
    }
    // The resend mutex is already released here, so a long send does not keep other passes or
    // shutdown from taking it.
    if (!stopping) {
        try {
            // The settings are read now, not when the change was noticed, so a later change within
            // the delay is included. Sending comes first, then the push to the host and the save.
            sendDataToFpga();
            IDataToHost::pushSharedPtrToHost({std::make_shared<CDetect01b2>("CDetect01b2")}, UploadMethod_Active);
            notifySaveThread();
            spdlog::info("CDualMachineHoStandby::watchOgSizeChange done");
        } catch (const std::exception& e) {
            spdlog::error("CDualMachineHoStandby re-send stopped: {}", e.what());
        }
    }
    // Reached after a cut sleep, a finished pass and a caught exception alike, so the count always
    // comes down. The notify happens with the mutex held: once it is released with a count of
    // zero, the destructor may go on, and this thread must not touch a member again.
    std::lock_guard lock(m_resendMutex);
    --m_resendsInFlight;
    m_resendCv.notify_all();
}

int CDualMachineHoStandby::resendsInFlightForTesting() const
{
    std::lock_guard lock(m_resendMutex);
    return m_resendsInFlight;
}

// Gives a newly started net-port card the flag of the current role, provided the function is not
// closed and a listed screen uses the card. The settings are copied once at the start, so all
// boards of one message are handled with the same role and list.
void CDualMachineHoStandby::watchBoardHotPlug(const Message::tagSBoardHotPlug& message)
{
    try {
        const SDualMachineHoStandbyData data = getSDualMachineHoStandbyData();
        if (data.funcEnable == DMHS::close) {
            return;
        }
        CDeviceSimulator* device = standbyDeviceOf(m_hub);
        COutputGroupManger* screens = m_hub != nullptr ? m_hub->getOgManager() : nullptr;
        if (device == nullptr || screens == nullptr) {
            return;
        }
        const uint8_t flag = data.workMode & 0x01;
        for (const auto& [board, change] : message) {
            // Other changes of a board are passed over; the flags are set only once its start is
            // done.
            if (!change.flags.contains(SubBoardChange_StartDone)) {
                continue;
            }
            auto* card = device->getSubBoardSimulator<CNetportOrFiberBoardSimulator*>(board.slot, board.type, 1);
            // No matching net-port or fiber card at that slot and type means there are no ports to
            // flag.
            if (card == nullptr) {
                continue;
            }
            bool changed = false;
            for (const auto& screen : screens->getVectorOutputGroup(data.screenGroupIds)) {
                COutputGroupOutPort* outPort = screen->getOutputPort();
                // A screen without an output port, or one that does not use this card, has no say
                // in its flag.
                if (outPort == nullptr || !outPort->getOutputBoards().contains(card)) {
                    continue;
                }
                // The call stands before the || so that it runs for each screen using the card.
                // When two screens share it, the second call finds the ports already set and
                // returns false, and the earlier true is kept.
                changed = standbySetCardBackup(card, flag) || changed;
            }
            // If the ports already carried the flag, the card gets no frames and the host no push.
            if (!changed) {
                continue;
            }
            const SBoard key = standbyCardKey(card);
            CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::setNetportBackup_ex({key}));
            IDataToHost::pushSharedPtrToHost({standbyUpload00a1(key)}, UploadMethod_Active);
        }
    } catch (const std::exception& e) {
        spdlog::error("CDualMachineHoStandby::watchBoardHotPlug stopped: {}", e.what());
    }
}
