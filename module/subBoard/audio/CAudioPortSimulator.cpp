/*
 * Keeps the settings of one audio card interface in a CAudioSource and moves them to and from
 * JSON. init() puts the defaults in and loadParamFromJson() lays the saved keys over them, so
 * init() has to come first: run later, it would undo the load. The two JSON directions differ in
 * shape: paramToJson() writes a single object, while the loader takes the card's whole array and
 * picks out this port's element.
 */
#include "module/subBoard/audio/CAudioPortSimulator.h"

#include "module/subBoard/audio/CAudioSource.h"

#include <nlohmann/json.hpp>

// The source is handed this port while the port is still being built; the base class part is
// complete by then, as it is initialised first.
CAudioPortSimulator::CAudioPortSimulator(EVideoPortType kind, SAllChipIdx chip, SFpgaChipPort portOnChip,
                                         CSubBoardSimulator* board)
    : CAbstractPortSimulator(kind, chip, portOnChip, board), m_audioSource(std::make_unique<CAudioSource>(kind, this))
{
}

CAudioPortSimulator::~CAudioPortSimulator() = default;

void CAudioPortSimulator::init()
{
    m_audioSource->Init();
}

bool CAudioPortSimulator::paramToJson(nlohmann::json& json)
{
    const tagSAudioValumeParam volume = m_audioSource->getAudioInterfaceVolume();
    json["audioType"] = GetPortType();
    json["audioIdx"] = GetPortIdxToBoard();
    json["audioInterfaceParamInfo"] = {{"interfaceName", m_audioSource->getAudioName().name},
                                       {"interfaceMode", m_audioSource->getAudioInterfaceMode()},
                                       {"mixingSwitch", m_audioSource->getAudioMixingSwitch()},
                                       {"interfaceVolumeEnable", volume.enable != 0},
                                       {"interfaceVolume", volume.volume},
                                       {"interfaceDelay", m_audioSource->getAudioDelay()}};
    return true;
}

bool CAudioPortSimulator::loadParamFromJson(const nlohmann::json& json)
{
    if (!json.is_array()) {
        return false;
    }
    // The loop does not stop at a match, so if two elements name this port, the keys of the later
    // one win.
    for (const nlohmann::json& element : json) {
        if (!element.is_object()) {
            continue;
        }
        uint64_t index = 0;
        // An element without audioIdx counts as index 0, and one without audioType fits either
        // type. An index or type that is there but cannot be read rules the element out.
        if (const auto idx = element.find("audioIdx"); idx != element.end() && !jsonToBits(*idx, index)) {
            continue;
        }
        if (const auto type = element.find("audioType"); type != element.end()) {
            uint64_t portType = 0;
            if (!jsonToBits(*type, portType) || portType != GetPortType()) {
                continue;
            }
        }
        const auto info = element.find("audioInterfaceParamInfo");
        if (index != GetPortIdxToBoard() || info == element.end() || !info->is_object()) {
            continue;
        }
        if (const auto name = info->find("interfaceName"); name != info->end() && name->is_string()) {
            m_audioSource->setAudioName(tagSAudioName{name->get<std::string>()});
        }
        uint8_t byte = 0;
        if (const auto mode = info->find("interfaceMode"); mode != info->end() && jsonToByte(*mode, byte)) {
            m_audioSource->setAudioInterfaceMode(byte);
        }
        if (const auto mixing = info->find("mixingSwitch"); mixing != info->end() && jsonToByte(*mixing, byte)) {
            m_audioSource->setAudioMixingSwitch(byte);
        }
        const auto enable = info->find("interfaceVolumeEnable");
        const auto volume = info->find("interfaceVolume");
        // Enable and volume are stored as a pair, so both keys are needed; one alone changes
        // neither.
        if (enable != info->end() && volume != info->end() && jsonToByte(*volume, byte)) {
            uint8_t on = 0;
            // paramToJson() writes the enable as a boolean, but a number is taken as well.
            if (enable->is_boolean()) {
                on = enable->get<bool>() ? 1 : 0;
            } else if (!jsonToByte(*enable, on)) {
                continue;
            }
            m_audioSource->setAudioInterfaceVolume(tagSAudioValumeParam{on, byte});
        }
        uint64_t delay = 0;
        if (const auto d = info->find("interfaceDelay"); d != info->end() && jsonToBits(*d, delay)) {
            m_audioSource->setAudioDelay(static_cast<uint32_t>(delay));
        }
    }
    return true;
}
