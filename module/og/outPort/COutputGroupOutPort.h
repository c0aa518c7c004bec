#pragma once

// STAND-IN: a screen's output-port mapping reduced to the number of its port areas. Hosts cannot
// map screens onto output ports yet, so a screen has none; tests set the count by hand. The output
// mapping replaces it and keeps the names.

#include <atomic>
#include <cstdint>

class COutputGroupOutPort {
public:
    // The number of port areas of the screen.
    uint32_t getOutputPortCnt() const { return m_portCnt.load(); }
    void setOutputPortCntForTesting(uint32_t count) { m_portCnt = count; }

private:
    std::atomic<uint32_t> m_portCnt{0};
};
