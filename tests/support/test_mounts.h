// File systems that a test mounts for itself: a small tmpfs that stands for
// a full disk, or one folder bound to a second place. They are made in a
// mount namespace of the test process's own, so no other process on the
// machine sees them and they go with the process, whatever happens; the
// programs the test starts afterwards see them. Making them needs the right
// to mount (root); where it is missing, `problem` says why, for the test to
// skip with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct test_mount {
    std::filesystem::path at;
    std::string problem;  // empty when the mount stands

    test_mount() = default;
    test_mount(const test_mount&) = delete;
    test_mount& operator=(const test_mount&) = delete;
    ~test_mount();  // unmounts it
};

// A tmpfs of `bytes` at the folder `at` (made if missing).
void mount_tmpfs(test_mount& m, const std::filesystem::path& at, uint64_t bytes);

// The folder `from` seen at the folder `at` too (made if missing).
void mount_bind(test_mount& m, const std::filesystem::path& from, const std::filesystem::path& at);
