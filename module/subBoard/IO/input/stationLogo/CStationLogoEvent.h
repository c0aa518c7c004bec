#pragma once

// STAND-IN until the station logos land: a station-logo operation for one
// video source, as the sources ask for it when their picture size moves a
// logo. It records its operation and its source and draws nothing; the worker
// pool passes it over. The station-logo subsystem replaces it in place and
// keeps its name.

#include "module/base/simulator/SBasicDataTypes.h"
#include "runtime/worker/CBaseEvent.h"

#include <cstdint>
#include <vector>

// The station-logo operations the sources start.
enum EStationLogoOp : uint8_t {
    // Draw the text logo again and send it.
    StationLogoOp_RedrawText = 2,
    // Send the logo parameters.
    StationLogoOp_SendParam = 5,
};

class CStationLogoEvent : public CBaseEvent {
public:
    // One operation as it was asked for.
    struct SRecord {
        EStationLogoOp op;
        tagSStationLogoVideoSourceInfo source;
    };

    CStationLogoEvent(EStationLogoOp op, const tagSStationLogoVideoSourceInfo& source,
                      CEventCreator* creator = nullptr);

    EStationLogoOp getOp() const { return m_op; }
    const tagSStationLogoVideoSourceInfo& getSource() const { return m_source; }

    // The operations asked for so far, oldest first; only the latest kRecordLimit are kept.
    static std::vector<SRecord> recorded();
    static void clearRecorded();
    static constexpr std::size_t kRecordLimit = 256;

private:
    EStationLogoOp m_op;
    tagSStationLogoVideoSourceInfo m_source;
};
