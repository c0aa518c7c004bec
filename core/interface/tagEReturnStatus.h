#pragma once

#include <cstdint>

// Status of a step or a command, carried as 16 bits in answers.
enum tagEReturnStatus : uint16_t { ReturnStatus_Success = 0, ReturnStatus_Running = 255, ReturnStatus_Failed = 258 };
