#pragma once

#include "module/uDisk/SUDiskTypes.h"
#include "runtime/utils/CSingleton.h"

// The observer of the USB-disk requests that import a parameter backup from a disk (operation 2)
// and export one onto it (operation 3).
//
// STAND-IN until the backup import and export from and to a USB disk land: it records each request
// of its own operations in CStandInRequests and moves no file. Replaced in place by the class of
// this name.
class CUDiskBackUpFile : public IUDiskObserver, public CSingleton<CUDiskBackUpFile> {
public:
    bool UDiskObserver() override;
};
