#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x0060: processor basic information (versions, capabilities,
// limits, identity, clock), always 300 bytes. The login password is never
// sent: its 16 bytes go out as zeros, the layout unchanged.
class CDetect0060 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0060;
    static constexpr uint32_t kLength = 300;
    static constexpr uint32_t kFeatureWord5 = 0x0C2E2DA7;

    explicit CDetect0060(std::string className);
    uint32_t doDetect() override;

    // The capability words built from the function-support record.
    static uint32_t capabilityWord1(uint32_t s0, uint8_t outputType);
    static uint32_t capabilityWord2(uint32_t s5, uint8_t deviceId);
    static uint32_t capabilityWord3(uint32_t s9, uint8_t deviceId);
    static uint32_t capabilityWord4(uint32_t s13);
    static uint32_t featureWord6(uint8_t deviceId);
};

// Push twin of answer 0x0060, pushed after a change of the basic information.
class CUpload0060 : public CDetect0060 {
public:
    CUpload0060(uint16_t answerId, const tagSInterface& from);
    explicit CUpload0060(std::string className);
};
