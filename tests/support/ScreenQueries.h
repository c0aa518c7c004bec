#pragma once

// The host's screen commands and queries as the whole-program tests send them: 0x100c in both
// encodings, the rename 0x100c/0x07, 0x0001/0x00 for one answer about a list of screens, and the
// names of answer 0x01B9.

#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/ServiceProcess.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace screenqueries {

using Bytes = std::vector<uint8_t>;

// Command 0x100c/`sub`, asking for an answer, its text in UTF-8 (or GBK).
inline Bytes screenCommand(uint8_t sub, uint16_t sn, const Bytes& payload, bool utf8 = true)
{
    Bytes frame = pushframes::hostFrame(0x100c, sub, sn, payload, 0x04);
    frame[10] = utf8 ? 1 : 0;
    return frame;
}

// The payload of 0x100c/0x07: screen `id` renamed.
inline Bytes rename07(uint8_t id, const std::string& name)
{
    Bytes p{id, 0, 0, 0, 0, 0, 0, 0};
    lebytes::put(p, 4, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    return p;
}

// The query 0x0001/0x00 for `answerId` about `screens`.
inline Bytes query(uint16_t answerId, uint16_t sn, const Bytes& screens = {})
{
    Bytes p(std::max<std::size_t>(24, 19 + screens.size()), 0);
    lebytes::put(p, 6, answerId, 2);
    p[18] = static_cast<uint8_t>(screens.size());
    std::copy(screens.begin(), screens.end(), p.begin() + 19);
    return pushframes::hostFrame(0x0001, 0x00, sn, p);
}

// The answer data of a query (its 8-byte frame header taken off); empty without an answer.
inline Bytes ask(HostConnection& host, uint16_t answerId, uint16_t sn, const Bytes& screens = {})
{
    if (!host.send(query(answerId, sn, screens))) {
        return {};
    }
    const Bytes frame = netportroad::receiveFrame(host);
    return frame.size() > 8 ? Bytes(frame.begin() + 8, frame.end()) : Bytes{};
}

// The names of answer 0x01B9, in record order; the records that fit, for a short answer.
inline std::vector<std::string> namesOf(const Bytes& answer)
{
    std::vector<std::string> names;
    if (answer.size() < 32) {
        return names;
    }
    for (std::size_t o = 32, n = 0; n < answer[12] && o + 12 <= answer.size(); ++n) {
        const std::size_t length = lebytes::le(answer, o + 8, 4);
        if (o + 12 + length > answer.size()) {
            break;
        }
        names.emplace_back(answer.begin() + static_cast<long>(o + 12),
                           answer.begin() + static_cast<long>(o + 12 + length));
        o += 12 + length;
    }
    return names;
}

}  // namespace screenqueries
