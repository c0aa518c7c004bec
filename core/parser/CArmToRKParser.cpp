/*
 * Adds only the shared instance; frame handling is inherited from CAbstractParser.
 */
#include "core/parser/CArmToRKParser.h"

CArmToRKParser* CArmToRKParser::getInstance()
{
    static CArmToRKParser instance;
    return &instance;
}

CArmToRKParser::CArmToRKParser() = default;

CArmToRKParser::~CArmToRKParser() = default;
