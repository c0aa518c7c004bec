#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// File operations of the parameter store. A write replaces a file whole: the bytes go to a
// temporary file beside it, are synced, and the temporary file is renamed over the target (and the
// folder synced), so a power cut at any moment leaves the old file or the new one, never a mix.
class CParamFile {
public:
    // The points at which a write can be cut, for the power-cut tests.
    enum class EStep {
        TempData,  // the temporary file is being filled: only half of the bytes reach it
        Rename,    // the temporary file is complete and synced, the rename has not happened
    };
    // Returns true to cut the write of `path` at `step`, as a power cut would: nothing after that
    // point happens, the temporary file stays behind as a power cut would leave it.
    using FaultHook = std::function<bool(EStep step, const std::string& path)>;

    // Creates the missing parent folders; false (logged) when any step fails.
    static bool writeWhole(const std::string& path, const std::string& content);
    // writeWhole with the bytes of the regular file `from`.
    static bool copyWhole(const std::string& from, const std::string& to);
    static bool readAll(const std::string& path, std::string& content);
    // Removes what cut writes of `path` left beside it (its temporary files).
    static void removeStaleTemporaries(const std::string& path);

    // Flushes the file system that holds `path` (folders, copies), without waiting for every other
    // file system of the machine; a machine-wide sync when `path` cannot be opened.
    static void syncFileSystem(const std::string& path);

    // Null removes the hook.
    static void setFaultHookForTesting(FaultHook hook);

    // One write that failed: the file, why, the error number of the step that failed and the size
    // of what was to be written.
    struct SFailure {
        std::string path;
        std::string reason;
        int error = 0;
        std::size_t bytes = 0;
    };
    // Collects the failed writes of this thread while it lives, in place of their error lines (they
    // go to debug level): a caller that tries again reports a failure itself, once, and not on every
    // attempt. Scopes nest; the innermost one collects.
    class CFailureScope {
    public:
        CFailureScope();
        ~CFailureScope();
        CFailureScope(const CFailureScope&) = delete;
        CFailureScope& operator=(const CFailureScope&) = delete;

        const std::vector<SFailure>& failures() const { return m_failures; }

    private:
        friend class CParamFile;
        CFailureScope* m_outer;
        std::vector<SFailure> m_failures;
    };
    // True when a scope of this thread has collected a failed write: a writer above this layer that
    // only repeats such a failure says so at debug level, as it is reported by the scope's owner.
    static bool failureCollected();

    // Whether a write of `path` can get through now, without writing anything: nothing but a file
    // may stand at the path, and its nearest existing folder must be a folder that can be written.
    // A few system calls, cheap enough to ask every second.
    static bool canWrite(const std::string& path);
    // Whether a write failed for want of room on its file system (no space, no inode, a quota).
    static bool lacksRoom(int error);
    // Whether the file system of `path` has room now for a file of `bytes` beside the one it replaces
    // (the temporary file), as this process may use it; also a few system calls, nothing written. A
    // quota is not seen here: a write that failed on one is simply tried again.
    static bool hasRoomFor(const std::string& path, std::size_t bytes);
    // Whether the failed write can get through now: its path can be written and, when the write
    // failed for want of room, the room is there again.
    static bool canWriteAgain(const SFailure& failure);

private:
    // A failed write of `path` (`error` of the step that failed, `bytes` to be written): collected by
    // this thread's scope (said at debug level), or an error.
    static void reportFailure(const std::string& path, std::string reason, int error, std::size_t bytes);
};
