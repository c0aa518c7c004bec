#pragma once

#include "core/interface/IDataToHost.h"
#include "module/progress/CQuickFile.h"

#include <string>

// Answer 0x008d, the state of one quick file: whether it exists, whether it is in use (shared or
// exclusive), the outcome of the host's last CRC check and its size.
class CDetect008d : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x008D;
    static constexpr uint32_t kLength = 39;

    explicit CDetect008d(std::string className = "CDetect008d");
    uint32_t doDetect() override;

    // The file the query names: type at payload offset 18, feature at 19 to 33.
    virtual CQuickFile getQuickFile();
};
