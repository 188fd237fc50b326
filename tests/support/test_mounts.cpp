/*
 * Mounts file systems for a test and unmounts them with the test_mount. Both kinds go through
 * mount_at, which first moves the process into its own mount namespace and leaves any error in
 * `problem`.
 */
#include "test_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

// Once per process: later mounts and unmounts stay inside it.
std::string own_mount_namespace() {
    // The static runs this once and keeps the outcome, so a failure is reported to each later
    // mount too.
    static const std::string problem = []() -> std::string {
        if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace of its own: ") + std::strerror(errno);
        // A new namespace can inherit shared mounts, whose changes would still spread outside.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mounts cannot be made private: ") + std::strerror(errno);
        return "";
    }();
    return problem;
}

void mount_at(test_mount& m, const std::filesystem::path& at, const char* source, const char* type,
              unsigned long flags, const std::string& options) {
    m.problem = own_mount_namespace();
    if (!m.problem.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(at, ec);
    if (mount(source, at.c_str(), type, flags, options.empty() ? nullptr : options.c_str()) != 0) {
        m.problem = "cannot mount at " + at.string() + ": " + std::strerror(errno);
        return;
    }
    // Set only after success, so the destructor unmounts nothing that was not mounted.
    m.at = at;
}

}  // namespace

void mount_tmpfs(test_mount& m, const std::filesystem::path& at, uint64_t bytes) {
    mount_at(m, at, "tmpfs", "tmpfs", 0, "size=" + std::to_string(bytes));
}

void mount_bind(test_mount& m, const std::filesystem::path& from, const std::filesystem::path& at) {
    mount_at(m, at, from.c_str(), nullptr, MS_BIND, "");
}

test_mount::~test_mount() {
    // Detaching works even while files there are still open.
    if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
}
