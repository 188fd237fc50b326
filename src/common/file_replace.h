// Files that are written whole and must never be seen half written: a new
// version is written to a temporary file beside the old one and renamed over
// it only once complete, so a failure (a full disk, a file-size limit) leaves
// the old file exactly as it was. The screenshots and the misses file use it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct file_replacement {
    int fd = -1;              // where the new contents go
    std::string target;       // the file that the rename replaces
    std::string temporary;    // empty: written directly (no regular file at the path)
};

// Opens the new version of `path` for writing. When `path` names a regular
// file or nothing, that is a temporary file in the same folder (a symbolic
// link is followed, so its target is replaced, not the link); the new file
// takes the old one's permissions. Anything else (a pipe, a device) is
// opened directly, as a plain open for writing would, and so is an existing
// writable file in a folder where no file can be made. A file that may not
// be written is not replaced. Returns 0, or -1 with errno set and nothing
// changed.
int file_replace_open(const char* path, file_replacement& r);

// Completes the new version: with `sync`, its data reach the disk first;
// then it is renamed over the target. Returns 0, or -1 after which the
// temporary file is gone and the old file is as it was.
int file_replace_commit(file_replacement& r, bool sync);

// Gives the new version up: the temporary file is removed.
void file_replace_abort(file_replacement& r);

// The folder part of a path ("." for a bare name), where a file beside it goes.
std::string file_folder_of(const std::string& path);

// Writes as much of `size` bytes as the file takes, at `offset` (or where
// the file stands, for -1); the count written. Stops at the first failure,
// with errno telling why (ENOSPC for a write that took nothing).
uint64_t file_write(int fd, const void* bytes, uint64_t size, off_t offset = -1);

// Writes all of `size` bytes; false at the first failure.
bool file_write_all(int fd, const void* bytes, size_t size);
