// The descriptor owner: one close per descriptor, ownership that moves with
// the object, and a release that closes nothing.
#include "platform/fd/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// A pipe whose write end the test hands to an owner: the read end sees the
// hang-up once the write end is closed.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        ::close(fds[0]);
        if (writeEndStillOurs) {
            ::close(fds[1]);
        }
    }
    bool writeEndClosed() const
    {
        pollfd entry{fds[0], POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
    }
    int fds[2] = {-1, -1};
    bool writeEndStillOurs = false;
};
}  // namespace

TEST(UniqueFd, ClosesWhatItHoldsOnceAndNeverTheNextHolderOfTheNumber)
{
    Pipe pipe;
    {
        UniqueFd fd(pipe.fds[1]);
        EXPECT_TRUE(fd.valid());
        EXPECT_FALSE(pipe.writeEndClosed());
        fd.reset();
        EXPECT_FALSE(fd);
        EXPECT_TRUE(pipe.writeEndClosed());

        // The kernel hands out the lowest free number: very likely the one
        // just closed. Whichever it is, the emptied owner must leave it alone.
        Pipe next;
        next.writeEndStillOurs = true;
        fd.reset();
        EXPECT_TRUE(isOpen(next.fds[0]));
        EXPECT_TRUE(isOpen(next.fds[1]));
    }
}

TEST(UniqueFd, MoveLeavesTheSourceEmptyAndResetClosesThePrevious)
{
    Pipe first;
    Pipe second;
    UniqueFd source(first.fds[1]);
    UniqueFd target(std::move(source));
    EXPECT_FALSE(source.valid());
    EXPECT_EQ(source.get(), -1);
    EXPECT_EQ(target.get(), first.fds[1]);

    // Assigning over a holder closes what it held.
    UniqueFd other(second.fds[1]);
    other = std::move(target);
    EXPECT_TRUE(second.writeEndClosed());
    EXPECT_FALSE(first.writeEndClosed());
    EXPECT_FALSE(target.valid());

    {
        UniqueFd sink(std::move(other));
    }
    EXPECT_TRUE(first.writeEndClosed());
}

TEST(UniqueFd, ReleaseHandsTheDescriptorOverOpen)
{
    Pipe pipe;
    int raw = -1;
    {
        UniqueFd fd(pipe.fds[1]);
        raw = fd.release();
        EXPECT_FALSE(fd.valid());
    }
    EXPECT_EQ(raw, pipe.fds[1]);
    EXPECT_FALSE(pipe.writeEndClosed());
    pipe.writeEndStillOurs = true;
}

TEST(UniqueFd, CloseReportsTheKernelsAnswerOnce)
{
    Pipe pipe;
    UniqueFd fd(pipe.fds[1]);
    EXPECT_TRUE(fd.close());
    EXPECT_TRUE(pipe.writeEndClosed());
    EXPECT_FALSE(fd.valid());
    // Nothing held: nothing to close, nothing failed.
    EXPECT_TRUE(fd.close());

    // A number that is no descriptor: the kernel's refusal comes back.
    UniqueFd stale(1 << 20);
    EXPECT_FALSE(stale.close());
}
