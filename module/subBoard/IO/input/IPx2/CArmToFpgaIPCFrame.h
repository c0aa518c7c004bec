#pragma once

// STAND-IN until the IP input cards' frames land: the camera operations on IP cards are recorded,
// not sent, since no IP card can be driven yet. The IP-card frame builder replaces this class in
// place and keeps its names.

#include "module/base/simulator/ESubBoardID.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class CArmToFpgaIPCFrame {
public:
    static constexpr uint16_t kAll = 0xFFFF;
    static constexpr std::size_t kKeptRequests = 64;

    struct SDeleteRequest {
        uint16_t slot = 0;
        ESubBoardID boardType{};
        uint8_t channel = 0;
        uint16_t camera = 0;
        std::vector<uint16_t> cameras;
    };

    // Deletes cameras on IP cards; kAll for the slot or the camera means every one.
    static void setIpcDeleteIpc(uint16_t slot, ESubBoardID boardType, uint8_t channel, uint16_t camera,
                                std::vector<uint16_t> cameras = {})
    {
        std::lock_guard lock(mutex());
        // Hosts can repeat what leads here; the record keeps the newest only.
        if (requests().size() >= kKeptRequests) {
            requests().erase(requests().begin());
        }
        requests().push_back({slot, boardType, channel, camera, std::move(cameras)});
    }

    // The delete requests made so far, oldest first; taking them empties the record.
    static std::vector<SDeleteRequest> takeDeleteRequests()
    {
        std::lock_guard lock(mutex());
        std::vector<SDeleteRequest> taken;
        taken.swap(requests());
        return taken;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<SDeleteRequest>& requests()
    {
        static std::vector<SDeleteRequest> r;
        return r;
    }
};
