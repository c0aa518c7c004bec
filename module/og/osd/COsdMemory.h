#pragma once

#include <malloc.h>

// A display's drawing, a picture's decoding or an import takes tens of MiB on whichever of the
// pool's threads runs it, and the allocator keeps what a thread freed in that thread's arena for
// its next use: forty threads would keep forty peaks. Once such work has ended, the free pages of
// every arena go back to the system.
inline void giveBackFreedMemory()
{
    malloc_trim(0);
}
