#pragma once

#include "core/interface/ESubBoardID.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct bufferevent;

// Kind of host on a TCP connection, set by the subscription command.
using tagEInterfaceSource = uint8_t;

// Channel of a frame: where it came from or must go. Selects the parser of an
// input frame and the output thread of an output frame.
enum EFrameChannelType : int32_t {
    FrameChannelType_UNKNOW = -1,
    FrameChannelType_FTA_SPI = 0,
    FrameChannelType_HTA_LAN = 1,
    FrameChannelType_HTA_USB = 2,
    FrameChannelType_HTA_RS232 = 3,
    FrameChannelType_FATA_RS232 = 4,
    FrameChannelType_FTA_LAN = 5,
    FrameChannelType_ATF_SPI = 6,
    FrameChannelType_ATF_LAN = 7,
    FrameChannelType_ATH_LAN = 8,
    FrameChannelType_ATH_USB = 9,
    FrameChannelType_ATH_RS232 = 10,
    FrameChannelType_ATFA_RS232 = 11,
    FrameChannelType_LATA_RS232 = 13,
    FrameChannelType_ATLA_RS232 = 14,
    FrameChannelType_IIC7 = 15,
    FrameChannelType_COUNT = 16,
    FrameChannelType_COMPOSITE = 255,
};

// How the output side treats a frame.
enum EFrameControlType : int32_t {
    FrameControlType_UNKNOWN = -1,
    FrameControlType_UPGRADE_ATFA_RS232 = 0,
    FrameControlType_DETECTRCV_AUTOMATIC = 1,
    FrameControlType_TRANSPARENT_RCV = 2,
    FrameControlType_INTERRUPT_RCV = 3,
};

// The requesting interface: where a frame came from, so that an answer can go back.
struct tagSInterface {
    int64_t handle = 0;                 // UDP/raw/UART descriptor; 0 for TCP connections
    uint8_t peerAddress[16] = {};       // UDP sender sockaddr_in, or raw link-layer address
    struct bufferevent* bev = nullptr;  // TCP connection, null otherwise
    tagEInterfaceSource source = 0;
    // With bev, names one TCP connection: a later connection may get the same
    // handle, never the same generation. An answer goes only to the
    // connection of its generation; 0 names none.
    uint64_t generation = 0;
};

// One frame in flight, always passed by shared pointer. Filled completely by
// the thread that creates it before being handed on.
struct SFrameWrapper {
    SFrameWrapper();
    ~SFrameWrapper();
    SFrameWrapper(const SFrameWrapper&) = delete;
    SFrameWrapper& operator=(const SFrameWrapper&) = delete;

    tagSInterface interface;
    EFrameChannelType channelType = FrameChannelType_UNKNOW;
    EFrameControlType ctlType = FrameControlType_UNKNOWN;
    int32_t priority = 1;
    uint64_t time = 0;       // microseconds since the data manager started, set when queued
    uint64_t timeStamp = 0;  // sequence number stamped by the output manager ("tm")
    CframeIntervalUs interval;
    CframeIntervalUs previousInterval;
    uint8_t isDelayFrame = 0;
    uint16_t slot = 0;  // 0xFFFF: all slots
    ESubBoardID boardType = Board_Invalid;
    uint64_t frameKey;
    uint8_t unsharedBandwithChipIdx = 0;
    std::unique_ptr<uint8_t[]> data;
    uint64_t bufferSize = 0;
    uint32_t sendEnable = 1;
    std::string debug;

    // Replaces the bytes with a copy of `bytes`.
    void setData(const uint8_t* bytes, std::size_t length);

    std::string toString() const;
    static std::string channelTypeToString(EFrameChannelType type);
    static std::string ctlTypeToString(EFrameControlType type);
};
