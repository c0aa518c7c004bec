#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/libevent/SHostConnection.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

struct bufferevent;
struct tagSTcpClientContext;

// The host connections of the channel, by handle, with what is counted of them: the connections
// from each address of the network (for the limits at accept) and those that carry each source.
// Only the loop adds or takes out a connection (the context is freed there); other threads find
// one by handle and generation under the lock, so a closed connection is never confused with a
// later one at the same handle.
class CHostConnectionTable {
public:
    using Map = std::map<bufferevent*, tagSTcpClientContext*>;
    struct SCounts {
        std::size_t inAll = 0;
        std::size_t fromHost = 0;  // from that address of the network; none for a local program
    };

    // The lock of the table; findLocked and forEachLocked under it.
    std::mutex& mutex() { return m_mutex; }
    tagSTcpClientContext* findLocked(bufferevent* bev, uint64_t generation);
    template <typename Function>
    void forEachLocked(Function&& function)
    {
        for (const auto& [bev, context] : m_clients) {
            function(*context);
        }
    }
    // The connection of that handle and generation, or null; for the loop thread.
    tagSTcpClientContext* find(bufferevent* bev, uint64_t generation);
    // The context of `bev`; another thread may only test the answer against null.
    tagSTcpClientContext* find(bufferevent* bev);
    // The connections now; for the loop thread, which alone frees them.
    std::vector<tagSTcpClientContext*> all();
    // The connections counted against the limits of a new one from `address`.
    SCounts counts(uint32_t address, bool loopback);

    // Any thread: copies of what the table holds now.
    std::optional<SHostConnection> info(bufferevent* bev, uint64_t generation);
    std::optional<SHostConnection> bySource(tagEInterfaceSource source);
    std::vector<SHostConnection> uploadData();
    tagEInterfaceSource sourceOf(bufferevent* bev, uint64_t generation);
    bool setSource(bufferevent* bev, uint64_t generation, tagEInterfaceSource source, bool activeUploadData,
                   bool onlyUploadOtherObject);
    void restartHeartBeat(bufferevent* bev);

    // Loop thread: the ends of connections.
    void add(tagSTcpClientContext* context);
    // Marks the connection ended; the context when its end is to be told now (the first time).
    tagSTcpClientContext* disable(bufferevent* bev);
    // Takes out the connections marked ended, or the one of `bev` (ended now), for the caller to free.
    std::vector<tagSTcpClientContext*> takeInactive();
    std::vector<tagSTcpClientContext*> take(bufferevent* bev);
    // Takes out every connection.
    Map takeAll();

private:
    // Under the lock: takes a context out of the map.
    void retireLocked(Map::iterator it, std::vector<tagSTcpClientContext*>& retired);

    std::mutex m_mutex;
    Map m_clients;
    // Connections in m_clients per address of the network (local programs are not counted here).
    std::unordered_map<uint32_t, std::size_t> m_hostConnections;
    // How many connections in m_clients carry each source: the relay asks on
    // every read whether its peer has connected, and most answers are "no".
    std::map<tagEInterfaceSource, std::size_t> m_sourceCounts;
};
