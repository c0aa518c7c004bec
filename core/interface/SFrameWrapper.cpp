/*
 * Numbers frames, holds a private copy of their bytes and turns a frame into one line of log text.
 * The creating thread gets a frame with its key already set, fills it through setData and then
 * hands it on. The text form joins two name tables, one for channels and one for control types,
 * with the board name from the dictionary. The key counter is the only state that frames share.
 */
#include "core/interface/SFrameWrapper.h"

#include "runtime/utils/CDictUtils.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
// Atomic because frames are created on several threads, and two of them must not draw the same
// key.
std::atomic<uint64_t> g_frameKeyCounter{0};
}

// The counter is raised before it is read, so the first frame gets key 1 and the next one 2.
SFrameWrapper::SFrameWrapper() : frameKey(++g_frameKeyCounter) {}

// The connection behind interface.bev is not owned: the pointer is only cleared, never freed here.
// The bytes go with the unique_ptr.
SFrameWrapper::~SFrameWrapper()
{
    interface = tagSInterface{};
    bufferSize = 0;
}

// The bytes must not point into this frame's own data, because reset frees the old buffer before
// the copy is made. Length 0 leaves data null, which the senders take as nothing to send.
void SFrameWrapper::setData(const uint8_t* bytes, std::size_t length)
{
    data.reset(length ? new uint8_t[length] : nullptr);
    if (length != 0) {
        std::memcpy(data.get(), bytes, length);
    }
    bufferSize = length;
}

// A value without a case of its own gets the placeholder text, so logging a frame never fails on
// its channel.
std::string SFrameWrapper::channelTypeToString(EFrameChannelType type)
{
    switch (type) {
        case FrameChannelType_FTA_SPI: return "FrameChannelType_FTA_SPI";
        case FrameChannelType_HTA_LAN: return "FrameChannelType_HTA_LAN";
        case FrameChannelType_HTA_USB: return "FrameChannelType_HTA_USB";
        case FrameChannelType_HTA_RS232: return "FrameChannelType_HTA_RS232";
        case FrameChannelType_FATA_RS232: return "FrameChannelType_FATA_RS232";
        case FrameChannelType_FTA_LAN: return "FrameChannelType_FTA_LAN";
        case FrameChannelType_ATF_SPI: return "FrameChannelType_ATF_SPI";
        case FrameChannelType_ATF_LAN: return "FrameChannelType_ATF_LAN";
        case FrameChannelType_ATH_LAN: return "FrameChannelType_ATH_LAN";
        case FrameChannelType_ATH_USB: return "FrameChannelType_ATH_USB";
        case FrameChannelType_ATH_RS232: return "FrameChannelType_ATH_RS232";
        case FrameChannelType_ATFA_RS232: return "FrameChannelType_ATFA_RS232";
        case FrameChannelType_LATA_RS232: return "FrameChannelType_LATA_RS232";
        case FrameChannelType_ATLA_RS232: return "FrameChannelType_ATLA_RS232";
        case FrameChannelType_COUNT: return "FrameChannelType_COUNT";
        case FrameChannelType_COMPOSITE: return "FrameChannelType_COMPOSITE";
        case FrameChannelType_UNKNOW: return "FrameChannelType_UNKNOW";
        default: return "channelType_XXXXXXXXXXXXXXXX";
    }
}

std::string SFrameWrapper::ctlTypeToString(EFrameControlType type)
{
    switch (type) {
        case FrameControlType_UPGRADE_ATFA_RS232: return "FrameControlType_UPGRADE_ATFA_RS232";
        case FrameControlType_DETECTRCV_AUTOMATIC: return "FrameControlType_DETECTRCV_AUTOMATIC";
        case FrameControlType_TRANSPARENT_RCV: return "FrameControlType_TRANSPARENT_RCV";
        case FrameControlType_INTERRUPT_RCV: return "FrameControlType_INTERRUPT_RCV";
        case FrameControlType_UNKNOWN: return "FrameControlType_UNKNOWN";
        default: return "FrameControlType_XXXXX";
    }
}

std::string SFrameWrapper::toString() const
{
    char text[1024];
    // Each number is widened to unsigned long because a variadic call does not check its arguments
    // against %lu. Text beyond 1023 characters is cut, still terminated.
    std::snprintf(text, sizeof(text),
                  "info : %lu bufferSize %lu channelType %s controlType %s tm %lu time %lu  interval %lu "
                  "boardType %s slot %lu unsharedBandwithChipIdx %lu",
                  static_cast<unsigned long>(frameKey), static_cast<unsigned long>(bufferSize),
                  channelTypeToString(channelType).c_str(), ctlTypeToString(ctlType).c_str(),
                  static_cast<unsigned long>(timeStamp), static_cast<unsigned long>(time),
                  static_cast<unsigned long>(interval.getValue()), CDictUtils::boardType(boardType).c_str(),
                  static_cast<unsigned long>(slot), static_cast<unsigned long>(unsharedBandwithChipIdx));
    // Appended outside the fixed buffer, so a long debug text is not cut.
    return std::string(text) + " debug: " + debug;
}
