#pragma once

#include "core/interface/SFrameWrapper.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <set>
#include <string>

class CEventCreator;

// A picture on-screen-display operation on one display of one screen.
//
// STAND-IN until the on-screen display lands: the operation is only recorded in CStandInRequests;
// no picture file is touched. The on-screen display replaces this class and keeps its names.
class COsdImageEvent {
public:
    COsdImageEvent(std::string text, std::string path, uint8_t operation, uint8_t refreshControl, SScreenGroupId screen,
                   SOsdId osd, std::set<SOsdId> osds, uint16_t cmdId, const tagSInterface& from,
                   CEventCreator* creator);

    // Deletes the picture of display `osd` of screen `screen` and its files.
    void deleteOsdPic(SScreenGroupId screen, SOsdId osd);

private:
    uint8_t m_operation;
    uint16_t m_cmdId;
};
