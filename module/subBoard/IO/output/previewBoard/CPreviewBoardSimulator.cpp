/*
 * Holds the settings common to preview cards and moves them, with those of the video output ports,
 * to and from JSON. The switches are atomics, so they can be set and read without a lock, while
 * saving and loading as a whole are serialized by the parameter mutex. Saving starts disabled in
 * the constructor, and stored data is taken only when its board type matches this card. The port
 * list is written and read under the same JSON path, which storedPortList names.
 */
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"

#include "module/subBoard/IO/output/previewBoard/CPreviewEchoConfig.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {
constexpr uint16_t kPreviewSlot = 224;

// Stores the value and tells whether it differed. The exchange does both in one atomic step, so of
// two threads setting 0 to 1 at once only one gets true.
template <class T>
bool storeIfDifferent(std::atomic<T>& field, T value)
{
    return field.exchange(value) != value;
}
}  // namespace

CPreviewBoardSimulator::CPreviewBoardSimulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                               CDeviceSimulator* device)
    : CIOBoardSimluator(slot, boardType, boardSet, valid, device),
      m_previewEchoConfig(CDifferenceTypeFactory::createDifferenceTypeObj<CPreviewEchoConfig*>("CPreviewEchoConfig"))
{
    m_slotMatch = slot == kPreviewSlot ? 1 : 0;
    // The outputs come from the card's records: nothing is written before its start has loaded
    // what its file stores.
    setSaveEnabled(false);
    // A derived constructor runs after this one and can name the chips differently, as the RK3588
    // card does for chip 1.
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_ARM}});
}

CPreviewBoardSimulator::~CPreviewBoardSimulator() = default;

bool CPreviewBoardSimulator::enableEcho(uint8_t enable)
{
    return storeIfDifferent(m_echoEnable, enable);
}

bool CPreviewBoardSimulator::enableWebPlayPreview(uint8_t enable)
{
    return storeIfDifferent(m_webPlayEnable, enable);
}

bool CPreviewBoardSimulator::setGlobalScreenGroupLayerFrameRate(uint8_t mode)
{
    return storeIfDifferent(m_globalScreenGroupLayerFrameRate, mode);
}

std::vector<COutputPortSimulator*> CPreviewBoardSimulator::getOutputPortSimulators()
{
    return getPortSimulators<COutputPortSimulator*>();
}

std::vector<CPreviewVideoOutputPortSimulator*> CPreviewBoardSimulator::getPreviewVideoOutputPortSimulators() const
{
    return getPortSimulators<CPreviewVideoOutputPortSimulator*>();
}

// Writes the base class's part first, then adds this card's object beside it.
bool CPreviewBoardSimulator::paramToJson(json& j)
{
    spdlog::info("wuq save preview board param to json {} ", m_globalScreenGroupLayerFrameRate.load());
    CSubBoardSimulator::paramToJson(j);
    json& info = j["previewBoardInfo"];
    // Stored so that loadParamFromJson can refuse data of another card type.
    info["boardType"] = static_cast<int>(m_boardType);
    info["echoEnable"] = m_echoEnable.load();
    info["webPlayEnable"] = m_webPlayEnable.load();
    info["globalScreenGroupLayerFrameRate"] = m_globalScreenGroupLayerFrameRate.load();
    // Set explicitly so that a card without video ports still stores an empty list instead of no
    // key.
    info["videoPortInfo"] = json::array();
    for (COutputPortSimulator* port : getOutputPortSimulators()) {
        if (port == nullptr ||
            (port->GetPortType() != kPortTypeVideoOutA1 && port->GetPortType() != kPortTypeVideoOut)) {
            continue;
        }
        json object;
        port->paramToJson(object);
        info["videoPortInfo"].push_back(object);
    }
    // Comes last, when the list of present ports is complete.
    keepAbsentStoredPorts(j);
    return true;
}

// False means missing or foreign data; the base class's part may have been applied by then. A
// single setting that is absent or not a number keeps its current value and does not fail the
// load.
bool CPreviewBoardSimulator::loadParamFromJson(const json& j)
{
    if (!CSubBoardSimulator::loadParamFromJson(j) || !j.is_object()) {
        return false;
    }
    // Looked up with find because operator[] on a const json must not be used with a key that is
    // absent.
    const auto infoIt = j.find("previewBoardInfo");
    if (infoIt == j.end() || !infoIt->is_object()) {
        return false;
    }
    const json& info = *infoIt;
    const auto type = info.find("boardType");
    // A file written by type 0xC1 holds 193 and is refused by a card of type 0xC0, which expects
    // 192. The integer test comes first because get would throw on a string.
    if (type == info.end() || !type->is_number_integer() || type->get<int64_t>() != static_cast<int>(m_boardType)) {
        return false;
    }
    const auto rate = info.find("globalScreenGroupLayerFrameRate");
    spdlog::info("wuq data is {} {}", info.count("globalScreenGroupLayerFrameRate"),
                 rate != info.end() ? rate->dump() : std::string("null"));
    if (rate != info.end() && rate->is_number()) {
        m_globalScreenGroupLayerFrameRate = static_cast<uint8_t>(rate->get<int64_t>());
        spdlog::info("wuq load param to json {} ", m_globalScreenGroupLayerFrameRate.load());
    }
    if (const auto echo = info.find("echoEnable"); echo != info.end() && echo->is_number()) {
        m_echoEnable = static_cast<uint8_t>(echo->get<int64_t>());
    }
    if (const auto web = info.find("webPlayEnable"); web != info.end() && web->is_number()) {
        m_webPlayEnable = static_cast<uint8_t>(web->get<int64_t>());
    }
    loadStoredPorts(j);
    return true;
}

// The first path must follow the keys paramToJson writes; renaming one without the other would
// lose the stored ports.
CIOBoardSimluator::SStoredPortList CPreviewBoardSimulator::storedPortList() const
{
    return {"/previewBoardInfo/videoPortInfo", "/portIdx", nullptr};
}

// Hands the whole list to each video output port, not one entry per port. Other port types fail
// the cast and are left alone.
void CPreviewBoardSimulator::applyStoredPorts(const json& entries, const std::vector<CAbstractPortSimulator*>& ports)
{
    for (CAbstractPortSimulator* port : ports) {
        if (auto* video = dynamic_cast<CPreviewVideoOutputPortSimulator*>(port)) {
            video->loadParamFromJson(entries);
        }
    }
}

std::string CPreviewBoardSimulator::saveParam()
{
    // The mutex is not recursive, so code reached from here must not lock it again; paramToJson
    // and loadParamFromJson therefore take no lock themselves.
    std::lock_guard<std::mutex> lock(m_paramMutex);
    return IBaseStoreParam::saveParam();
}

bool CPreviewBoardSimulator::loadParam()
{
    std::lock_guard<std::mutex> lock(m_paramMutex);
    return CSubBoardSimulator::loadParam();
}

// The record is not read: each call reports a video change. A card that can decode its record
// overrides this.
std::set<ESubBoardChangeFlag> CPreviewBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& /*record*/)
{
    return {SubBoardChange_VideoInfo};
}
