#pragma once

struct SFrameWrapper;

// Logs the whole frame at debug level as hexadecimal text, 16 bytes a line, each line as
// " 0x<line>:  <b0> <b1> ..."; nothing when debug logging is off or the frame is empty.
void logFrameHex(const SFrameWrapper* frame);
