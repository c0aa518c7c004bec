/*
 * Exercises CLinuxFileWatcher against real files in a temporary directory: which changes a watched
 * folder or file reports, what happens when a path cannot be added, and how removal and restarting
 * behave. A test adds a watch with a callback from Recorder, starts the watcher, changes the file
 * system, and then blocks in waitFor until the expected number of calls has arrived from the
 * watcher's thread. Order matters, because a change made before its path is added is not seen,
 * while one made between adding and starting stays queued. Leaks are checked by comparing the
 * descriptors listed under /proc/self/fd before and after a step.
 */
#include "runtime/fileWatcher/CLinuxFileWatcher.h"

#include "support/TempRoot.h"
#include "tests/runtime/configure/LogCapture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Changes = std::set<EFIleChange>;

// Collects the calls of one callback; the test waits for a number of them.
class Recorder {
public:
    struct SCall {
        std::string path;
        Changes changes;
    };

    // The returned callback keeps a pointer to this recorder, so the recorder must outlive any
    // watch that holds it. The tag is copied in, which lets two callbacks of one recorder be told
    // apart.
    FileWatchCallback callback(std::string tag = "")
    {
        return [this, tag](const std::string& path, Changes changes) {
            {
                // Both lists grow under one lock, so the same index in m_calls and m_tags belongs
                // to the same call.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_calls.push_back({path, std::move(changes)});
                m_tags.push_back(tag);
            }
            // Notified after the lock is released, so the woken test does not run straight into a
            // held mutex.
            m_cond.notify_all();
        };
    }

    // The first `n` calls once there are that many (bounded wait); fewer when the bound passes.
    std::vector<SCall> waitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked before sleeping, so calls that arrived earlier count at once.
        // The result of the wait is ignored: after ten seconds the caller gets what is there and
        // has to check the size itself.
        m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls.size() >= n; });
        return m_calls;
    }

    std::vector<std::string> tags()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tags;
    }

    std::size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<SCall> m_calls;
    std::vector<std::string> m_tags;
};

// The listing itself holds a descriptor open and counts it, so the number is one too high each
// time. It is only good for comparing two calls of this function.
std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Drops the paths so that a whole sequence of calls can be compared with one expected list.
std::vector<Changes> changesOf(const std::vector<Recorder::SCall>& calls)
{
    std::vector<Changes> result;
    for (const auto& call : calls) {
        result.push_back(call.changes);
    }
    return result;
}

class CLinuxFileWatcherTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the folder path is ready, and the folder
    // exists before a test adds a watch on it.
    CLinuxFileWatcherTest() { fs::create_directories(folder); }

    TempRoot root;
    const std::string folder = (root / "watched").string();
    // Declared before the watcher: its thread may call them until the watcher is gone.
    Recorder recorder;
    Recorder otherRecorder;
    CLinuxFileWatcher watcher;
};

TEST_F(CLinuxFileWatcherTest, FolderReportsCreatedFilesAndFoldersAndDeletions)
{
    ASSERT_TRUE(watcher.addWatchFolder(folder, recorder.callback()));
    watcher.startWatch();

    std::ofstream(folder + "/a.json") << "{}";
    // Waiting after each step ties each call to one action. Writing the content of a.json must not
    // add a call of its own: three actions give three calls.
    auto calls = recorder.waitFor(1);
    fs::create_directory(folder + "/sub");
    calls = recorder.waitFor(2);
    fs::remove(folder + "/a.json");
    calls = recorder.waitFor(3);

    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(changesOf(calls),
              (std::vector<Changes>{
                  {EFIleChange::CREATE}, {EFIleChange::CREATE, EFIleChange::ISDIR}, {EFIleChange::DELETE}}));
    // The path handed to the callback is the watched folder, not the entry that changed inside it.
    for (const auto& call : calls) {
        EXPECT_EQ(call.path, folder);
    }
}

TEST_F(CLinuxFileWatcherTest, EventsQueuedBeforeStartAreAllHandedOutInOrder)
{
    ASSERT_TRUE(watcher.addWatchFolder(folder, recorder.callback()));
    LogCapture log;
    // Names of different lengths make inotify records of different sizes, so a reader that did not
    // step by each record's own length would lose its place after the first.
    for (const char* name : {"x", "a-much-longer-name-than-the-first.json", "yy"}) {
        std::ofstream(folder + "/" + name) << name;
    }
    // Renaming inside the folder: moved from, moved to, neither a kind of its own.
    fs::rename(folder + "/x", folder + "/z");
    watcher.startWatch();

    // Three creations plus the two halves of the rename make five calls; the last two carry an
    // empty set.
    const auto calls = recorder.waitFor(5);
    EXPECT_EQ(changesOf(calls),
              (std::vector<Changes>{{EFIleChange::CREATE}, {EFIleChange::CREATE}, {EFIleChange::CREATE}, {}, {}}));
    // The fifth callback having run does not prove that the last log line is written, so the log
    // is read only after this call.
    watcher.deleteThread();
    for (const char* name : {"x", "a-much-longer-name-than-the-first.json", "yy", "z"}) {
        // The newline in the searched text closes the name, so a short name such as "x" cannot
        // match the start of a longer one.
        EXPECT_NE(log.text().find("info tarvik CLinuxFileWatcher::m_WatchFoldersMap " + folder + " " + name + "\n"),
                  std::string::npos)
            << name;
    }
    EXPECT_NE(log.text().find("info tarvik CLinuxFileWatcher::ThreadRun() len"), std::string::npos);
}

TEST_F(CLinuxFileWatcherTest, FileReportsWritesAndItsEnd)
{
    const std::string file = folder + "/paramConfig.json";
    std::ofstream(file) << "{}";
    ASSERT_TRUE(watcher.addWatchFile(file, recorder.callback()));
    watcher.startWatch();

    {
        // Append mode avoids truncating the file, which would be a modification in itself.
        std::ofstream out(file, std::ios::app);
        out << "\n" << std::flush;
    }
    auto calls = recorder.waitFor(1);
    ASSERT_GE(calls.size(), 1U);
    for (const auto& call : calls) {
        EXPECT_EQ(call.path, file);
        EXPECT_EQ(call.changes, Changes{EFIleChange::MODIFY});
    }

    // The number of write calls is not fixed, so the calls for the removal are found by offset:
    // with one write call, they are at indexes 1 and 2.
    const std::size_t before = calls.size();
    fs::remove(file);
    calls = recorder.waitFor(before + 2);
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].changes, Changes{});
    EXPECT_EQ(calls[before + 1].changes, Changes{});
}

TEST_F(CLinuxFileWatcherTest, AddingWhatCannotBeWatchedFailsAndKeepsNothing)
{
    const std::size_t descriptors = openDescriptors();

    ::testing::internal::CaptureStderr();
    // An existing folder is refused as a file, just as a missing or empty path is, and none of the
    // three prints anything. The missing folder below does print a line.
    EXPECT_FALSE(watcher.addWatchFile(folder, recorder.callback()));
    EXPECT_FALSE(watcher.addWatchFile(folder + "/missing", recorder.callback()));
    EXPECT_FALSE(watcher.addWatchFile("", recorder.callback()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(watcher.addWatchFolder(folder + "/missing", recorder.callback()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to add watch for " + folder + "/missing\n");

    // Four failed additions must leave no descriptor open.
    EXPECT_EQ(openDescriptors(), descriptors);

    // The failed path is not watched: creating it later reports nothing, while
    // a watch added afterwards works.
    ASSERT_TRUE(watcher.addWatchFolder(folder, recorder.callback()));
    watcher.startWatch();
    fs::create_directory(folder + "/missing");
    const auto calls = recorder.waitFor(1);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].path, folder);
}

TEST_F(CLinuxFileWatcherTest, SecondCallbackSharesTheWatchAndRunsAfterTheFirst)
{
    ASSERT_TRUE(watcher.addWatchFolder(folder, recorder.callback("first")));
    // Counted after the first addition, so an equal count below means that the second callback
    // opened nothing new.
    const std::size_t descriptors = openDescriptors();
    ASSERT_TRUE(watcher.addWatchFolder(folder, recorder.callback("second")));
    EXPECT_EQ(openDescriptors(), descriptors);
    watcher.startWatch();

    std::ofstream(folder + "/one") << 1;
    // Both callbacks must have run for the first file before the second is created, which keeps
    // the two events apart.
    recorder.waitFor(2);
    std::ofstream(folder + "/two") << 2;
    recorder.waitFor(4);
    EXPECT_EQ(recorder.tags(), (std::vector<std::string>{"first", "second", "first", "second"}));
}

TEST_F(CLinuxFileWatcherTest, RemovedPathsReportNothingMoreAndUnknownPathsAreIgnored)
{
    const std::string other = (root / "other").string();
    fs::create_directories(other);
    // Taken before the folder is added, so getting back to this number shows that removal closed
    // what the addition had opened.
    const std::size_t descriptors = openDescriptors();
    ASSERT_TRUE(watcher.addWatchFolder(folder, recorder.callback()));
    watcher.startWatch();

    LogCapture log;
    // An unknown path in the list must neither log anything nor keep the watched one from being
    // removed.
    watcher.rmWatchFolder({(root / "never-watched").string(), folder});
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(log.text(), "");

    ASSERT_TRUE(watcher.addWatchFolder(other, otherRecorder.callback()));
    std::ofstream(folder + "/after-removal") << 1;
    std::ofstream(other + "/seen") << 1;
    // The removed folder's instance is closed, so nothing of it can come; the
    // other folder's event shows that the watcher went on polling.
    ASSERT_EQ(otherRecorder.waitFor(1).size(), 1U);
    EXPECT_EQ(recorder.size(), 0U);
}

// The inotify instances this process has open, by descriptor number.
std::set<int> inotifyDescriptors()
{
    std::set<int> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // With an error code, a descriptor that closed since the listing yields an empty path,
        // which does not match, instead of an exception.
        std::error_code ec;
        if (fs::read_symlink(entry.path(), ec).string() == "anon_inode:inotify") {
            found.insert(std::stoi(entry.path().filename().string()));
        }
    }
    return found;
}

TEST_F(CLinuxFileWatcherTest, RemovingAFileWhoseWatchTheKernelEndedIsQuietAndForgetsIt)
{
    watcher.startWatch();
    // Deleted, or replaced by a rename as a settings save does: either ends the watch.
    for (const bool renamedOver : {false, true}) {
        const std::string file = folder + (renamedOver ? "/replaced" : "/gone");
        std::ofstream(file) << 1;
        // A fresh recorder for each pass starts counting at zero. It dies at the end of the pass
        // while the watcher runs on, so the last removal below must stay.
        Recorder own;
        ASSERT_TRUE(watcher.addWatchFile(file, own.callback()));
        if (renamedOver) {
            std::ofstream(file + ".new") << 2;
            // The path still exists after this, but the watched inode has lost its last link, so
            // the watch ends just as it does with a deletion.
            fs::rename(file + ".new", file);
        } else {
            fs::remove(file);
        }
        ASSERT_EQ(own.waitFor(2).size(), 2U);  // IN_DELETE_SELF, IN_IGNORED: the watch has ended

        LogCapture log;
        watcher.rmWatchFolder({file});
        EXPECT_EQ(log.text(), "") << renamedOver;

        // Watched afresh once it exists again.
        std::ofstream(file) << 3;
        EXPECT_TRUE(watcher.addWatchFile(file, own.callback()));
        watcher.rmWatchFolder({file});
    }
}

TEST_F(CLinuxFileWatcherTest, AWatchThatCannotBeRemovedWarnsAndIsForgottenAllTheSame)
{
    const std::string file = folder + "/watched";
    std::ofstream(file) << 1;
    const std::set<int> before = inotifyDescriptors();
    ASSERT_TRUE(watcher.addWatchFile(file, recorder.callback()));
    std::set<int> added = inotifyDescriptors();
    // Taking away the instances that were open before leaves the one addWatchFile created, so the
    // close below cannot hit somebody else's descriptor.
    for (int fd : before) {
        added.erase(fd);
    }
    ASSERT_EQ(added.size(), 1U);
    // Its instance closed behind the watcher's back (the thread was never started): removal fails.
    ::close(*added.begin());

    LogCapture log;
    watcher.rmWatchFolder({file});
    EXPECT_EQ(log.text(), "warning rm_watch failed " + file + "  \n");
    // The failed removal must not block the path: it can be added again.
    EXPECT_TRUE(watcher.addWatchFile(file, recorder.callback()));
}

TEST_F(CLinuxFileWatcherTest, StartingTwiceOnlySaysSo)
{
    watcher.startWatch();
    ::testing::internal::CaptureStderr();
    // Of the three starts, the first is not captured and the other two print one line each. The
    // start after stopWatch also counts as already running and does not resume: the thread still
    // reports a pause at the end.
    watcher.startWatch();
    watcher.stopWatch();
    watcher.startWatch();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "FileWatcher already running\nFileWatcher already running\n");
    EXPECT_TRUE(watcher.threadIsPause());
}

}  // namespace
