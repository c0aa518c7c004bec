#pragma once

#include "runtime/utils/CSingleton.h"

#include <cstdint>
#include <mutex>

struct SFrameWrapper;

// The SPI link to the FPGA: frames written over spidev, answers read after the
// FPGA raises its interrupt (SIGIO from the interrupt device).
//
// STAND-IN until the SPI link lands: no device is opened, nothing is written
// and no answer is ever read.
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
};
