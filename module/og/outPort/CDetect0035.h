#pragma once

#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/CDetectOutputGroup.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct tagSInterface;

// The port areas of one screen with their ids, as an answer reports them.
using SScreenPortAreas = std::pair<SScreenGroupId, std::vector<copiedDataWrapper<tagSOutputPortArea>>>;

// Answer 0x0035: the port areas of screens with their ids, 36 bytes each. A query names ranges of
// areas per screen; the push twin reports every area of the screen it was prepared for.
class CDetect0035 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0035;
    static constexpr uint32_t kRecordLength = 36;

    explicit CDetect0035(std::string className);
    uint32_t doDetect() override;
    // The areas to report, read from the query.
    virtual std::vector<SScreenPortAreas> getOutputPortAreas();
};

class CUpload0035 : public CDetect0035, public CUploadOutputGrpoup {
public:
    explicit CUpload0035(std::string className = "CUpload0035");
    // A push for the requesting host, with nothing to report until setOutputPortAreas.
    CUpload0035(uint16_t cmdId, const tagSInterface& from);

    std::vector<SScreenGroupId> getOutputGroups() override { return _getOutputGroups(); }
    // Reports every area of that screen from now on; a screen that does not exist changes nothing.
    void setOutputPortAreas(const SScreenGroupId& id);
    std::vector<SScreenPortAreas> getOutputPortAreas() override;

private:
    std::mutex m_mutex;
    std::vector<SScreenPortAreas> m_areas;  // guarded by m_mutex
};

namespace Obsolete {
// Answer 0x0031, the older form: the areas of one screen by their place in its list, 24 bytes
// each; answered whole or not at all.
class CDetect0031 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0031;
    static constexpr uint32_t kRecordLength = 24;
    // A query reaches at most this many places of a screen's list.
    static constexpr uint32_t kMaxQueriedPlace = 400;

    explicit CDetect0031(std::string className);
    uint32_t doDetect() override;
    // The screen (from the query, whatever happens) and its areas by place; whether it exists.
    virtual bool getOutputPortAreas(SScreenGroupId& screen, std::map<uint16_t, tagSOutputPortArea>& areas);
};

class CUpload0031 : public CDetect0031 {
public:
    explicit CUpload0031(std::string className = "CUpload0031");
    // Every area of the screen by place; whether the screen exists.
    bool setOutputPortAreas(const SScreenGroupId& id);
    bool getOutputPortAreas(SScreenGroupId& screen, std::map<uint16_t, tagSOutputPortArea>& areas) override;

private:
    std::mutex m_mutex;
    SScreenGroupId m_screen{0};                      // guarded by m_mutex
    std::map<uint16_t, tagSOutputPortArea> m_areas;  // guarded by m_mutex
};
}  // namespace Obsolete
