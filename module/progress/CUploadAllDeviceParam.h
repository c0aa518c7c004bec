#pragma once

#include "core/interface/IDataToHost.h"

#include <memory>
#include <string>
#include <vector>

// The whole state of the device in one push, for the hosts after an operation that changed all of
// it at once (a factory reset, the restore or import of a backup). It owns one push object of
// each state answer and, when filled, first points the lists that change with the device (cards,
// screens, cameras, preview board) at what is there now, then joins their packets in the order
// the hosts rebuild their view in.
class CUploadAllDeviceParam : public IDataToHost {
public:
    explicit CUploadAllDeviceParam(std::string className = "CUploadAllDeviceParam");
    ~CUploadAllDeviceParam() override;
    // The members are owned here; a copy would share them with an object that may be gone.
    CUploadAllDeviceParam(const CUploadAllDeviceParam&) = delete;

    // The packets of all members; the flag is not used: each member is filled as not the last, so
    // an empty answer adds no packet and the others still go.
    FrameList fillFrame(bool last) override;

private:
    // Owned, in sub-push list order; also the members of the sub-push list, so that the stamps
    // reach them.
    std::vector<std::unique_ptr<IDataToHost>> m_parts;
};
