#pragma once

#include "runtime/utils/CSingleton.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class II2cDriver;

// One I2C bus through i2c-dev, one transfer at a time. Device addresses are
// given in 8-bit form (the 7-bit address shifted left by one).
class CIICBase {
public:
    explicit CIICBase(const std::string& path);
    virtual ~CIICBase();

    int ReadByte(uint8_t devAddr, uint8_t regAddr, uint8_t* data, int len);
    int WriteByte(uint8_t devAddr, uint8_t* data, int len);

    CIICBase(const CIICBase&) = delete;
    CIICBase& operator=(const CIICBase&) = delete;

protected:
    std::string m_path;
    int m_fd = -1;
    std::mutex m_mutex;

private:
    // The kernel side; tests hand in scripted devices through II2cDriver::install.
    std::shared_ptr<II2cDriver> m_driver;
};

class CIIC : public CIICBase, public CSingleton<CIIC> {
public:
    CIIC();
};

// Bus 7: the RK module.
class CIIC7 : public CIICBase, public CSingleton<CIIC7> {
public:
    CIIC7();
};
