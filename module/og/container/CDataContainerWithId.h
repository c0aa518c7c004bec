#pragma once

#include "runtime/errorCode/CErrorCode.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// A value copy of one entry: its id, then the record.
template <class T>
struct copiedDataWrapper {
    uint32_t id = 0;
    T data{};
};

// Records kept in an order the host sees and, at the same time, under ids that never change while
// the entry lives. The smallest free id is handed out first, so ids the host freed come back before
// new ones. Holds no lock: the owner guards it (raw entries point into it and stay valid only until
// its next change).
template <class T>
class CDataContainerWithId {
public:
    static constexpr uint32_t kInvalidId = 0xFFFFFFFF;
    using RawEntry = std::pair<uint32_t, T*>;

    // Stores the record under the next id at the end of the order; the id, or kInvalidId when the
    // container is full (code 12).
    uint32_t addData(const T& data, CErrorCode& ec) { return add(T(data), ec); }
    uint32_t addData(T&& data, CErrorCode& ec) { return add(std::move(data), ec); }
    uint32_t addData(const T& data)
    {
        CErrorCode ec;
        return addData(data, ec);
    }
    uint32_t addData(T&& data)
    {
        CErrorCode ec;
        return addData(std::move(data), ec);
    }

    // Stores the record under the id it carries, at the end of the order: an id in use is refused
    // (15), then a full container (12).
    bool addIdData(const copiedDataWrapper<T>& wrapped, CErrorCode& ec)
    {
        ec.clear();
        if (m_entries.count(wrapped.id) != 0) {
            ec.reset(EErrorCode::argument_out_of_domain);
            return false;
        }
        if (isFull()) {
            ec.reset(EErrorCode::resource_quantity_limit_exceeded);
            return false;
        }
        m_entries.emplace(wrapped.id, wrapped.data);
        m_order.push_back(wrapped.id);
        if (wrapped.id == m_nextId) {
            advanceNextId();
        }
        return true;
    }
    bool addIdData(const copiedDataWrapper<T>& wrapped)
    {
        CErrorCode ec;
        return addIdData(wrapped, ec);
    }

    // Replaces the record of an id in use (15 otherwise) where it stands. The number of entries
    // does not change, so a full container replaces as well as any other.
    bool replaceDataById(uint32_t id, const T& data, CErrorCode& ec)
    {
        ec.clear();
        const auto found = m_entries.find(id);
        if (found == m_entries.end()) {
            ec.reset(EErrorCode::argument_out_of_domain);
            return false;
        }
        found->second = data;
        return true;
    }
    bool replaceDataById(uint32_t id, const T& data)
    {
        CErrorCode ec;
        return replaceDataById(id, data, ec);
    }

    // Removes an id in use (15 otherwise); its id becomes the next one when it is smaller.
    bool removeDataById(uint32_t id, CErrorCode& ec)
    {
        ec.clear();
        if (m_entries.erase(id) == 0) {
            ec.reset(EErrorCode::argument_out_of_domain);
            return false;
        }
        m_order.erase(std::find(m_order.begin(), m_order.end(), id));
        m_nextId = std::min(m_nextId, id);
        return true;
    }
    bool removeDataById(uint32_t id)
    {
        CErrorCode ec;
        return removeDataById(id, ec);
    }

    // Puts `movedId` directly before (after = false) or after `referenceId` in the order. Equal ids
    // are refused first (10), then ids not in use (15).
    bool moveDataById(uint32_t movedId, uint32_t referenceId, bool after, CErrorCode& ec)
    {
        ec.clear();
        if (movedId == referenceId) {
            ec.reset(EErrorCode::invalid_argument);
            return false;
        }
        if (m_entries.count(movedId) == 0 || m_entries.count(referenceId) == 0) {
            ec.reset(EErrorCode::argument_out_of_domain);
            return false;
        }
        m_order.erase(std::find(m_order.begin(), m_order.end(), movedId));
        auto at = std::find(m_order.begin(), m_order.end(), referenceId);
        if (after) {
            ++at;
        }
        m_order.insert(at, movedId);
        return true;
    }
    bool moveDataById(uint32_t movedId, uint32_t referenceId, bool after)
    {
        CErrorCode ec;
        return moveDataById(movedId, referenceId, after, ec);
    }

    std::vector<copiedDataWrapper<T>> getOrderedCopiedData() const
    {
        std::vector<copiedDataWrapper<T>> copies;
        copies.reserve(m_order.size());
        for (uint32_t id : m_order) {
            copies.push_back({id, m_entries.at(id)});
        }
        return copies;
    }
    std::vector<RawEntry> getOrderedRawData()
    {
        std::vector<RawEntry> raw;
        raw.reserve(m_order.size());
        for (uint32_t id : m_order) {
            raw.emplace_back(id, &m_entries.at(id));
        }
        return raw;
    }
    // Zero or one copy.
    std::vector<copiedDataWrapper<T>> getCopiedDataById(uint32_t id) const
    {
        const auto found = m_entries.find(id);
        if (found == m_entries.end()) {
            return {};
        }
        return {copiedDataWrapper<T>{id, found->second}};
    }
    // The entries whose record satisfies `pred`, in ascending id order (not in the user's order).
    std::vector<RawEntry> getRawDataIf(const std::function<bool(const T&)>& pred = nullptr)
    {
        std::vector<RawEntry> raw;
        for (auto& [id, data] : m_entries) {
            if (!pred || pred(data)) {
                raw.emplace_back(id, &data);
            }
        }
        return raw;
    }
    // One entry for each given id in use, in the order given.
    std::vector<RawEntry> getRawDataById(const std::vector<uint32_t>& ids)
    {
        std::vector<RawEntry> raw;
        for (uint32_t id : ids) {
            const auto found = m_entries.find(id);
            if (found != m_entries.end()) {
                raw.emplace_back(id, &found->second);
            }
        }
        return raw;
    }
    void forEachDataIf(const std::function<void(T&)>& action, const std::function<bool(const T&)>& pred = nullptr)
    {
        for (auto& [id, data] : m_entries) {
            if (!pred || pred(data)) {
                action(data);
            }
        }
    }

    // Sets the capacity; entries beyond it (the last ones in the order) are removed.
    void resetMaxCnt(uint32_t maxCnt)
    {
        m_maxCnt = maxCnt;
        while (m_order.size() > maxCnt) {
            const uint32_t id = m_order.back();
            m_order.pop_back();
            m_entries.erase(id);
            m_nextId = std::min(m_nextId, id);
        }
    }

    // Empties the container; ids start again at 0.
    void clear()
    {
        m_entries.clear();
        m_order.clear();
        m_nextId = 0;
    }

    uint32_t getNextId() const { return m_nextId; }
    uint32_t getMaxCnt() const { return m_maxCnt; }
    std::size_t size() const { return m_order.size(); }

private:
    bool isFull() const { return m_order.size() >= m_maxCnt; }

    uint32_t add(T&& data, CErrorCode& ec)
    {
        ec.clear();
        if (isFull()) {
            ec.reset(EErrorCode::resource_quantity_limit_exceeded);
            return kInvalidId;
        }
        const uint32_t id = m_nextId;
        m_entries.emplace(id, std::move(data));
        m_order.push_back(id);
        advanceNextId();
        return id;
    }
    // The smallest id above the current next id that is not in use.
    void advanceNextId()
    {
        do {
            ++m_nextId;
        } while (m_entries.count(m_nextId) != 0);
    }

    uint32_t m_nextId = 0;
    uint32_t m_maxCnt = kInvalidId;
    std::vector<uint32_t> m_order;
    std::map<uint32_t, T> m_entries;
};
