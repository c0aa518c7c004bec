#pragma once

#include "core/interface/CBaseFrame.h"

#include <memory>
#include <string>

struct SFrameWrapper;

// Base of the frames of the LED receiving cards. A frame is complete and
// ready on arrival; process runs localProcess and response queues each
// returned frame for output.
class CRcvCardToArmBaseFrame : public CBaseFrame {
public:
    explicit CRcvCardToArmBaseFrame(std::string className);
    ~CRcvCardToArmBaseFrame() override;

    void setFrameWrapper(std::shared_ptr<SFrameWrapper> frame) override;
    bool isComplete() override;
    bool isReady() override;
    FrameList process() override;
    void response(const std::shared_ptr<SFrameWrapper>& frame) override;

protected:
    // The frame's own work; the frames to send back.
    virtual FrameList localProcess();
};

// Receiving-card frame 08: nothing to do with it.
class CRcvCardToArmFrame08 : public CRcvCardToArmBaseFrame {
public:
    explicit CRcvCardToArmFrame08(std::string className);
    ~CRcvCardToArmFrame08() override;

    FrameList process() override;
};
