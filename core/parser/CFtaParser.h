#pragma once

#include <memory>
#include <mutex>

struct SFrameWrapper;

// Parser of the FPGAs' answer frames (SPI and raw Ethernet).
//
// STAND-IN: the parser is not written yet; every frame is logged and dropped.
class CFtaParser {
public:
    static CFtaParser* getInstance();
    static void releaseInstance();

    virtual ~CFtaParser() = default;
    virtual int setInputFrame(std::shared_ptr<SFrameWrapper> frame);
    // Restarts the count-down after which the boards are taken as gone.
    void startBoardTimeOutTimer(int ms);

private:
    static std::mutex m_instanceMutex;
    static CFtaParser* m_pInstance;
};
