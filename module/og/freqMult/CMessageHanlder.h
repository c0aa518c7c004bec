#pragma once

#include <memory>

class CMesssgBase;

// Message-centre handlers that act on the device.
class CMessageHanlder {
public:
    // "MSG_EXTBP_AutoFreqMultInfo_Change": pushes the frequency-multiplication
    // state of the message's screen to the hosts.
    static void msgEXTBPAutoFreqMultInfoChange(std::shared_ptr<CMesssgBase> message);
};
