#pragma once

#include <memory>

struct SFrameWrapper;

// Parser of host frames: finds the handler of each command and runs it.
class CHtaParser {
public:
    static CHtaParser* getInstance();
    static void releaseInstance();

    virtual ~CHtaParser() = default;
    virtual int setInputFrame(std::shared_ptr<SFrameWrapper> frame);

private:
    static CHtaParser* m_pInstance;
};
