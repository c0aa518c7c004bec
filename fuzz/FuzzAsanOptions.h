#pragma once

// AddressSanitizer keeps freed memory aside to catch late uses, 256 MiB of it by default. A target
// that loads the whole program rests at about 300 MiB with the sanitizers' shadow; the default
// quarantine on top would pass the runs' 512 MiB bound with no byte more held by the program, so
// the targets that include this keep 64 MiB aside. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=64";
}
