/*
 * Writes preset names into two answer layouts, one with fixed sub-blocks and one with records as
 * long as the name. Each doDetect asks a virtual method for its (screen, preset) pairs: in the
 * query classes these come from the request, in the push classes from a list set beforehand. A
 * push does not fill one answer for its whole list; it narrows the list to one pair at a time and
 * runs the base fill for each. The push lists are guarded by a mutex, which is held just while a
 * list is copied or replaced.
 */
#include "module/og/presetScenes/CDetect0047.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <typeinfo>

using presetanswer::SPresetPair;

namespace {
CObjectFactory::Register1<CDetect0047> s_registerDetect0047("CDetect0047");
CObjectFactory::Register1<CDetect02b9> s_registerDetect02b9("CDetect02b9");
CObjectFactory::Register1<CUpload0047> s_registerUpload0047("CUpload0047");
CObjectFactory::Register1<CUpload02b9> s_registerUpload02b9("CUpload02b9");

// One answer per pair: the list is set to each pair in turn and the answer filled, the packets
// joined in pair order.
template <class Push>
CBaseFrame::FrameList fillOnePerPair(Push& push, const std::vector<SPresetPair>& items, bool last)
{
    CBaseFrame::FrameList all;
    for (const SPresetPair& item : items) {
        // Replaces the list that the answer reads its pairs from. The loop is not disturbed,
        // because items refers to a copy that the caller took beforehand.
        push.setPushItems({item});
        // The qualified call goes past the push class's own fillFrame, which would come straight
        // back to this function and recurse without end.
        CBaseFrame::FrameList part = push.IDataToHost::fillFrame(last);
        all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return all;
}
}  // namespace

// ---- 0x0047

CDetect0047::CDetect0047(std::string className) : CDetectOutputGroup(std::move(className))
{
    // Set in the constructor body, so the push class built on top of this one carries the same id.
    m_answerId = kAnswerId;
}

std::vector<SPresetPair> CDetect0047::getPresetSceneInfoName()
{
    std::vector<SPresetPair> pairs = presetanswer::readPresetPairs(getDetectData());
    for (const SPresetPair& pair : pairs) {
        spdlog::info("CDetect0047::getPresetSceneInfoName presetIdx {}", pair.second);
    }
    spdlog::info("CDetect0047::getPresetSceneInfoName size{}", pairs.size());
    return pairs;
}

uint32_t CDetect0047::doDetect()
{
    spdlog::info("tarvik preset {}::doDetect", typeid(*this).name());
    // Room for the whole header is checked once, which covers the fixed-offset writes here and
    // those after the loop. A return of 0 means that nothing was written.
    if (safeGetCastData(0, tagSAnsPresetSceneNameBlockHeader::kSize) == nullptr) {
        presetanswer::logPlacementError(typeid(tagSAnsPresetSceneNameBlockHeader).name(), *this, 0);
        return 0;
    }
    putU32(0, presetanswer::kMagic);
    putU16(4, kAnswerId);
    putU32(8, tagSAnsPresetSceneNameSubBlock::kSize);
    std::size_t o = tagSAnsPresetSceneNameBlockHeader::kSize;
    uint16_t count = 0;
    uint8_t lastScreen = 0;
    for (const SPresetPair& pair : getPresetSceneInfoName()) {
        // Taken before the lookup, so the header names the screen of the last pair reached even if
        // that screen does not exist. It has room for one screen id, so the pairs of an answer are
        // expected to share a screen.
        lastScreen = pair.first.getValue();
        const std::shared_ptr<COutputGroup> screen = presetanswer::findScreen(pair.first);
        if (screen == nullptr) {
            continue;
        }
        // Checked before anything of the sub-block is written: when the buffer is full, the answer
        // keeps the whole sub-blocks so far, and o and count still agree.
        if (safeGetCastData(o, tagSAnsPresetSceneNameSubBlock::kSize) == nullptr) {
            presetanswer::logPlacementError(typeid(tagSAnsPresetSceneNameSubBlock).name(), *this, o);
            break;
        }
        COutputGroupPreset* store = screen->getPreset();
        putU16(o, pair.second);
        putU8(o + 2, static_cast<uint8_t>(store->getPresetLoadColorAndBrightParam(pair.second)));
        const std::string name = store->getPresetSceneName(pair.second);
        // The name field starts at offset 6 and ends with the sub-block (6 + 64 = 70). A name of
        // 80 bytes is cut to 64, which fills the field and leaves no room for a terminating zero.
        const std::size_t length = std::min(name.size(), tagSAnsPresetSceneNameSubBlock::kNameSize);
        putBytes(o + 6, reinterpret_cast<const uint8_t*>(name.data()), length);
        spdlog::info("presetSceneName pOGPresetSceneName->header.presetSceneIdx {} {}::{}", pair.second,
                     typeid(*this).name(), "doDetect");
        o += tagSAnsPresetSceneNameSubBlock::kSize;
        ++count;
    }
    // These are known only after the loop. Three answered presets give count 3 and length 32 + 3 *
    // 70 = 242; with none the answer is the bare header, length 32 and count 0.
    putU8(12, lastScreen);
    putU16(13, count);
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}

CUpload0047::CUpload0047(std::string className) : CDetect0047(std::move(className)) {}

void CUpload0047::setPushItems(std::vector<SPresetPair> items)
{
    std::lock_guard<std::mutex> lock(m_itemMutex);
    m_items = std::move(items);
}

std::vector<SPresetPair> CUpload0047::getPresetSceneInfoName()
{
    // Returns a copy under the lock, which is released on return. The fill depends on that: it
    // calls setPushItems, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_itemMutex);
    return m_items;
}

CBaseFrame::FrameList CUpload0047::fillFrame(bool last)
{
    return fillOnePerPair(*this, getPresetSceneInfoName(), last);
}

bool CUpload0047::mergePushData(IDataToHost* /*other*/)
{
    // Declines the merge, so the pairs of another push are not taken into this list.
    return false;
}

// ---- 0x02B9

CDetect02b9::CDetect02b9(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

std::vector<SPresetPair> CDetect02b9::getPresetSceneInfoName()
{
    std::vector<SPresetPair> pairs = presetanswer::readPresetPairs(getDetectData());
    spdlog::info("CDetect02b9::getPresetSceneInfoName size{}", pairs.size());
    return pairs;
}

// Appends one record per pair: a 12-byte header, the name without padding or cut, and a 12-byte
// trailer with the flag. Since records differ in length, no common block size is put at offset 8
// as in 0x0047; each record carries its own lengths instead.
uint32_t CDetect02b9::doDetect()
{
    spdlog::info("tarvik CDetect02b9 preset {}::doDetect", typeid(*this).name());
    if (safeGetCastData(0, tagSAnsPresetSceneNameBlockHeader::kSize) == nullptr) {
        presetanswer::logPlacementError(typeid(tagSAnsPresetSceneNameBlockHeader).name(), *this, 0);
        return 0;
    }
    putU32(0, presetanswer::kMagic);
    putU16(4, kAnswerId);
    std::size_t o = tagSAnsPresetSceneNameBlockHeader::kSize;
    uint16_t count = 0;
    uint8_t lastScreen = 0;
    for (const SPresetPair& pair : getPresetSceneInfoName()) {
        lastScreen = pair.first.getValue();
        const std::shared_ptr<COutputGroup> screen = presetanswer::findScreen(pair.first);
        if (screen == nullptr) {
            continue;
        }
        // The start is remembered because o moves on while the record's length fields can be
        // filled in only later.
        const std::size_t record = o;
        if (safeGetCastData(o, tagSAnsPresetSceneSubBlockHeader::kSize) == nullptr) {
            presetanswer::logPlacementError(typeid(tagSAnsPresetSceneSubBlockHeader).name(), *this, o);
            break;
        }
        o += tagSAnsPresetSceneSubBlockHeader::kSize;
        putU16(record + 4, pair.second);
        COutputGroupPreset* store = screen->getPreset();
        const std::string name = store->getPresetSceneName(pair.second);
        // The name's length is not bounded by the layout, so its room is checked apart from that
        // of the header and the trailer.
        if (safeGetCastData(o, name.size()) == nullptr) {
            spdlog::error("CDetect02b9 pPreSceneNameStr is nullptr");
            break;
        }
        putBytes(o, reinterpret_cast<const uint8_t*>(name.data()), name.size());
        o += name.size();
        putU32(record + 8, static_cast<uint32_t>(name.size()));
        const std::size_t trailer = o;
        if (safeGetCastData(o, tagSAnsPresetSceneName::kSize) == nullptr) {
            presetanswer::logPlacementError(typeid(tagSAnsPresetSceneName).name(), *this, o);
            break;
        }
        o += tagSAnsPresetSceneName::kSize;
        // The trailer's length leaves out its own four bytes: 12 - 4 = 8.
        putU32(trailer, 8);
        putU8(trailer + 4, static_cast<uint8_t>(store->getPresetLoadColorAndBrightParam(pair.second)));
        spdlog::info("CDetect02b9 presetSceneIdx:{}, scene name:{} {}::{}", pair.second, name, typeid(*this).name(),
                     "doDetect");
        ++count;
        // Likewise without the length field itself: 12 + 12 - 4 = 20 plus the name. A 5-byte name
        // in the first record starts at 44, its trailer at 49 and the next record at 61, so the
        // record takes 29 bytes and this field says 25.
        putU32(record, static_cast<uint32_t>(name.size() + 20));
    }
    putU8(12, lastScreen);
    putU16(13, count);
    putU16(6, static_cast<uint16_t>(o));
    spdlog::info("tarvik CDetect02b9 preset {}::doDetect end", typeid(*this).name());
    return static_cast<uint32_t>(o);
}

CUpload02b9::CUpload02b9(std::string className) : CDetect02b9(std::move(className)) {}

void CUpload02b9::setPushItems(std::vector<SPresetPair> items)
{
    std::lock_guard<std::mutex> lock(m_itemMutex);
    m_items = std::move(items);
}

std::vector<SPresetPair> CUpload02b9::getPresetSceneInfoName()
{
    std::lock_guard<std::mutex> lock(m_itemMutex);
    return m_items;
}

CBaseFrame::FrameList CUpload02b9::fillFrame(bool last)
{
    // The pairs are copied out first, because the fill overwrites m_items with each single pair in
    // turn.
    return fillOnePerPair(*this, getPresetSceneInfoName(), last);
}

bool CUpload02b9::mergePushData(IDataToHost* /*other*/)
{
    return false;
}
