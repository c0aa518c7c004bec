#pragma once

// STAND-IN base of the screen push twins whose answers belong to subsystems that have not landed
// yet (colour, 3D, presets, pictures, output ports, real-time parameters, split lines). A fill
// produces no packet: it records in CStandInRequests what it was asked to report, so that the log
// and the tests see which answer would have been pushed for which screen. Each owning subsystem
// replaces its classes in place (keeping the names and setters); this base goes with the last.

#include "core/interface/IDataToHost.h"
#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CScreenPushStandIn : public IDataToHost, public CUploadOutputGrpoup {
public:
    CScreenPushStandIn(std::string className, uint16_t answerId);

    // Records "<class name> <what>" and returns no packet.
    FrameList fillFrame(bool last) override;

protected:
    // What the next fill reports; by default the screens set with setOutputGroups ("og1,2").
    virtual std::string describeFill() const;
    // "1,2,3".
    static std::string listText(const std::vector<unsigned>& values);
};

// A stand-in push twin `Name` of answer `Id` on the stand-in base `Base` (this class or one that
// adds the setters of its family).
#define VORA_SCREEN_PUSH_STAND_IN(Name, Base, Id)                                        \
    class Name : public Base {                                                           \
    public:                                                                              \
        explicit Name(std::string className = #Name) : Base(std::move(className), Id) {} \
    }
