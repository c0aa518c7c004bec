#pragma once

#include <cstdint>

// The program's event loop run on a thread of the test process (so a test can
// reach into the program's singletons), listening for hosts on a free port.
// One per process at a time: the loop is a singleton and ends on SIGINT.
namespace InProcessLoop {
// Starts the loop and waits (bounded) until it accepts connections; returns its port. A UDP host
// port other than 0 also opens the UDP host channel there.
uint16_t start(uint16_t udpPort = 0);
// Ends the loop and waits for its thread.
void stop();
// Between a start and its stop.
bool running();
// At the end of the test process: ends the loop, and when the centre manager was made, the
// program's threads as the program ends them at its stop, before the singletons go in the order of
// their first use.
void end();
}  // namespace InProcessLoop
