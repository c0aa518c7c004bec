/*
 * Keeps a list of rectangles on a source picture, each both in pixels and as fractions of the
 * source size. An edit of a rectangle runs from pixels to fractions through
 * updateVideoScaleFactor; a new source size runs the other way through applyVideoScaleFactor,
 * which tells the hosts when a rectangle moved. The source size is read before the list's lock is
 * taken, so the locks of source and list are not nested here. Methods that call one another
 * release the list lock first, because it is not recursive.
 */
#include "module/subBoard/IO/input/videoSource/CVideoSourceClip.h"

#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Clip 0 covers the whole picture: a factor a little above 1 lets the product
// with the size truncate to the size itself.
constexpr double kWholeFactor = 1.00001;

// A fraction times a size, truncated toward zero and kept inside T: a saved
// clip may carry any fraction.
template <typename T>
T scaled(double fraction, uint32_t size)
{
    const double value = std::trunc(fraction * static_cast<double>(static_cast<float>(size)));
    // NaN has to be caught first: it compares false with both bounds below and would reach the
    // cast, which is undefined for it.
    if (std::isnan(value)) {
        return T{0};
    }
    // The bounds keep the cast defined. A fraction of -0.1 on 1920 gives -192, which stays -192 as
    // int32_t but becomes 0 as uint32_t.
    if (value <= static_cast<double>(std::numeric_limits<T>::lowest())) {
        return std::numeric_limits<T>::lowest();
    }
    if (value >= static_cast<double>(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

// A pixel value over a size, divided in single precision.
template <typename T>
double fractionOf(T value, uint32_t size)
{
    // There is no check for a zero size; updateVideoScaleFactor has already returned for sizes
    // below 64 when it gets here.
    return static_cast<double>(static_cast<float>(value) / static_cast<float>(size));
}
}  // namespace

// The list starts empty. Until init or a saved clip fills it, AddVideoMultiClipID answers 0 and no
// clip gets a generated id.
CVideoSourceClip::CVideoSourceClip(CVideoSource* source) : m_source(source) {}

// Without a source the size is 0 x 0, which both scale methods treat as too small to work with.
CVideoSourceClip::SSourceSize CVideoSourceClip::sourceSize() const
{
    if (m_source == nullptr) {
        return {};
    }
    const tagSVibEachSignalInfo signal = m_source->GetSignalInfo();
    if (signal.hasSignal()) {
        return {signal.width, signal.height};
    }
    const tagSVibVideoEDID edid = m_source->getVideoEDID();
    return {edid.width, edid.height};
}

// The pointer refers into the vector, so it is valid only while the caller keeps the lock and
// neither adds nor removes a clip. With duplicate ids the first one wins.
SVibVideoMultiClip* CVideoSourceClip::find(uint32_t id)
{
    const auto found =
        std::find_if(m_clips.begin(), m_clips.end(), [id](const SVibVideoMultiClip& c) { return c.id == id; });
    return found != m_clips.end() ? &*found : nullptr;
}

// Only the size is set here; id, position and fractions of the new clip are the record's defaults.
void CVideoSourceClip::init(EVideoPortType /*type*/)
{
    const SSourceSize size = sourceSize();
    SVibVideoMultiClip whole;
    whole.width = size.width;
    whole.height = size.height;
    std::lock_guard lock(m_mutex);
    m_clips.clear();
    m_clips.push_back(whole);
}

std::vector<SVibVideoMultiClip> CVideoSourceClip::GetVideoMultiClips() const
{
    std::lock_guard lock(m_mutex);
    return m_clips;
}

bool CVideoSourceClip::GetVideoMultiClipAutoScaleByClipId(uint32_t id, SVibVideoMultiClip& out) const
{
    // The size is fetched before the lock and only for clip 0. It goes into the copy alone, the
    // stored clip keeps its pixels; `out` is untouched when the id is unknown.
    const SSourceSize size = id == 0 ? sourceSize() : SSourceSize{};
    std::lock_guard lock(m_mutex);
    for (const SVibVideoMultiClip& clip : m_clips) {
        spdlog::info("CVideoSourceClip::GetVideoMultiClipAutoScaleByClipId id{} findId{}", clip.id, id);
        if (clip.id != id) {
            continue;
        }
        out = clip;
        if (id == 0) {
            out.width = size.width;
            out.height = size.height;
        }
        return true;
    }
    spdlog::error("{}, 01", "GetVideoMultiClipAutoScaleByClipId");
    return false;
}

uint32_t CVideoSourceClip::AddVideoMultiClipID() const
{
    std::lock_guard lock(m_mutex);
    if (m_clips.size() >= kMaxClips) {
        spdlog::error("CVideoSourceClip::AddVideoMultiClipID vectorClip.size() is MAX !!!");
        return 0;
    }
    if (m_clips.empty()) {
        return 0;
    }
    auto used = [this](uint32_t id) {
        return std::any_of(m_clips.begin(), m_clips.end(), [id](const SVibVideoMultiClip& c) { return c.id == id; });
    };
    constexpr uint32_t kLastId = 255;
    // Ids freed by a deletion are used again: with 0, 1 and 3 in the list the answer is 2. While
    // clip 0 is in the list, a free id is above 0, which lets 0 stand for failure.
    for (uint32_t id = 0; id < kLastId; ++id) {
        if (!used(id)) {
            return id;
        }
    }
    if (used(kLastId)) {
        spdlog::error("CVideoSourceClip::AddVideoMultiClipID id >= 255 !!!");
    }
    return kLastId;
}

uint32_t CVideoSourceClip::AddVibVideoMultiClip_generateID(SVibVideoMultiClip clip)
{
    uint32_t id = 0;
    {
        // The id is taken and the clip appended in one step, so that two hosts
        // adding at once never get the same id.
        std::lock_guard lock(m_addMutex);
        // AddVideoMultiClipID takes m_mutex itself, so that lock cannot be held across the call;
        // m_addMutex closes the gap between choosing the id and appending.
        id = AddVideoMultiClipID();
        spdlog::info("AddVibVideoMultiClip_generateID id{}", id);
        clip.id = id;
        if (id != 0) {
            std::lock_guard listLock(m_mutex);
            m_clips.push_back(clip);
        }
    }
    // Runs after both locks are released, as it takes m_mutex again. With id 0 nothing was
    // appended and the call merely resets the fractions of the first clip.
    updateVideoScaleFactor(id);
    return id;
}

// Pixels and fractions are stored as given, neither is derived from the other. A later
// applyVideoScaleFactor brings the pixels in line with the fractions.
bool CVideoSourceClip::AddVibVideoMultiClip(const SVibVideoMultiClip& clip)
{
    std::lock_guard lock(m_mutex);
    if (SVibVideoMultiClip* stored = find(clip.id)) {
        *stored = clip;
    } else {
        m_clips.push_back(clip);
    }
    return true;
}

bool CVideoSourceClip::ModifyVibVideoMultiClipInfo(uint32_t id, const SClipRect& rect)
{
    {
        std::lock_guard lock(m_mutex);
        SVibVideoMultiClip* clip = find(id);
        if (clip == nullptr) {
            return false;
        }
        // The comparison uses the rectangle as given, before the minimum is applied: 32 x 32 sent
        // to a clip held at 64 x 64 counts as different.
        if (clip->x == rect.x && clip->y == rect.y && clip->width == rect.width && clip->height == rect.height) {
            return false;
        }
        clip->x = rect.x;
        clip->y = rect.y;
        clip->width = std::max(rect.width, kMinSize);
        clip->height = std::max(rect.height, kMinSize);
    }
    // Must stay outside the block above: updateVideoScaleFactor locks m_mutex too and would
    // deadlock under it.
    updateVideoScaleFactor(id);
    return true;
}

bool CVideoSourceClip::EnableVibVideoClip(uint32_t id, uint8_t enable)
{
    std::lock_guard lock(m_mutex);
    SVibVideoMultiClip* clip = find(id);
    if (clip == nullptr || clip->enable == enable) {
        return false;
    }
    clip->enable = enable;
    return true;
}

bool CVideoSourceClip::SetVibVideoMultiClipName(uint32_t id, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    SVibVideoMultiClip* clip = find(id);
    if (clip == nullptr || clip->name == name) {
        return false;
    }
    clip->name = name;
    return true;
}

bool CVideoSourceClip::DeleteVibVideoMultiClip(uint32_t id)
{
    std::lock_guard lock(m_mutex);
    // The search below starts at the second element, and begin() + 1 is not valid on an empty
    // vector. The first clip is protected by its position, not by its id.
    if (m_clips.empty()) {
        return false;
    }
    // The first clip is the whole picture and stays.
    const auto found =
        std::find_if(m_clips.begin() + 1, m_clips.end(), [id](const SVibVideoMultiClip& c) { return c.id == id; });
    if (found == m_clips.end()) {
        return false;
    }
    m_clips.erase(found);
    return true;
}

void CVideoSourceClip::ClearVibVideoMultiClip()
{
    std::lock_guard lock(m_mutex);
    // Without this check resize(1) would put a default clip into an empty list.
    if (m_clips.empty()) {
        spdlog::error("m_videoMultiClip.vectorClip is null!!!!");
        return;
    }
    m_clips.resize(1);
}

void CVideoSourceClip::updateVideoScaleFactor(uint32_t id)
{
    // Clip 0 has fixed fractions, whatever its pixels say, so no source size is needed.
    if (id == 0) {
        std::lock_guard lock(m_mutex);
        if (!m_clips.empty()) {
            SVibVideoMultiClip& whole = m_clips.front();
            whole.xPercent = 0.0;
            whole.yPercent = 0.0;
            whole.widthPercent = kWholeFactor;
            whole.heightPercent = kWholeFactor;
        }
        return;
    }
    const SSourceSize size = sourceSize();
    // Keeps the former fractions while the size is unknown or tiny, and keeps zero out of the
    // divisions below.
    if (size.width < kMinSize || size.height < kMinSize) {
        return;
    }
    if (m_source != nullptr) {
        const tagSVibVideoEDID edid = m_source->getVideoEDID();
        const tagSVibEachSignalInfo signal = m_source->GetSignalInfo();
        // The signal record is packed: its fields are copied before the log line binds them.
        const uint16_t signalWidth = signal.width;
        const uint16_t signalHeight = signal.height;
        spdlog::info("tarvik updateVideoScaleFactor EDID w{} h{} signal w{} h{} connect {}", edid.width, edid.height,
                     signalWidth, signalHeight, signal.flags & 0x01);
    }
    std::lock_guard lock(m_mutex);
    SVibVideoMultiClip* clip = find(id);
    if (clip == nullptr) {
        return;
    }
    // On a 1920 wide source, x 480 and width 960 become 0.25 and 0.5; at 3840
    // applyVideoScaleFactor turns them into 960 and 1920.
    clip->xPercent = fractionOf(clip->x, size.width);
    clip->yPercent = fractionOf(clip->y, size.height);
    clip->widthPercent = fractionOf(clip->width, size.width);
    clip->heightPercent = fractionOf(clip->height, size.height);
    spdlog::info("tarvik updateVideoScaleFactor id{} x {} y {} w {} h {}", id, clip->xPercent, clip->yPercent,
                 clip->widthPercent, clip->heightPercent);
}

void CVideoSourceClip::applyVideoScaleFactor(uint32_t id)
{
    const SSourceSize size = sourceSize();
    if (size.width < kMinSize || size.height < kMinSize) {
        spdlog::error("CVideoSourceClip::applyVideoScaleFactor clipId{} width{} height{}", id, size.width, size.height);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        SVibVideoMultiClip* clip = find(id);
        if (clip == nullptr) {
            return;
        }
        // A saved clip 0 may carry other fractions, so they are set again before use. On 1920 the
        // width is 1920.0192, truncated to 1920.
        if (id == 0) {
            clip->xPercent = 0.0;
            clip->yPercent = 0.0;
            clip->widthPercent = kWholeFactor;
            clip->heightPercent = kWholeFactor;
        }
        const auto x = scaled<int32_t>(clip->xPercent, size.width);
        const auto y = scaled<int32_t>(clip->yPercent, size.height);
        // A width fraction of 0.02 on 1920 gives 38 and is raised to 64. The fractions are not
        // derived again from the result, so rounding and the minimum do not add up over several
        // size changes.
        const auto width = std::max(scaled<uint32_t>(clip->widthPercent, size.width), kMinSize);
        const auto height = std::max(scaled<uint32_t>(clip->heightPercent, size.height), kMinSize);
        // Equal pixels end here, so the hosts get no message for a clip that did not move.
        if (clip->x == x && clip->y == y && clip->width == width && clip->height == height) {
            return;
        }
        clip->x = x;
        clip->y = y;
        clip->width = width;
        clip->height = height;
        spdlog::info("tarvik applyVideoScaleFactor id{} x {} y {} w {} h {}", id, clip->xPercent, clip->yPercent,
                     clip->widthPercent, clip->heightPercent);
        spdlog::info("tarvik applyVideoScaleFactor 11 w {} h {}", size.width, size.height);
        spdlog::info("tarvik applyVideoScaleFactor 12 x{} y{} w {} h {}", x, y, width, height);
    }
    // Sent after the lock is released; anything on this thread that read the clips during the push
    // would otherwise block on m_mutex.
    pushClipChange();
}

// The ids are copied first because the overload for one clip takes the lock itself. A clip deleted
// in between is not found and is skipped; each moved clip causes its own push.
void CVideoSourceClip::applyVideoScaleFactor()
{
    std::vector<uint32_t> ids;
    {
        std::lock_guard lock(m_mutex);
        for (const SVibVideoMultiClip& clip : m_clips) {
            ids.push_back(clip.id);
        }
    }
    for (uint32_t id : ids) {
        applyVideoScaleFactor(id);
    }
}

// Both uploads carry the card's board key and go out in one push. Without a source, port or card
// there is nobody to name as the origin, and nothing is sent.
void CVideoSourceClip::pushClipChange() const
{
    CInputPortSimulator* port = m_source != nullptr ? m_source->getInputPortSimulator() : nullptr;
    CInputBoardSimulator* card = port != nullptr ? port->getInputBoardSimulator() : nullptr;
    if (card == nullptr) {
        return;
    }
    auto areas = std::make_shared<CUpload000c>("CUpload000c");
    areas->setSubBoards({card->getBoardKey()});
    auto names = std::make_shared<CUpload0027>("CUpload0027");
    names->setSubBoards({card->getBoardKey()});
    IDataToHost::pushSharedPtrToHost({areas, names}, UploadMethod_Active);
}
