#pragma once

#include "core/interface/IDataToHost.h"

#include <array>
#include <cstdint>
#include <string>

class COutputGroup;

// Answer 0x0065: status summary (network, the current screen's picture
// settings, the first layer's source signal, serial number), always 248 bytes.
class CDetect0065 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0065;
    static constexpr uint32_t kLength = 248;

    explicit CDetect0065(std::string className);
    ~CDetect0065() override;
    uint32_t doDetect() override;

protected:
    // The signal fields (bytes 180-197) from the signal information of the
    // first layer's input port.
    void writeSignalInfo(const std::array<uint8_t, 32>& signal);

private:
    void writeScreen(COutputGroup& screen);
};
