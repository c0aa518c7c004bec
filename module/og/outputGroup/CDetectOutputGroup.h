#pragma once

#include "core/interface/IDataToHost.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class COutputGroup;

// Base of the answers that report something per screen: the screens named in the query (or, on a
// push twin, the screens the pushing code named).
class CDetectOutputGroup : public IDataToHost {
public:
    // At most this many screen ids are read from a query, whatever its count byte says.
    static constexpr std::size_t kMaxQueriedScreens = 93;
    static constexpr uint32_t kMagic = 0xABABABAB;
    static constexpr std::size_t kHeadLength = 32;

    using IDataToHost::IDataToHost;

    // The screen ids of the query (request byte 18: count, then one byte each), in request order,
    // repeats kept; none for a push object.
    virtual std::vector<SScreenGroupId> getOutputGroups();

protected:
    // The live screens of getOutputGroups, in its order (ids of no screen left out).
    std::vector<std::shared_ptr<COutputGroup>> targetScreens();
    // Writes the magic, the answer id and the record size of the common 32-byte head; false when
    // the buffer cannot hold it.
    bool writeHead(uint16_t answerId, uint32_t recordSize);
    // The head, then one `recordSize`-byte record per target screen, written by `putRecord`(offset,
    // screen), while the one-byte count and the buffer allow; the count and the total length go into
    // the head. The answer's length, 0 when the head does not fit.
    uint32_t writeScreenRecords(uint16_t answerId, uint32_t recordSize,
                                const std::function<void(std::size_t, COutputGroup&)>& putRecord);
    // The application error of a record that does not fit.
    void logRecordError(const char* recordType, std::size_t offset) const;
};

// Mix-in of the push twins: the screens the push reports, as the pushing code named them.
class CUploadOutputGrpoup {
public:
    virtual ~CUploadOutputGrpoup() = default;
    virtual void setOutputGroups(const std::vector<SScreenGroupId>& screens);
    std::vector<SScreenGroupId> _getOutputGroups() const;

private:
    mutable std::mutex m_mutex;
    std::vector<SScreenGroupId> m_screens;
};

// A push twin: the answer `Detect` for the screens set with setOutputGroups.
template <class Detect>
class CUploadOutputGroupAnswer : public Detect, public CUploadOutputGrpoup {
public:
    using Detect::Detect;
    std::vector<SScreenGroupId> getOutputGroups() override { return _getOutputGroups(); }
};
