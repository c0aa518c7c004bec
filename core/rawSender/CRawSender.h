#pragma once

#include "core/rawSender/CBaseSender.h"

// The sender that writes each frame as one packet on its raw link.
class CRawSender : public CBaseSender {
public:
    ~CRawSender() override;
    // Bytes sent, or -1 when the send failed.
    int sendData(const std::shared_ptr<SFrameWrapper>& frame) override;
};
