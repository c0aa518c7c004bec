#pragma once

#include <memory>

class COutputBaseFrame;

// Owns the output threads and routes every output frame to the thread of its channel.
class COutputManager {
public:
    COutputManager();
    virtual ~COutputManager();

    void setOutputBaseFrame(const std::shared_ptr<COutputBaseFrame>& frame);
};
