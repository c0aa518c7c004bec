#pragma once

#include <cstdint>

// Parameters of one serial line as reported to the host: the speed as a
// termios speed code, data bits and two further values.
struct tagSUartParam {
    uint32_t speed = 0;
    uint32_t dataBits = 0;
    uint32_t param2 = 0;
    uint32_t param3 = 0;
};
