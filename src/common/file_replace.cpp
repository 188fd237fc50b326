#include "common/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string file_folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {

int open_direct(const char* path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

}  // namespace

int file_replace_open(const char* path, file_replacement& r) {
    r = file_replacement{};
    r.target = path;
    struct stat st {};
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* resolved = realpath(path, nullptr);
        if (resolved == nullptr) {
            // A link to nothing yet: written through, as a plain open would.
            r.fd = open_direct(path);
            return r.fd >= 0 ? 0 : -1;
        }
        r.target = resolved;
        std::free(resolved);
    }
    mode_t mode = 0666;  // as a new file: the umask applies
    bool existing = false;
    if (stat(r.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            r.fd = open_direct(path);
            return r.fd >= 0 ? 0 : -1;
        }
        // A file that may not be written is not replaced either.
        if (faccessat(AT_FDCWD, r.target.c_str(), W_OK, AT_EACCESS) != 0) return -1;
        mode = st.st_mode & 07777;
        existing = true;
    } else if (errno != ENOENT) {
        return -1;
    }
    static unsigned counter = 0;
    const std::string folder = file_folder_of(r.target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/.quorvell-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0 && existing && (errno == EACCES || errno == EPERM)) {
            // A writable file in a folder that takes no new names: written
            // in place, as it always could be.
            r.fd = open(r.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            return r.fd >= 0 ? 0 : -1;
        }
        if (fd < 0) return -1;
        // The umask may have taken bits that the old file had.
        if (existing) (void)fchmod(fd, mode);
        r.fd = fd;
        r.temporary = std::move(name);
        return 0;
    }
    errno = EEXIST;
    return -1;
}

int file_replace_commit(file_replacement& r, bool sync) {
    if (r.temporary.empty()) {
        const int closed = close(r.fd);
        r.fd = -1;
        return closed;
    }
    const bool synced = !sync || fsync(r.fd) == 0;
    const bool closed = close(r.fd) == 0;
    r.fd = -1;
    if (!synced || !closed || rename(r.temporary.c_str(), r.target.c_str()) != 0) {
        const int saved = errno;
        unlink(r.temporary.c_str());
        r.temporary.clear();
        errno = saved;
        return -1;
    }
    r.temporary.clear();
    return 0;
}

void file_replace_abort(file_replacement& r) {
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
    if (!r.temporary.empty()) unlink(r.temporary.c_str());
    r.temporary.clear();
}

uint64_t file_write(int fd, const void* bytes, uint64_t size, off_t offset) {
    const char* at = static_cast<const char*>(bytes);
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n = offset < 0 ? write(fd, at + done, size - done)
                                     : pwrite(fd, at + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    return done;
}

bool file_write_all(int fd, const void* bytes, size_t size) { return file_write(fd, bytes, size) == size; }
