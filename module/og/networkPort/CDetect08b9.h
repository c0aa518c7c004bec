#pragma once

#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <cstddef>
#include <string>

class CDeviceSimulator;
class CNetworkPortGroupInfo;

// Answer 0x08b9: the network-port groups of the named screens. An 8-byte head, then per screen a
// 24-byte head (id, group count, enable) and per group, in rising index, its name, brightness and
// the ports of its list that are linked on a present card now. The answer ends at the last group
// record that fits whole.
class CDetect08b9 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x08B9;
    static constexpr std::size_t kAnswerHeadLength = 8;
    static constexpr std::size_t kScreenHeadLength = 24;
    static constexpr std::size_t kGroupHeadLength = 8;
    static constexpr std::size_t kGroupBlockLength = 12;
    static constexpr std::size_t kPortLength = 8;

    explicit CDetect08b9(std::string className);
    uint32_t doDetect() override;

private:
    // Writes one whole group record at `o` and moves `o` past it; false when it does not fit (`o`
    // then stands where the writing stopped).
    bool putGroup(CDeviceSimulator* device, const CNetworkPortGroupInfo& group, std::size_t& o);
};

// Push of answer 0x08b9 for the screens given to setOutputGroups, after a change of their groups.
class CUpload08b9 : public CUploadOutputGroupAnswer<CDetect08b9> {
public:
    using CUploadOutputGroupAnswer::CUploadOutputGroupAnswer;
};
