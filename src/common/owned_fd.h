// An open file descriptor with exactly one owner, which closes it: when the
// owner goes (an early return included) or by close(), which tells whether
// the close succeeded. It can be handed on but not copied, so no path can
// leave a descriptor open or close it twice.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

class owned_fd {
public:
    owned_fd() = default;
    explicit owned_fd(int fd) : fd_(fd) {}
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
    owned_fd(owned_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    owned_fd& operator=(owned_fd&& other) noexcept {  // closes its own first
        if (this != &other) {
            discard();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~owned_fd() { discard(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }

    // 0, or -1 with errno from a close that failed (data a file system
    // could not store may show only here); 0 when nothing is open.
    int close() {
        if (fd_ < 0) return 0;
        return ::close(std::exchange(fd_, -1)) == 0 ? 0 : -1;
    }

private:
    // Closes without a word, keeping errno, which a failure path still reads.
    void discard() {
        const int saved = errno;
        close();
        errno = saved;
    }

    int fd_ = -1;
};
