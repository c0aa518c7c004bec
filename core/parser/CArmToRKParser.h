#pragma once

#include <memory>
#include <mutex>

struct SFrameWrapper;

// Parser of the frames of the RK module on I2C bus 7.
//
// STAND-IN: the parser is not written yet; every frame is logged and dropped.
class CArmToRKParser {
public:
    static CArmToRKParser* getInstance();
    static void releaseInstance();

    virtual ~CArmToRKParser() = default;
    virtual int setInputFrame(std::shared_ptr<SFrameWrapper> frame);

private:
    static std::mutex m_instanceMutex;
    static CArmToRKParser* m_pInstance;
};
