#include "common/file_replace.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "common/stop_signals.h"

namespace {

constexpr int READER_POLL_US = 10000;  // how often a pipe without a reader is tried again
constexpr int WRITE_POLL_MS = 100;     // a stop is seen within this, whatever poll misses
// As many links as the system itself follows in one path; a loop of links
// ends there, and the open that follows fails on it.
constexpr int MAX_LINK_HOPS = 40;

std::string name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string file_folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string file_link_target(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < MAX_LINK_HOPS; ++hops) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof link) break;
        const std::string next(link, static_cast<size_t>(n));
        at = next[0] == '/' ? next : file_folder_of(at) + "/" + next;
    }
    char* folder = realpath(file_folder_of(at).c_str(), nullptr);
    if (folder == nullptr) return at;
    std::string full = folder;
    std::free(folder);
    if (full != "/") full += "/";
    return full + name_of(at);
}

int file_open_direct(const char* path) {
    struct stat st {};
    const bool pipe = stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
    for (;;) {
        // Non-blocking: a blocking open of a pipe without a reader would
        // start again after every signal, and no stop could end it.
        const int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // A regular file put in its place since would be written over
            // from its start, not replaced.
            if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return fd;
            close(fd);
            errno = EEXIST;
            return -1;
        }
        if (errno == EINTR) continue;
        if (!pipe || errno != ENXIO) return -1;
        if (host_stop_requested) {
            errno = EINTR;
            return -1;
        }
        usleep(READER_POLL_US);
    }
}

file_replacement::file_replacement(file_replacement&& other) noexcept
    : fd(std::move(other.fd)),
      target(std::move(other.target)),
      temporary(std::exchange(other.temporary, {})),
      existing(other.existing),
      owner(other.owner),
      group(other.group),
      mode(other.mode) {}

file_replacement& file_replacement::operator=(file_replacement&& other) noexcept {
    if (this != &other) {
        file_replace_abort(*this);
        fd = std::move(other.fd);
        target = std::move(other.target);
        temporary = std::exchange(other.temporary, {});
        existing = other.existing;
        owner = other.owner;
        group = other.group;
        mode = other.mode;
    }
    return *this;
}

file_replacement::~file_replacement() { file_replace_abort(*this); }

int file_replace_open(const char* path, file_replacement& r, const std::string& suffix) {
    r = file_replacement{};
    struct stat st {};
    const bool there = stat(path, &st) == 0;
    if (!there && errno != ENOENT) return -1;
    if (there && !S_ISREG(st.st_mode)) {
        r.target = path;
        r.fd = owned_fd(file_open_direct(path));
        return r.fd.is_open() ? 0 : -1;
    }
    if (there) {
        // A file that may not be written is not replaced either.
        if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return -1;
        r.existing = true;
        r.owner = st.st_uid;
        r.group = st.st_gid;
        r.mode = st.st_mode & 07777;
    }
    r.target = file_link_target(path);
    static unsigned counter = 0;
    const std::string stem = file_folder_of(r.target) + "/.quorvell-" + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + std::to_string(counter++) + ".tmp" + suffix;
        // Only its writer may read it until the commit gives it the old
        // file's mode; a new file gets what the umask leaves.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, r.existing ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST) continue;
        // A folder that takes no new file: the old one is not rewritten in
        // place, where a failed write would leave it cut short.
        if (fd < 0) return -1;
        r.fd = owned_fd(fd);
        r.temporary = std::move(name);
        return 0;
    }
    errno = EEXIST;
    return -1;
}

int file_replace_commit(file_replacement& r, bool sync) {
    if (r.temporary.empty()) return r.fd.close();
    const int fd = r.fd.get();
    bool done = !sync || fsync(fd) == 0;
    if (done && r.existing) {
        // As editors do: the old owner and group where the system allows
        // it (root, or a group of one's own), else they are the writer's.
        if (fchown(fd, r.owner, r.group) != 0) (void)fchown(fd, static_cast<uid_t>(-1), r.group);
        // After the owner: a change of owner clears set-ID bits.
        done = fchmod(fd, r.mode) == 0;
    }
    const bool closed = r.fd.close() == 0;
    if (!done || !closed || rename(r.temporary.c_str(), r.target.c_str()) != 0) {
        file_replace_abort(r);
        return -1;
    }
    r.temporary.clear();
    return 0;
}

void file_replace_abort(file_replacement& r) {
    const int saved = errno;
    r.fd.close();
    if (!r.temporary.empty()) unlink(r.temporary.c_str());
    r.temporary.clear();
    errno = saved;
}

uint64_t file_write(int fd, const void* bytes, uint64_t size, off_t offset) {
    const char* at = static_cast<const char*>(bytes);
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n = offset < 0 ? write(fd, at + done, size - done)
                                     : pwrite(fd, at + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // A pipe whose reader is behind: waited for until a stop.
            if (host_stop_requested) {
                errno = EINTR;
                break;
            }
            pollfd ready = {fd, POLLOUT, 0};
            poll(&ready, 1, WRITE_POLL_MS);
            continue;
        }
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    return done;
}

int file_write_all(int fd, const void* bytes, size_t size) { return file_write(fd, bytes, size) == size ? 0 : -1; }
