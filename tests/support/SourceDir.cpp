/*
 * Turns the build's VORA_SOURCE_DIR macro into a function tests can link against.
 */
#include "SourceDir.h"

const char* testSourceDir()
{
    return VORA_SOURCE_DIR;
}
