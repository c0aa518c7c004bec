#pragma once

#include "core/interface/IDataToHost.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// Answer 0x01B0: the back-board status word of the device and the local date and time, 39 bytes.
// Both are read when the answer is written, so a queued push carries the moment it is sent.
class CDetect01b0 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x01B0;
    static constexpr uint32_t kLength = 39;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit CDetect01b0(std::string className = "CDetect01b0");
    uint32_t doDetect() override;

    // The clock the answer reads; tests put one of their own in place. Null: the system clock.
    static void setClock(Clock clock);
};

// Push twin of answer 0x01B0, sent when the back board goes or comes and on the FPGA-answer timer
// while the device has one.
class CUpload01b0 : public CDetect01b0 {
public:
    explicit CUpload01b0(std::string className = "CUpload01b0") : CDetect01b0(std::move(className)) {}
};
