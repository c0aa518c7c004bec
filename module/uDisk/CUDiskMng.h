#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/uDisk/SUDiskTypes.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/thread/IBaseThread.h"
#include "runtime/thread/ObjectObserver.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPeriodicLog;
class CUDiskSimulator;

// Watches the main board's two USB ports: once a second its thread reads the mount table, asks blkid
// who the SCSI disks are and walks the USB controller's sysfs tree for their ports, and keeps one
// disk object per mounted disk. When the set of disks changes it records the ports in the basic
// data and pushes 0x0060 and the six file lists to the hosts. It is also the entry of the hosts'
// USB-disk requests, which it hands to its observers (upgrade files, backups), one request at a
// time, and it answers the queries for disks and their file lists.
class CUDiskMng : public IBaseThread, public ObjectObserver<IUDiskObserver> {
public:
    static constexpr std::size_t kCommandBufferSize = 2048;
    static constexpr const char* kMountTable = "/proc/mounts";
    static constexpr const char* kDefaultBlkid = "/bin/blkid";
    // The sysfs directories of the two ports, in walking order.
    static constexpr std::array<const char*, 2> kPortDirs = {
        "/sys/devices/platform/fe3c0000.usb/usb2/2-1/2-1.2/2-1.2:1.0",
        "/sys/devices/platform/fe3c0000.usb/usb2/2-1/2-1.1/2-1.1:1.0",
    };

    // Attaches the two observers.
    CUDiskMng();
    ~CUDiskMng() override;
    CUDiskMng(const CUDiskMng&) = delete;
    CUDiskMng& operator=(const CUDiskMng&) = delete;

    void startUDiskDetectThread();

    bool refreshMountInfo(std::map<std::string, std::string>& mounts);
    bool getUdiskBlkID(std::map<ESDFLODAR, SUDiskBlkID>& ids);
    bool getUdiskMatchInfo(std::map<EUSBID, ESDFLODAR>& ports);
    // True only when the disk list was replaced.
    bool refreshUDiskVct(std::map<std::string, std::string> mounts, std::map<EUSBID, SUDiskBlkID> disks);
    // One detection pass without the pacing sleep; true when the disk list changed.
    bool detectOnce();

    // Host requests; false when refused (the observers' outcome does not count).
    bool UDiskFileToDevice(const std::vector<uint8_t>& request);
    bool DeviceFileToUDisk(const std::vector<uint8_t>& request);
    bool SetCmdSource(uint16_t cmdId, const tagSInterface& from);
    bool GetCmdSource(uint16_t& cmdId, tagSInterface& from) const;
    // The request being handled; observers read it while the request is served.
    const uint8_t* GetCmdBuff() const { return m_cmdBuf.get(); }
    EUDiskOpType GetUDiskOpType() const { return m_opType; }
    bool notifyAllReceiver();

    std::map<EUSBID, std::vector<std::string>> GetAllUDiskFiles(EUDiskFileType type);
    std::vector<std::string> GetSingleUDiskFiles(EUSBID port, EUDiskFileType type);
    std::shared_ptr<CUDiskSimulator> GetUDisk(EUSBID port);
    std::vector<std::shared_ptr<CUDiskSimulator>> getUDisks() const;

    // The last request's sequence number and buffer, as copies.
    uint16_t cmdSequence() const;
    std::vector<uint8_t> commandBuffer() const;

    // The pass's one-second pace; tests put a fast one in.
    static CSleepSeam& sleepSeam();

protected:
    void ThreadRun() override;

private:
    bool takeRequest(const std::vector<uint8_t>& request, EUDiskOpType op, const char* refusal);
    static std::vector<std::string> filesOf(const CUDiskSimulator& disk, EUDiskFileType type);

    // Serialises the host requests: each is copied in and served to its end before the next.
    mutable std::mutex m_requestMutex;
    EUDiskOpType m_opType = UDISK_OP_NONE;
    mutable std::mutex m_diskMutex;
    std::vector<std::shared_ptr<CUDiskSimulator>> m_uDiskVct;
    std::unique_ptr<uint8_t[]> m_cmdBuf;
    mutable std::mutex m_sourceMutex;
    uint16_t m_cmdId = 0;
    tagSInterface m_interface{};
    // The pass runs every second: a failure that lasts is logged once a minute, a blkid the machine
    // does not have once.
    std::unique_ptr<CPeriodicLog> m_lines;
};
