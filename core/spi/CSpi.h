#pragma once

#include "runtime/utils/CSingleton.h"

#include <spdlog/common.h>

#include <cstdint>
#include <memory>
#include <mutex>

struct SFrameWrapper;
class ISpiDriver;
class CLogThrottle;

// The SPI link to the FPGA: frames written over spidev, answers read after the
// FPGA raises its interrupt (SIGIO from the interrupt device). One write or one
// two-part read at a time, each inside its own chip-select window.
class CSpi : public CSingleton<CSpi> {
public:
    CSpi();
    ~CSpi();

    void SpiInit();
    void EnableCs(uint8_t level);
    bool Transfer(int fd, char* tx, char* rx, uint32_t len);
    void SendDataToFpga(uint8_t* data, uint16_t len);
    bool FpgaExtiInterupthandler(SFrameWrapper& wrapper);

    CSpi(const CSpi&) = delete;
    CSpi& operator=(const CSpi&) = delete;

private:
    int m_fd = -1;
    uint32_t m_mode = 1;
    uint32_t m_speed = 10000000;
    uint8_t m_bits = 8;
    std::mutex m_mutex;
    // The kernel side; tests hand in a scripted FPGA through ISpiDriver::install.
    std::shared_ptr<ISpiDriver> m_driver;
    // Kept open so the interrupt driver keeps signalling this process.
    int m_interruptFd = -1;
    // A machine without the FPGA link has no spidev node: that is said once at
    // start as a warning, and what fails for want of it only at debug level.
    bool m_nodeAbsent = false;
    spdlog::level::level_enum failureLevel(spdlog::level::level_enum level) const;
    // A periodic frame that fails writes its lines once, then once a minute;
    // where the device node does not exist, once for the whole run.
    CLogThrottle& failureLines();
    std::unique_ptr<CLogThrottle> m_repeatedLines;
    std::unique_ptr<CLogThrottle> m_absentLines;
};
