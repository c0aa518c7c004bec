#pragma once

#include "core/parser/CAbstractParser.h"

#include <memory>
#include <mutex>

struct SFrameWrapper;

// Parser of host frames (TCP, UDP, serial lines, front panel, light board):
// joins split commands, finds the handler of each command and runs it.
class CHtaParser : public CAbstractParser {
public:
    static constexpr long kSlowFrameMs = 100;

    static CHtaParser* getInstance();
    // Deletes the parser and the reassembler; used once at shutdown.
    static void releaseInstance();

    CHtaParser();
    ~CHtaParser() override;

    int setInputFrame(std::shared_ptr<SFrameWrapper> frame) override;

private:
    static CHtaParser* m_pInstance;
    static std::mutex s_instanceMutex;
};
