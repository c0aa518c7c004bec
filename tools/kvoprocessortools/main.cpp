/*
 * Hands the daemon its USB-disk thread and exits with its result.
 */
#include "CDetecteUsbThread.h"
#include "ToolsDaemonMain.h"

#include <memory>

int main()
{
    return runToolsDaemon(std::make_unique<CDetecteUsbThread>());
}
