#pragma once

#include <unistd.h>

#include <utility>

// The one owner of a file descriptor: it closes the descriptor exactly once,
// when it is destroyed or given another one. -1 means none. Move-only, so a
// descriptor has one owner at a time; release() hands it to someone else (a
// library that closes it itself, or a caller that returns it raw).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing; the descriptor or -1.
    [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }

    // Closes what is held (if anything) and takes `fd`.
    void reset(int fd = -1) noexcept
    {
        const int previous = std::exchange(m_fd, fd);
        if (previous >= 0) {
            ::close(previous);
        }
    }

    // Closes now and reports whether the kernel accepted the close: for a
    // file just written, a failed close can be the first sign of a lost
    // write. True when nothing was held.
    bool close() noexcept
    {
        const int previous = release();
        return previous < 0 || ::close(previous) == 0;
    }

private:
    int m_fd = -1;
};
