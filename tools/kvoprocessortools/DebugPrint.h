#pragma once

#include <cstdio>

// The daemon's debug lines go to standard error, each led by the function and
// the line that wrote it.
#define KVO_DEBUG(format, ...) \
    std::fprintf(stderr, "DEBUG( %s :%d):\t" format, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
