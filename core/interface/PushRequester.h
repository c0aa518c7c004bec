#pragma once

#include "core/interface/IDataToHost.h"

#include <cstring>

// The same answer id and the same requesting connection: a push of one cannot reach a host that a
// push of the other skips, or the reverse. What a waiting push may take in (mergePushData) must
// at least share this with it.
inline bool samePushRequester(const IDataToHost& a, const IDataToHost& b)
{
    const tagSInterface& x = a.getInterface();
    const tagSInterface& y = b.getInterface();
    return a.getCmdID() == b.getCmdID() && x.handle == y.handle && x.bev == y.bev && x.source == y.source &&
           x.generation == y.generation && std::memcmp(x.peerAddress, y.peerAddress, sizeof x.peerAddress) == 0;
}
