/*
 * Opens the logs under the device's name at start-up; run returns at once and unInit has nothing
 * to undo.
 */
#include "runtime/app/CApplication.h"

#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/log/CLog.h"

CApplication theApp;

int CApplication::init(int&, char**)
{
    CLog::init(CDifferenceTypeFactory::getInstance()->getDeviceName(), CConfigure().getLogDir());
    return 0;
}

void CApplication::unInit() {}

int CApplication::run()
{
    return 0;
}
