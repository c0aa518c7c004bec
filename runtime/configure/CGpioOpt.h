#pragma once

// Reads and sets GPIO lines of the system-on-chip through the GPIO character
// device. Nothing is kept between calls: each call opens and closes the device,
// so any thread may call at any time.
class CGpioOpt {
public:
    // 1 after the write (whose result the driver does not report usefully), -1
    // when the device cannot be opened.
    static int gpioSet(int gpio, bool value);

    // The level byte the driver leaves (0 or 1 in practice); -1 when the device
    // cannot be opened or the driver's read fails.
    static int gpioGet(int gpio);

    // For a GPIO node that did not open, with errno as the open left it. A machine without the
    // node (a development host) says so once at info level, later at debug; a node that is there
    // and does not open stays an error.
    static void logOpenFailure(const char* text);
};
