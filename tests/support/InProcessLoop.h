#pragma once

#include <cstdint>

// The program's event loop run on a thread of the test process (so a test can
// reach into the program's singletons), listening for hosts on a free port.
// One per process at a time: the loop is a singleton and ends on SIGINT.
namespace InProcessLoop {
// Starts the loop and waits (bounded) until it accepts connections; returns its port.
uint16_t start();
// Ends the loop and waits for its thread.
void stop();
}  // namespace InProcessLoop
