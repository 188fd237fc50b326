// Files that are written whole and must never be seen half written: a new
// version is written to a temporary file beside the old one and renamed over
// it only once complete, so a failure (a full disk, a file-size limit) leaves
// the old file exactly as it was. The screenshots, the misses file and the
// recording use it.
//
// Every function here that can fail returns 0, or -1 with errno telling why
// and nothing left behind that the call made; file_write alone returns a
// count, because a cut-short write must be known.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/owned_fd.h"

// The new version of one file, from its opening to its rename. It owns the
// temporary file: dropped without a commit (an early return, an exception),
// it removes it, so no path can leave one behind.
struct file_replacement {
    owned_fd fd;              // where the new contents go
    std::string target;       // the file that the rename replaces: the path with its links followed
    std::string temporary;    // empty: written directly (no regular file at the path)
    bool existing = false;    // the target was there: its owner, group and mode go to the new file
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;

    file_replacement() = default;
    file_replacement(const file_replacement&) = delete;
    file_replacement& operator=(const file_replacement&) = delete;
    file_replacement(file_replacement&& other) noexcept;
    file_replacement& operator=(file_replacement&& other) noexcept;  // gives up its own first
    ~file_replacement();
};

// Opens the new version of `path` for writing. When `path` leads to a
// regular file or to nothing yet, that is a temporary file in the folder of
// the file it leads to (every link followed, also one that leads nowhere
// yet, so the target is replaced and the link stays), named
// ".quorvell-PID-N.tmp" with `suffix` after it. Anything else (a pipe, a
// device) is opened directly, as file_open_direct does. An existing file
// that may not be written is not replaced, nor is one in a folder where no
// new file can be made: it is never rewritten in place.
int file_replace_open(const char* path, file_replacement& r, const std::string& suffix = {});

// Completes the new version: with `sync`, its data reach the disk first; it
// takes the old file's owner and group where the system allows it (else it
// belongs to whoever runs the program) and the old file's mode; then it is
// renamed over the target. After a failure the temporary file is gone and
// the old file is as it was.
int file_replace_commit(file_replacement& r, bool sync);

// Gives the new version up: the temporary file is removed.
void file_replace_abort(file_replacement& r);

// Opens a named pipe or a device for writing, non-blocking, as it is. A
// pipe that no program reads yet is waited for, as long as the run has not
// been asked to stop (EINTR once it has); so are writes that it does not
// take at once (file_write).
int file_open_direct(const char* path);

// The file that `path` leads to: every symbolic link followed, also a last
// one that leads nowhere yet; its folder as a full path without links when
// that folder exists, then its own name. A file beside it (a lock, a
// temporary file) goes into that folder.
std::string file_link_target(const std::string& path);

// The folder part of a path ("." for a bare name), where a file beside it goes.
std::string file_folder_of(const std::string& path);

// Writes as much of `size` bytes as the file takes, at `offset` (or where
// the file stands, for -1); the count written. Stops at the first failure,
// with errno telling why (ENOSPC for a write that took nothing, EINTR for a
// pipe that took nothing more once the run was asked to stop).
uint64_t file_write(int fd, const void* bytes, uint64_t size, off_t offset = -1);

// Writes all of `size` bytes where the file stands.
int file_write_all(int fd, const void* bytes, size_t size);
