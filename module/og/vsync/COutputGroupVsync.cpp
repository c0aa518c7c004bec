/*
 * Keeps a screen's configured vsync, derives the current one from it and moves the configured part
 * to and from JSON. The setters and the JSON loader write the configured fields; CalCurrentVsync
 * then looks up the rate of the chosen source and copies kind, port and rate into the cur fields.
 * The back board's measurement arrives separately and is zeroed when the current vsync changes.
 * After construction the record is accessed under m_mutex, which is not recursive, so code holding
 * it must use m_info directly and not GetVsyncInfo or a setter.
 */
#include "module/og/vsync/COutputGroupVsync.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {
// A rate kept as f32, as the file holds it: its shortest decimal form, so 59.94 stays 59.94.
double fileNumber(float value)
{
    // Widening 59.94F straight to double would write 59.939998626708984 to the file; formatting
    // the float first and parsing the text gives the double nearest 59.94.
    return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

// A JSON number as a double; false for any other type.
bool jsonToDouble(const nlohmann::json& value, double& number)
{
    if (!value.is_number()) {
        return false;
    }
    number = value.get<double>();
    return true;
}

// The member `key` of `object` as its low bits; false when missing or not a number.
template <class T>
bool numberOf(const nlohmann::json& object, const char* key, T& out)
{
    const auto it = object.find(key);
    uint64_t bits = 0;
    // On failure `out` is left as it was, so a caller's initial value serves as the default.
    if (it == object.end() || !IBaseStoreParam::jsonToBits(*it, bits)) {
        return false;
    }
    out = static_cast<T>(bits);
    return true;
}
}  // namespace

// Asks the screen for its type and its save folder, so both must be available when this runs.
// Without a screen or a folder the store paths stay as the base class set them.
COutputGroupVsync::COutputGroupVsync(COutputGroup* screen) : m_screen(screen)
{
    m_info = defaults();
    if (m_info.vsync == from_odck) {
        spdlog::info("tarvik COutputGroupVsync vsyncInfo.vsync = EVsync::from_odck");
    }
    const std::string dir = screen != nullptr ? screen->getSaveDir() : std::string();
    if (!dir.empty()) {
        m_storeDir = dir;
        m_storePath = dir + "/ogVsync.json";
    }
}

tagSOGVsyncInfo COutputGroupVsync::defaults() const
{
    tagSOGVsyncInfo info;
    // Screen type 0 is the video-port screen; a null screen falls to the configured frame
    // interval, like the other types.
    const bool videoPorts = m_screen != nullptr && m_screen->GetOGScreenType() == 0;
    info.vsync = videoPorts ? from_odck : from_frameInterval;
    return info;
}

void COutputGroupVsync::init()
{
    // The record is built before the lock is taken, since defaults() reads nothing the mutex
    // guards; readers then see either the old record or the complete new one.
    tagSOGVsyncInfo info = defaults();
    info.phase = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = info;
    m_backBoardCount = 0;
}

bool COutputGroupVsync::SetVsync(EVsync vsync)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    spdlog::info("ogIdx:{}, vsync={}, m_OGInfoData.vsyncInfo.vsync={}",
                 m_screen != nullptr ? m_screen->getOutputGroupIdx().getValue() : 0, static_cast<unsigned>(vsync),
                 static_cast<unsigned>(m_info.vsync));
    if (m_info.vsync == vsync) {
        return false;
    }
    m_info.vsync = vsync;
    return true;
}

bool COutputGroupVsync::SetFrameInterval(double value, tagECalWay way)
{
    // The value is brought to frames per second before the comparison, so the tolerance means the
    // same for every scale: 5994 with calWay_times100 becomes 59.94.
    if (way == calWay_times1000) {
        value /= 1000.0;
    } else if (way == calWay_times100) {
        value /= 100.0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The stored float is slightly off the double it came from (59.94 is kept as about
    // 59.9399986), so an exact comparison would report a change each time the same rate is set.
    if (std::fabs(value - static_cast<double>(m_info.frameInterval)) <= 0.001) {
        return false;
    }
    m_info.frameInterval = static_cast<float>(value);
    return true;
}

uint32_t COutputGroupVsync::GetVsyncSrcFrameInterval(tagECalWay way) const
{
    const double interval = static_cast<double>(GetVsyncInfo().frameInterval);
    switch (way) {
        case calWay_asIs: return static_cast<uint32_t>(interval + 0.5);
        // Adding 0.5 before the cast rounds to nearest: the float for 59.94 gives about
        // 5993.99986, which a bare cast would turn into 5993 instead of 5994.
        case calWay_times100: return static_cast<uint32_t>(interval * 100.0 + 0.5);
        case calWay_times1000: return static_cast<uint32_t>(interval * 1000.0 + 0.5);
        default: return static_cast<uint32_t>(interval);
    }
}

bool COutputGroupVsync::SetVsyncSource(const tagSOGVsyncInfoVsyncSource& source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    tagSOGVsyncInfoVsyncSource& kept = m_info.source;
    if (kept.slot == source.slot && kept.boardType == source.boardType && kept.videoType == source.videoType &&
        kept.videoIdx == source.videoIdx) {
        return false;
    }
    kept.slot = source.slot;
    kept.boardType = source.boardType;
    kept.videoType = source.videoType;
    kept.videoIdx = source.videoIdx;
    return true;
}

bool COutputGroupVsync::SetVsyncPhase(uint32_t phase)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_info.phase == phase) {
        return false;
    }
    m_info.phase = phase;
    return true;
}

// Works on the copy passed in and takes no lock itself. The result is in frames per second, with 0
// when the source has no card, port or signal object to ask, or the kind gives no rate.
float COutputGroupVsync::sourceFrameInterval(const tagSOGVsyncInfo& info) const
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    switch (info.vsync) {
        case from_input: {
            auto* card = device->getSubBoardSimulator<CInputBoardSimulator*>(
                info.source.slot, static_cast<ESubBoardID>(info.source.boardType), 1);
            auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(info.source.videoIdx) : nullptr;
            if (port == nullptr || port->getVideoSource() == nullptr) {
                return 0.0F;
            }
            // The signal's rate is held in hundredths, so 5994 becomes 59.94.
            return port->getVideoSource()->GetSignalInfo().freq / 100.0F;
        }
        case from_genlock: {
            CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
            return hub != nullptr && hub->getBasicData() != nullptr ? hub->getBasicData()->GetGenlockInfo().frameRate
                                                                    : 0.0F;
        }
        case from_frameInterval: return info.frameInterval;
        // Leaves the switch: the output clock's rate depends on the screen type and is worked out
        // below.
        case from_odck: break;
        default: return 0.0F;
    }
    if (m_screen == nullptr) {
        return 0.0F;
    }
    if (m_screen->GetOGScreenType() == 1) {
        return m_screen->getBasePara()->GetOGEDID().freq / 100.0F;
    }
    if (m_screen->GetOGScreenType() != 0) {
        return 0.0F;
    }
    // A video-port screen runs at the output rate of its first video output card.
    CDeviceSlotConfig* slots = device->getSlotConfig();
    uint16_t first = slots != nullptr ? slots->GetOutputSubBoardSlotEnd() : 0;
    const std::set<COutputBoardSimulator*> cards = m_screen->getOutputPort()->getOutputBoards();
    if (cards.empty()) {
        return 0.0F;
    }
    // The set is ordered by pointer, not by slot, so the lowest slot has to be searched for. With
    // cards in slots 12 and 10 and a slot end above both, `first` ends as 10.
    for (COutputBoardSimulator* card : cards) {
        first = std::min(first, card->GetSlotToFPGA());
    }
    auto* video = device->getSubBoardSimulator<CVideoOutputBoardSimulator*>(first, 1);
    return video != nullptr ? video->getVideoEDID().edid.freq / 100.0F : 0.0F;
}

bool COutputGroupVsync::CalCurrentVsync()
{
    // The copy and the source lookup come before the lock: GetVsyncInfo takes the same mutex, and
    // the lookup goes through other device objects that need not be called while holding it.
    tagSOGVsyncInfo configured = GetVsyncInfo();
    const float interval = sourceFrameInterval(configured);
    std::lock_guard<std::mutex> lock(m_mutex);
    const tagSOGVsyncInfoVsyncSource& was = m_info.curSource;
    const tagSOGVsyncInfoVsyncSource& now = m_info.source;
    // The board index is left out of the comparison, as in SetVsyncSource, so a difference there
    // does not count as a new source.
    if (m_info.curVsync == m_info.vsync && was.slot == now.slot && was.boardType == now.boardType &&
        was.videoType == now.videoType && was.videoIdx == now.videoIdx &&
        std::fabs(m_info.curFrameInterval - interval) <= 0.001F) {
        return false;
    }
    m_info.curVsync = m_info.vsync;
    m_info.curSource = m_info.source;
    m_info.curFrameInterval = interval;
    // The back board measures the new source again.
    m_info.backBoardFrameInterval = 0.0F;
    spdlog::info("{}: change current vsync!", "CalCurrentVsync");
    return true;
}

bool COutputGroupVsync::updateBP_realEXTVsyncInfo(uint32_t count)
{
    // For example, a count of 2083333 is 16666664 ns per frame, which gives a rate of about 60.
    const uint32_t ticks = count * 8u;
    // A count of 0 is no measurement: rate 0, not an infinite rate cast to an integer downstream.
    const float rate = ticks != 0 ? 1000000000.0F / static_cast<float>(ticks) : 0.0F;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The subtraction is unsigned. Going from 2083335 to 2083333 gives 2 and barely moves the
    // rate, so nothing is reported; going from 2083333 up to 2083335 wraps to 4294967294 and
    // counts as a change.
    if (m_backBoardCount - count <= 5u && std::fabs(rate - m_info.backBoardFrameInterval) <= 0.001F) {
        return false;
    }
    spdlog::debug("updateBP_realEXTVsyncInfo pre FrameInterval:{}, next FrameInterval:{}.",
                  m_info.backBoardFrameInterval, rate);
    m_backBoardCount = count;
    m_info.backBoardFrameInterval = rate;
    return true;
}

bool COutputGroupVsync::paramToJson(nlohmann::json& json)
{
    // Takes one consistent copy under the lock and builds the JSON without holding it. The current
    // vsync and the measured rate are left out because they are worked out again at run time.
    const tagSOGVsyncInfo info = GetVsyncInfo();
    json["og_sync"] = {{"og_sync_src", info.vsync},
                       {"og_sync_frame_interval", fileNumber(info.frameInterval)},
                       {"og_sync_slot", info.source.slot},
                       {"og_sync_board_type", info.source.boardType},
                       {"og_sync_board_idx", info.source.boardIdx},
                       {"og_sync_video_type", info.source.videoType},
                       {"og_sync_video_idx", info.source.videoIdx},
                       {"og_sync_phase", info.phase}};
    return true;
}

// Must be called without m_mutex held, because the setters used here lock it themselves. Their
// results are ignored: loading neither saves nor pushes.
bool COutputGroupVsync::loadParamFromJson(const nlohmann::json& json)
{
    const auto root = json.is_object() ? json.find("og_sync") : json.end();
    if (!json.is_object() || root == json.end()) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    if (!root->is_object()) {
        return false;
    }
    uint8_t vsync = 0;
    if (numberOf(*root, "og_sync_src", vsync)) {
        SetVsync(static_cast<EVsync>(vsync));
    }
    const auto interval = root->find("og_sync_frame_interval");
    double rate = 0.0;
    // Read as a double rather than through numberOf, so that a fraction such as 59.94 survives.
    if (interval != root->end() && jsonToDouble(*interval, rate)) {
        SetFrameInterval(rate, calWay_asIs);
    }
    uint32_t phase = 0;
    if (numberOf(*root, "og_sync_phase", phase)) {
        SetVsyncPhase(phase);
    }
    // A source field the file lacks reads 0.
    tagSOGVsyncInfoVsyncSource source;
    // The results are ignored on purpose: a field that fails to read keeps the 0 it was
    // initialised with.
    numberOf(*root, "og_sync_board_idx", source.boardIdx);
    numberOf(*root, "og_sync_board_type", source.boardType);
    numberOf(*root, "og_sync_slot", source.slot);
    numberOf(*root, "og_sync_video_idx", source.videoIdx);
    numberOf(*root, "og_sync_video_type", source.videoType);
    SetVsyncSource(source);
    spdlog::debug("LoadOGVSync");
    return true;
}
