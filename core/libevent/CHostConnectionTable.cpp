/*
 * Keeps a map from handle to context and two tallies, by source and by network address, all
 * changed under one mutex so that they agree. A context enters through add, is marked ended by
 * disable, and leaves through takeInactive, take or takeAll, which hand back the pointers so that
 * the freeing happens outside the lock. The lookups meant for other threads copy the fields while
 * the lock is held, so their results stay usable after the context is gone.
 */
#include "core/libevent/CHostConnectionTable.h"

#include "core/libevent/STcpClientContext.h"

#include <spdlog/spdlog.h>

namespace {
// A copy for other threads; under the table's lock.
SHostConnection connectionOf(const tagSTcpClientContext& context)
{
    SHostConnection connection;
    connection.bev = context.bev;
    connection.generation = context.generation;
    connection.source = context.source;
    connection.active = context.active != 0;
    connection.activeUploadData = context.activeUploadData != 0;
    connection.onlyUploadOtherObject = context.bOnlyUploadOtherOject != 0;
    return connection;
}
}  // namespace

// Takes no lock itself: m_mutex is not recursive, so methods that already hold it call this one,
// and calling find() from them would deadlock.
tagSTcpClientContext* CHostConnectionTable::findLocked(bufferevent* bev, uint64_t generation)
{
    auto it = m_clients.find(bev);
    if (it == m_clients.end() || it->second->generation != generation) {
        return nullptr;
    }
    return it->second;
}

tagSTcpClientContext* CHostConnectionTable::find(bufferevent* bev, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return findLocked(bev, generation);
}

tagSTcpClientContext* CHostConnectionTable::find(bufferevent* bev)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find(bev);
    return it == m_clients.end() ? nullptr : it->second;
}

std::vector<tagSTcpClientContext*> CHostConnectionTable::all()
{
    std::vector<tagSTcpClientContext*> contexts;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [bev, context] : m_clients) {
        contexts.push_back(context);
    }
    return contexts;
}

CHostConnectionTable::SCounts CHostConnectionTable::counts(uint32_t address, bool loopback)
{
    SCounts counts;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Connections marked ended still count here until they are taken out of the map.
    counts.inAll = m_clients.size();
    if (!loopback) {
        // A find rather than operator[], so that asking about an address leaves no empty entry
        // behind.
        const auto it = m_hostConnections.find(address);
        counts.fromHost = it == m_hostConnections.end() ? 0 : it->second;
    }
    return counts;
}

std::optional<SHostConnection> CHostConnectionTable::info(bufferevent* bev, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const tagSTcpClientContext* context = findLocked(bev, generation)) {
        return connectionOf(*context);
    }
    return std::nullopt;
}

std::optional<SHostConnection> CHostConnectionTable::bySource(tagEInterfaceSource source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Spares the walk over the map when no connection carries the source. Ended connections not
    // yet taken out are still counted, so a nonzero count can end in nullopt below.
    const auto counted = m_sourceCounts.find(source);
    if (counted == m_sourceCounts.end() || counted->second == 0) {
        return std::nullopt;
    }
    for (const auto& [bev, context] : m_clients) {
        // The map is ordered by handle: of several active connections with this source, the first
        // in that order answers, not the latest one.
        if (context->active && context->source == source) {
            return connectionOf(*context);
        }
    }
    return std::nullopt;
}

std::vector<SHostConnection> CHostConnectionTable::uploadData()
{
    std::vector<SHostConnection> result;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [bev, context] : m_clients) {
        if (context->activeUploadData) {
            result.push_back(connectionOf(*context));
        }
    }
    return result;
}

tagEInterfaceSource CHostConnectionTable::sourceOf(bufferevent* bev, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const tagSTcpClientContext* context = findLocked(bev, generation);
    // An ended connection stays in the map for a while, so its source is withheld here; 0 answers
    // for it as for an unknown one.
    if (context == nullptr || !context->active) {
        return 0;
    }
    return context->source;
}

bool CHostConnectionTable::setSource(bufferevent* bev, uint64_t generation, tagEInterfaceSource source,
                                     bool activeUploadData, bool onlyUploadOtherObject)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    tagSTcpClientContext* context = findLocked(bev, generation);
    if (context == nullptr) {
        return false;
    }
    // The tallies move before the field is overwritten, since the old source names the entry to
    // lower. Setting the same source again is harmless: 2 goes to 1 and back to 2.
    --m_sourceCounts[context->source];
    ++m_sourceCounts[source];
    context->source = source;
    context->activeUploadData = activeUploadData ? 1 : 0;
    context->bOnlyUploadOtherOject = onlyUploadOtherObject ? 1 : 0;
    return true;
}

void CHostConnectionTable::restartHeartBeat(bufferevent* bev)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find(bev);
    if (it != m_clients.end()) {
        // Restarted under the lock, so that the loop cannot take the context out and free it
        // meanwhile.
        it->second->heartBeatTimer->restart();
    }
}

void CHostConnectionTable::add(tagSTcpClientContext* context)
{
    spdlog::info("CLibevent::addTcpClientContext bev addr:{}", static_cast<void*>(context->bev));
    // The limits were checked at accept (CHostShares::admits): nothing beyond them gets here.
    std::lock_guard<std::mutex> lock(m_mutex);
    // An existing entry is left as it is by try_emplace. Its context is then taken off the tallies
    // before the new one is counted, so each handle counts once.
    auto [it, added] = m_clients.try_emplace(context->bev, context);
    if (!added) {
        --m_sourceCounts[it->second->source];
        if (!it->second->loopback) {
            --m_hostConnections[it->second->hostAddress];
        }
        it->second = context;
    }
    ++m_sourceCounts[context->source];
    if (!context->loopback) {
        ++m_hostConnections[context->hostAddress];
    }
}

tagSTcpClientContext* CHostConnectionTable::disable(bufferevent* bev)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find(bev);
    if (it == m_clients.end()) {
        return nullptr;
    }
    // Cleared on every call, while closeNoticed lets only the first one return the context. The
    // entry and its tallies stay until takeInactive or take.
    it->second->active = 0;
    if (it->second->closeNoticed) {
        return nullptr;
    }
    it->second->closeNoticed = true;
    return it->second;
}

void CHostConnectionTable::retireLocked(Map::iterator it, std::vector<tagSTcpClientContext*>& retired)
{
    retired.push_back(it->second);
    --m_sourceCounts[it->second->source];
    if (!it->second->loopback) {
        const auto host = m_hostConnections.find(it->second->hostAddress);
        // An address is forgotten with its last connection (1 to 0), so the map does not grow with
        // every host ever seen. Source entries may stay at 0, which bySource treats as none.
        if (host != m_hostConnections.end() && --host->second == 0) {
            m_hostConnections.erase(host);
        }
    }
    m_clients.erase(it);
}

std::vector<tagSTcpClientContext*> CHostConnectionTable::takeInactive()
{
    std::vector<tagSTcpClientContext*> retired;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        // Steps on before the erase in retireLocked, which invalidates only the iterator of the
        // erased entry.
        auto current = it++;
        if (!current->second->active) {
            retireLocked(current, retired);
        }
    }
    return retired;
}

// An unknown handle gives an empty list, so taking a connection twice never hands its context out
// twice.
std::vector<tagSTcpClientContext*> CHostConnectionTable::take(bufferevent* bev)
{
    std::vector<tagSTcpClientContext*> retired;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find(bev);
    if (it != m_clients.end()) {
        it->second->active = 0;
        retireLocked(it, retired);
    }
    return retired;
}

CHostConnectionTable::Map CHostConnectionTable::takeAll()
{
    Map clients;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The table is empty once the lock is released; unlike take, this leaves the active marks as
    // they were.
    clients.swap(m_clients);
    m_sourceCounts.clear();
    m_hostConnections.clear();
    return clients;
}
