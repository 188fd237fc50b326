// The misses file as everything that reads it takes it: the program, which
// merges a run's misses into it, and the recompiler, which makes routines
// for them. One reader, so that an entry one of them sees the other sees too.
#pragma once

#include <cstdint>

// The largest misses file that is read: every even 24-bit address, one a
// line, takes 59 MB. A larger file (or something that reads without end) is
// refused rather than taken in part.
constexpr uint64_t MISS_FILE_READ_LIMIT = uint64_t{64} << 20;

// What reading the file came to; anything but `read` and `absent` means
// that the entries handed over so far are not all the file holds.
enum class miss_file_status { read, absent, unreadable, not_regular, too_large, not_taken };

// Reads the misses file at `path` a piece at a time, so that its text is
// never held whole, and hands the entry of each line to `take`, in file
// order. A line's entry is the hexadecimal number at its start, read as
// strtoul reads it in base 16 (leading blanks, a sign, a "0x"), each line
// whole however long it is; only a value inside the 24-bit address space is
// an entry, so comments, blank lines and numbers beyond it give none. A
// named pipe or a device is not read (not_regular), nor a file larger than
// MISS_FILE_READ_LIMIT (too_large). `take` returns false to stop the
// reading (not_taken), for example when its list cannot grow.
miss_file_status miss_file_read(const char* path, bool (*take)(void* context, uint32_t entry), void* context);
