/*
 * Holds what output ports have in common: brightness, the disable value, the area, the global
 * number and the screen the port serves, all guarded by m_portLock. The port remembers its screen
 * by id with a flag saying whether it serves it, and the group object is looked up anew on each
 * request. Audio name and volume live in a separate source object and reach JSON only when the
 * card has audio output. init() restores the defaults but keeps the screen id, so the last screen
 * can still be found.
 */
#include "module/subBoard/IO/output/port/COutputPortSimulator.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <mutex>

using json = nlohmann::json;

namespace {
std::shared_ptr<COutputGroup> screenById(SScreenGroupId id)
{
    // Each link of the chain may be null, for instance while there is no device, and the result is
    // then null; callers have to test it.
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
    return manager != nullptr ? manager->getOutputGroup(id) : nullptr;
}
}  // namespace

COutputPortSimulator::COutputPortSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                                           CSubBoardSimulator* card)
    : CAbstractPortSimulator(portType, chipIdx, chipPort, card), m_audioSource(std::make_unique<CAudioSource>(portType))
{
}

COutputPortSimulator::COutputPortSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                                           SGlobalPort globalPort, uint8_t portIdxToBoard, CSubBoardSimulator* card)
    : COutputPortSimulator(portType, chipIdx, chipPort, card)
{
    m_globalPort = globalPort;
    setPortIdxToBoard(portIdxToBoard);
}

COutputPortSimulator::COutputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort,
                                           uint8_t portIdxToBoard)
    : COutputPortSimulator(kNetPortType, chipIdx, chipPort, globalPort, portIdxToBoard)
{
}

// Defined here, where CAudioSource is a complete type, as std::unique_ptr needs to delete it.
COutputPortSimulator::~COutputPortSimulator() = default;

bool COutputPortSimulator::cardHasAudioOut() const
{
    const CSubBoardSimulator* card = getBoard();
    return card != nullptr && card->getIsAudioOut();
}

// A port without a card reports slot 0, so a 0 in a log line may mean that there is no card.
uint16_t COutputPortSimulator::cardSlot() const
{
    const CSubBoardSimulator* card = getBoard();
    return card != nullptr ? card->GetSlot() : 0;
}

int COutputPortSimulator::cardType() const
{
    const CSubBoardSimulator* card = getBoard();
    return card != nullptr ? static_cast<int>(card->GetBoardType()) : 0;
}

bool COutputPortSimulator::paramToJson(json& j)
{
    // Without audio output the JSON value is left exactly as it was passed in.
    if (!cardHasAudioOut()) {
        return false;
    }
    const tagSAudioName name = m_audioSource->getAudioName();
    const tagSAudioValumeParam volume = m_audioSource->getAudioInterfaceVolume();
    j["audioInterfaceParamInfo"] = {{"interfaceName", name.name},
                                    {"interfaceVolumeEnable", volume.enable != 0},
                                    {"interfaceVolume", volume.volume}};
    // Type and index are what loadParamFromJson matches an element by, so both sides have to keep
    // the same keys.
    j["audioType"] = GetPortType();
    j["audioIdx"] = GetPortIdxToBoard();
    return true;
}

bool COutputPortSimulator::loadParamFromJson(const json& j)
{
    if (!cardHasAudioOut()) {
        return false;
    }
    spdlog::info("qmd_audio ::{} {}", "loadParamFromJson", __LINE__);
    if (!j.is_array()) {
        return false;
    }
    // All elements are visited, even after a match, so if two fit this port the later one wins.
    for (const json& element : j) {
        if (!element.is_object()) {
            continue;
        }
        const auto idx = element.find("audioIdx");
        // An element without a usable index counts as index 0 and so can only fit port 0.
        const int64_t index = idx != element.end() && idx->is_number_integer() ? idx->get<int64_t>() : 0;
        // A missing type fits any port type; a type that is present must be an integer equal to
        // this port's.
        if (const auto type = element.find("audioType");
            type != element.end() && (!type->is_number_integer() || type->get<int64_t>() != GetPortType())) {
            continue;
        }
        bool ours = false;
        {
            // The lock covers only the index comparison and is released before the audio source is
            // changed.
            std::shared_lock lock(m_portLock);
            ours = index == GetPortIdxToBoard();
        }
        const auto info = element.find("audioInterfaceParamInfo");
        if (!ours || info == element.end() || !info->is_object()) {
            continue;
        }
        if (const auto name = info->find("interfaceName"); name != info->end() && name->is_string()) {
            m_audioSource->setAudioName(tagSAudioName{name->get<std::string>()});
        }
        const auto enable = info->find("interfaceVolumeEnable");
        const auto volume = info->find("interfaceVolume");
        // Enable and volume are applied as a pair or not at all, while the name above is applied
        // on its own. True with 40 gives enable 1 and volume 40.
        if (enable != info->end() && enable->is_boolean() && volume != info->end() && volume->is_number_integer()) {
            m_audioSource->setAudioInterfaceVolume(tagSAudioValumeParam{
                static_cast<uint8_t>(enable->get<bool>() ? 1 : 0), static_cast<uint8_t>(volume->get<int64_t>())});
        }
    }
    return true;
}

void COutputPortSimulator::init()
{
    std::unique_lock lock(m_portLock);
    m_bright = kFullBright;
    m_disable = 0;
    // A fibre port's area is the union of its net ports' and stays while they keep theirs.
    if (GetPortType() != kFiberPortType) {
        m_area = SOutputPortArea{};
    }
    // The port stops serving its screen, but m_screenId is kept and copied to the last id:
    // getOutputGroup() then gives null, while getLastOutputGroup() still looks the screen up.
    m_screenFlag = 0;
    m_lastScreenId = m_screenId;
}

bool COutputPortSimulator::setOutputGroupId(const SScreenGroupId& id)
{
    std::unique_lock lock(m_portLock);
    // The result reflects the id alone. Setting the same id again returns false, even when it
    // turns the serving flag back on.
    const bool changed = m_screenId != id;
    m_screenId = id;
    m_lastScreenId = id;
    m_screenFlag = 1;
    return changed;
}

// Despite the name, true means that the port serves its screen and false that it no longer does.
// The id itself stays in both cases.
bool COutputPortSimulator::setOutputGroupInvilad(const bool& serves)
{
    std::unique_lock lock(m_portLock);
    const uint8_t flag = serves ? 1 : 0;
    const bool changed = m_screenFlag != flag;
    m_screenFlag = flag;
    if (!serves) {
        m_lastScreenId = m_screenId;
        // Ending service reports true even if the flag was already 0; only the other direction
        // tells whether something changed.
        return true;
    }
    return changed;
}

std::pair<SScreenGroupId, uint8_t> COutputPortSimulator::getOutputGroupId() const
{
    std::unique_lock lock(m_portLock);
    // Id and flag are read under one lock, so the pair belongs together even while another thread
    // changes the screen.
    return {m_screenId, m_screenFlag};
}

SScreenGroupId COutputPortSimulator::getLastOutputGroupId() const
{
    std::unique_lock lock(m_portLock);
    return m_lastScreenId;
}

std::shared_ptr<COutputGroup> COutputPortSimulator::getOutputGroup() const
{
    // getOutputGroupId() has released the lock by the time the group is looked up, so no port lock
    // is held while the manager is called.
    const auto [id, serves] = getOutputGroupId();
    return serves != 0 ? screenById(id) : nullptr;
}

std::shared_ptr<COutputGroup> COutputPortSimulator::getLastOutputGroup() const
{
    // The serving flag is not consulted, so this also finds the screen of a port that has stopped
    // serving.
    return screenById(getLastOutputGroupId());
}

bool COutputPortSimulator::SetFobOrNobOutputPortArea(const SOutputPortArea& area)
{
    std::unique_lock lock(m_portLock);
    // An unchanged area returns early, which also keeps repeated calls out of the log.
    if (m_area == area) {
        return false;
    }
    m_area = area;
    // The log call runs with m_portLock held, so cardType(), cardSlot() and GetPortIdxToBoard()
    // must not take that lock.
    spdlog::info("tarvik SetFobOrNobOutputPortArea boardType{} slot{} portIdx{} x{} y{} w{} h{}", cardType(),
                 cardSlot(), GetPortIdxToBoard(), area.x, area.y, area.width, area.height);
    return true;
}

SOutputPortArea COutputPortSimulator::GetFobOrNobOutputPortArea() const
{
    std::unique_lock lock(m_portLock);
    return m_area;
}

// The value is stored as given, without a range check; init() puts back kFullBright.
bool COutputPortSimulator::SetBright(uint16_t bright)
{
    std::unique_lock lock(m_portLock);
    const bool changed = m_bright != bright;
    m_bright = bright;
    return changed;
}

uint16_t COutputPortSimulator::GetBright() const
{
    std::unique_lock lock(m_portLock);
    return m_bright;
}

bool COutputPortSimulator::SetDisable(uint8_t disable)
{
    std::unique_lock lock(m_portLock);
    // The raw byte is compared, so going from 1 to 2 counts as a change although both are
    // non-zero.
    const bool changed = m_disable != disable;
    m_disable = disable;
    return changed;
}

uint8_t COutputPortSimulator::GetDisable() const
{
    std::unique_lock lock(m_portLock);
    return m_disable;
}

// The global number is not among the values init() resets, so it lasts until it is set again.
bool COutputPortSimulator::SetGlobalPortIdx(SGlobalPort index)
{
    std::unique_lock lock(m_portLock);
    const bool changed = m_globalPort != index;
    m_globalPort = index;
    return changed;
}

SGlobalPort COutputPortSimulator::GetGlobalPortIdx() const
{
    std::shared_lock lock(m_portLock);
    return m_globalPort;
}
