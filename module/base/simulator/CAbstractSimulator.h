#pragma once

#include <memory>
#include <string>

struct SFrameWrapper;

// Interface of every object of the device model: it has a name and may be
// handed FPGA frames.
class CAbstractSimulator {
public:
    virtual ~CAbstractSimulator() = default;
    virtual std::string name() = 0;
    virtual void parse(const std::shared_ptr<SFrameWrapper>& frame) = 0;
};
