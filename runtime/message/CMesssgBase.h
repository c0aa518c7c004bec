#pragma once

#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

struct SFrameWrapper;

// A message of the message centre: delivered on the main loop to the handlers
// of its topic. Always created as a shared object and never copied.
class CMesssgBase {
public:
    explicit CMesssgBase(std::string topic, void* context = nullptr) : topic(std::move(topic)), context(context) {}
    virtual ~CMesssgBase() = default;

    std::string topic;
    // An object for the handler to act on; not owned.
    void* context = nullptr;
};

// About one screen ("MSG_EXTBP_AutoFreqMultInfo_Change", "MSG_Fade_Finish").
class CMesssgGroup : public CMesssgBase {
public:
    CMesssgGroup(std::string topic, SScreenGroupId groupId) : CMesssgBase(std::move(topic)), groupId(groupId) {}

    SScreenGroupId groupId;
};

// About one port of a card ("MSG_SetInputEDID_Notify").
class CMesssgBoard : public CMesssgBase {
public:
    CMesssgBoard(std::string topic, uint16_t slot, uint8_t boardType, uint16_t port)
        : CMesssgBase(std::move(topic)), slot(slot), boardType(boardType), port(port)
    {
    }

    uint16_t slot;
    uint8_t boardType;
    uint16_t port;  // port index on the card, 0 to 255
};

// A card plugged in or pulled out ("MSG_Hotplug_Notify").
class CMesssgHotplug : public CMesssgBase {
public:
    CMesssgHotplug(std::string topic, uint16_t slot, uint8_t boardType, uint8_t plugState)
        : CMesssgBase(std::move(topic)), slot(slot), boardType(boardType), plugState(plugState)
    {
    }

    uint16_t slot;
    uint8_t boardType;
    uint8_t plugState;
};

// A frame to send through the event-loop object in `context` ("MSG_SendDataToFPGA").
class CMesssgFrameWrapper : public CMesssgBase {
public:
    CMesssgFrameWrapper(std::string topic, std::shared_ptr<SFrameWrapper> frame, void* context)
        : CMesssgBase(std::move(topic), context), frame(std::move(frame))
    {
    }

    std::shared_ptr<SFrameWrapper> frame;
};
