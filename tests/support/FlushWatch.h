#pragma once

// Looks at the flushes CFileHandler makes for the scope, to show that a moved file or folder is on
// the disk before its old copy goes: the flush of `copy` notes whether `old` was still there, and
// the flush of `failing` fails.

#include "runtime/utils/CFileHandler.h"

#include <filesystem>
#include <utility>

class CScopedFlushWatch {
public:
    CScopedFlushWatch(std::filesystem::path copy, std::filesystem::path old, std::filesystem::path failing = {})
        : m_copy(std::move(copy)), m_old(std::move(old)), m_failing(std::move(failing))
    {
        s_active = this;
        CFileHandler::setSyncFaultForTesting(&CScopedFlushWatch::onFlush);
    }
    ~CScopedFlushWatch()
    {
        CFileHandler::setSyncFaultForTesting(nullptr);
        s_active = nullptr;
    }
    CScopedFlushWatch(const CScopedFlushWatch&) = delete;
    CScopedFlushWatch& operator=(const CScopedFlushWatch&) = delete;

    // The copy was flushed, and the old one was still there at that moment.
    bool copyFlushedWhileOldThere() const { return m_flushedWhileOldThere; }

private:
    static bool onFlush(const std::filesystem::path& p)
    {
        CScopedFlushWatch* watch = s_active;
        if (watch == nullptr) {
            return false;
        }
        if (p == watch->m_copy) {
            watch->m_flushedWhileOldThere = std::filesystem::exists(watch->m_old);
        }
        return !watch->m_failing.empty() && p == watch->m_failing;
    }

    static inline CScopedFlushWatch* s_active = nullptr;
    std::filesystem::path m_copy;
    std::filesystem::path m_old;
    std::filesystem::path m_failing;
    bool m_flushedWhileOldThere = false;
};
