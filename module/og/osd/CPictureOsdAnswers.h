#pragma once

#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/CDetectOutputGroup.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The picture displays of a screen for the hosts: 0x0042 with fixed-size blocks, 0x04B9 with
// length-prefixed strings. A query names one screen and up to 40 display ids; a push names
// (screen, display) pairs.
class CDetect0042 : public CDetectOutputGroup {
public:
    using OsdPicInfos = std::vector<std::pair<SScreenGroupId, tagSOGOsdPicInfo>>;
    static constexpr uint16_t kAnswerId = 0x0042;
    static constexpr uint32_t kBlockSize = 427;
    static constexpr uint16_t kMaxQueriedIds = 40;

    explicit CDetect0042(std::string className = "CDetect0042");
    uint32_t doDetect() override;
    virtual OsdPicInfos getOsdPicInfos();

    // The records of a query for the screen and ids of request bytes 18, 22 and 24 on.
    static OsdPicInfos queriedOsdPicInfos(const SDetect* request);
    // The records of the pairs whose screen and display still exist.
    static OsdPicInfos pairedOsdPicInfos(const std::vector<std::pair<SScreenGroupId, SOsdId>>& pairs);
};

class CDetect04b9 : public CDetectOutputGroup {
public:
    using OsdPicInfos = CDetect0042::OsdPicInfos;
    static constexpr uint16_t kAnswerId = 0x04b9;

    explicit CDetect04b9(std::string className = "CDetect04b9");
    uint32_t doDetect() override;
    virtual OsdPicInfos getOsdPicInfos();
};

// The pairs a push reports.
class COsdPairs {
public:
    using Pairs = std::vector<std::pair<SScreenGroupId, SOsdId>>;
    void setOsdPairs(Pairs pairs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_osdPairs = std::move(pairs);
    }
    Pairs getOsdPairs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_osdPairs;
    }
    // Every display of the screen, in list order; none when the screen does not exist.
    void fillScreen(SScreenGroupId screen);

private:
    mutable std::mutex m_mutex;
    Pairs m_osdPairs;
};

class CUpload0042 : public CDetect0042, public COsdPairs {
public:
    explicit CUpload0042(std::string className = "CUpload0042") : CDetect0042(std::move(className)) {}
    OsdPicInfos getOsdPicInfos() override { return pairedOsdPicInfos(getOsdPairs()); }
    CUpload0042* setPushPararms(SScreenGroupId screen)
    {
        fillScreen(screen);
        return this;
    }
};

class CUpload04b9 : public CDetect04b9, public COsdPairs {
public:
    explicit CUpload04b9(std::string className = "CUpload04b9") : CDetect04b9(std::move(className)) {}
    OsdPicInfos getOsdPicInfos() override { return CDetect0042::pairedOsdPicInfos(getOsdPairs()); }
    CUpload04b9* setPushPararms(SScreenGroupId screen)
    {
        fillScreen(screen);
        return this;
    }
};
