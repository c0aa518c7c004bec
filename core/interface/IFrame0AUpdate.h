#pragma once

#include <list>
#include <memory>

struct SFrameWrapper;

// Receiver of the grouped FPGA board-information packets (answer 0x0A) of one burst.
class IFrame0AUpdate {
public:
    virtual ~IFrame0AUpdate() = default;
    virtual void Frame0AUpdateData(const std::list<std::shared_ptr<SFrameWrapper>>& frames) = 0;
};
