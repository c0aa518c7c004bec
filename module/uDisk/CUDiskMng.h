#pragma once

// STAND-IN until the USB-disk manager lands: the object the device model owns.
// Its detection thread is started later by the event loop; until the manager
// lands there is nothing to detect. Replaced in place by the class of the same name.
class CUDiskMng {
public:
    CUDiskMng() = default;
    ~CUDiskMng() = default;
    CUDiskMng(const CUDiskMng&) = delete;
    CUDiskMng& operator=(const CUDiskMng&) = delete;
};
