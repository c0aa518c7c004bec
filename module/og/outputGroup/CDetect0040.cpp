/*
 * Answers a query for parameter ids with a variable-length list of 16-bit ids per screen.
 * doDetect() builds the bytes and gets its data from the virtual getOutputGroupParamID(). In the
 * base class that call finds the variant for the requested kind and passes the request on; the
 * variants gather ids from the live screens. A push object overrides the same call, so the packing
 * code serves both.
 */
#include "module/og/outputGroup/CDetect0040.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <typeinfo>

namespace {
// The query reaches the kinds through this one: it hands the request to the kind it names.
CObjectFactory::Register1<Obsolete::CDetect0040> s_registerDetect0040("CDetect0040");
// These names must equal the prefix plus kind number built in
// CDetect0040::getOutputGroupParamID(), or the lookup there does not find the variant.
CObjectFactory::Register1<Obsolete::CDetect0040paramType1> s_registerDetect0040Type1("CDetect0040paramType1");
CObjectFactory::Register1<Obsolete::CUpload0040paramType1> s_registerUpload0040Type1("CUpload0040paramType1");
CObjectFactory::Register1<Obsolete::CDetect0040paramType2> s_registerTextIds("CDetect0040paramType2");
CObjectFactory::Register1<Obsolete::CUpload0040paramType2> s_registerTextIdsPush("CUpload0040paramType2");
CObjectFactory::Register1<Obsolete::CDetect0040paramType3> s_registerPictureIds("CDetect0040paramType3");
CObjectFactory::Register1<Obsolete::CUpload0040paramType3> s_registerPictureIdsPush("CUpload0040paramType3");
}  // namespace

namespace Obsolete {
CDetect0040::CDetect0040(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

SOGParamIdSet CDetect0040::getOutputGroupParamID()
{
    const SDetect* request = getDetectData();
    // Request byte 18 equal to 2 gives "CDetect0040paramType2"; a missing request counts as kind
    // 0.
    const std::string name = "CDetect0040paramType" + std::to_string(request != nullptr ? request->u8(18) : 0);
    auto* variant = CObjectFactory::getUniqueObject<CDetect0040*>(name);
    // If the lookup returned this same object, the call below would recurse without end, so that
    // case yields an empty set like an unknown kind.
    if (variant == nullptr || variant == this) {
        return {};
    }
    // The variant reads the request through its own getDetectData(), so it must be handed over
    // before the ids are asked for.
    variant->setDetectData(getDetectData());
    return variant->getOutputGroupParamID();
}

uint32_t CDetect0040::doDetect()
{
    spdlog::info("tarvik CArmToHostAnswer::detect40() {}", typeid(*this).name());
    if (!writeHead(kAnswerId, 2)) {
        return 0;
    }
    // A virtual call: a variant or push object running this method supplies its own set here.
    const SOGParamIdSet set = getOutputGroupParamID();
    spdlog::info("tarvik detect40 EOGParamCntType{} size  {} ", set.kind, set.ids.size());
    putU8(13, set.kind);
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const auto& [id, ids] : set.ids) {
        // 17 fixed bytes, with the screen id at 0 and the id count at 15, then 2 bytes per id:
        // three ids make 17 + 6 = 23 bytes.
        const std::size_t record = 17 + 2 * ids.size();
        // Any record that does not fit voids the whole answer.
        if (getCapacity() < o + record) {
            return 0;
        }
        putU8(o, id.getValue());
        putU16(o + 15, static_cast<uint16_t>(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Ids are held as 32 bits and sent as their low 16, so 65537 would go out as 1.
            putU16(o + 17 + 2 * i, static_cast<uint16_t>(ids[i]));
        }
        o += record;
        ++count;
    }
    putU16(6, static_cast<uint16_t>(o));
    putU8(12, count);
    return static_cast<uint32_t>(o);
}

namespace {
// The ids `idsOf` gives of each queried screen that exists (request byte 18: the kind asked, which
// must be `kind`; byte 22: the count, then one screen id a byte).
template <class IdsOf>
SOGParamIdSet idsOfQueriedScreens(const SDetect* request, uint8_t kind, IdsOf idsOf)
{
    SOGParamIdSet set;
    // The kind is tested here too, because a variant's doDetect() can reach this without the base
    // class choosing it by byte 18.
    if (request == nullptr || request->u8(18) != kind) {
        return set;
    }
    const uint8_t count = request->u8(22);
    for (std::size_t i = 0; i < count; ++i) {
        const SScreenGroupId id(request->u8(23 + i));
        const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
        if (screen == nullptr) {
            continue;
        }
        // Entries are keyed by screen id, so a screen queried twice gives one record. The kind is
        // set only here, so a query that finds no live screen returns the set as it was
        // constructed.
        set.ids[id] = idsOf(*screen);
        set.kind = kind;
    }
    return set;
}
}  // namespace

SOGParamIdSet CDetect0040paramType1::getOutputGroupParamID()
{
    return idsOfQueriedScreens(getDetectData(), 1, [](COutputGroup& screen) {
        std::vector<uint32_t> ids;
        for (const tagSOGImageInfo& image : screen.getImage()->getBackgroundImageInfo()) {
            ids.push_back(image.id);
        }
        return ids;
    });
}

// Walks the screens itself because idsOfQueriedScreens() keeps an entry for each one, while this
// set holds at most one. With 3 and 5 queried and both live, the answer has 5; if 5 does not
// exist, 3 stays.
SOGParamIdSet CDetect0040paramType2::getOutputGroupParamID()
{
    SOGParamIdSet set;
    const SDetect* request = getDetectData();
    if (request == nullptr || request->u8(18) != kParamType) {
        return set;
    }
    const uint8_t count = request->u8(22);
    for (std::size_t i = 0; i < count; ++i) {
        const SScreenGroupId id(request->u8(23 + i));
        const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
        if (screen == nullptr) {
            continue;
        }
        spdlog::info("tarvik pOutputGroup addr {}", static_cast<const void*>(screen.get()));
        std::vector<uint32_t> ids;
        for (const tagSOGOsdSubtitleInfo& info : screen->getOsd()->getOsds()) {
            ids.push_back(info.osdAttr.id.getValue());
        }
        // Hosts of this form read one screen's list: a later screen replaces an earlier one.
        set.kind = kParamType;
        set.ids = {{id, std::move(ids)}};
    }
    return set;
}

// Supplies just the step that reads the picture ids of one screen; the helper checks the request
// and walks the screens.
SOGParamIdSet CDetect0040paramType3::getOutputGroupParamID()
{
    return idsOfQueriedScreens(getDetectData(), kParamType, [](COutputGroup& screen) {
        std::vector<uint32_t> ids;
        for (const tagSOGOsdPicInfo& info : screen.getOsdPic()->getOsds()) {
            ids.push_back(info.osdAttr.id.getValue());
        }
        return ids;
    });
}
}  // namespace Obsolete
