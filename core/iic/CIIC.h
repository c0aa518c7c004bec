#pragma once

#include "runtime/utils/CSingleton.h"

#include <cstdint>
#include <mutex>
#include <string>

// One I2C bus through i2c-dev. Device addresses are given in 8-bit form.
//
// STAND-IN until the I2C buses land: nothing is opened and every transfer fails.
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
