/*
 * Warns in the log that the named command was not carried out.
 */
#include "module/htaFrame/CStandInCommands00.h"

#include <spdlog/spdlog.h>

void logStandInCommand00(const std::string& name)
{
    spdlog::warn("{} not carried out: its operation is not part of this build yet", name);
}
