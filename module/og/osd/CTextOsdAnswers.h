#pragma once

#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/CPictureOsdAnswers.h"
#include "module/og/outputGroup/CDetectOutputGroup.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The text displays (subtitles) of a screen for the hosts: 0x003B with fixed-size records (older
// hosts), 0x05B9 with length-prefixed strings sent whole. A query names one screen and up to 40
// display ids; a push names (screen, display) pairs.
namespace Obsolete {
class CDetect003b : public CDetectOutputGroup {
public:
    using OsdInfos = std::vector<std::pair<SScreenGroupId, tagSOGOsdSubtitleInfo>>;
    static constexpr uint16_t kAnswerId = 0x003b;
    static constexpr uint32_t kRecordSize = 1316;
    static constexpr uint16_t kMaxQueriedIds = 40;

    explicit CDetect003b(std::string className = "CDetect003b");
    uint32_t doDetect() override;
    virtual OsdInfos getOsdInfos();

    // The records of a query for the screen and ids of request bytes 18, 22 and 24 on.
    static OsdInfos queriedOsdInfos(const SDetect* request);
    // The records of the pairs whose screen and display still exist: a display deleted since the
    // pairs were set is left out rather than reported as an empty record.
    static OsdInfos pairedOsdInfos(const COsdPairs::Pairs& pairs);
    // (screen, id) of every text display of the screen, in list order; none when it does not exist.
    static COsdPairs::Pairs screenPairs(SScreenGroupId screen);
};

class CUpload003b : public CDetect003b, public COsdPairs {
public:
    explicit CUpload003b(std::string className = "CUpload003b") : CDetect003b(std::move(className)) {}
    OsdInfos getOsdInfos() override { return pairedOsdInfos(getOsdPairs()); }
    CUpload003b* setPushPararms(SScreenGroupId screen)
    {
        setOsdPairs(screenPairs(screen));
        return this;
    }
};
}  // namespace Obsolete

class CDetect05b9 : public CDetectOutputGroup {
public:
    using OsdInfos = Obsolete::CDetect003b::OsdInfos;
    static constexpr uint16_t kAnswerId = 0x05b9;

    explicit CDetect05b9(std::string className = "CDetect05b9");
    uint32_t doDetect() override;
    virtual OsdInfos getOsdInfos();
};

class CUpload05b9 : public CDetect05b9, public COsdPairs {
public:
    explicit CUpload05b9(std::string className = "CUpload05b9") : CDetect05b9(std::move(className)) {}
    OsdInfos getOsdInfos() override { return Obsolete::CDetect003b::pairedOsdInfos(getOsdPairs()); }
    CUpload05b9* setPushPararms(SScreenGroupId screen)
    {
        setOsdPairs(Obsolete::CDetect003b::screenPairs(screen));
        return this;
    }
};
