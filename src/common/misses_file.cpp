#include "common/misses_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "common/owned_fd.h"

namespace {

constexpr uint32_t ADDRESS_LIMIT = 0xFFFFFF;  // entries are 24-bit addresses
constexpr size_t READ_CHUNK = 65536;

// The number at the start of each line, read as strtoul reads it in base 16
// (leading blanks, a sign, a "0x"), one character at a time, so that a line
// is one line however long it is and however the reads cut it. Only a value
// inside the 24-bit address space is an entry.
struct line_reader {
    enum class at { blanks, sign, zero, zero_x, digits, rest };
    at state = at::blanks;
    bool number = false;  // a digit was read
    bool negative = false;
    bool too_large = false;
    uint32_t value = 0;

    // The line's entry, if it has one; then ready for the next line.
    bool end_line(uint32_t& entry) {
        const bool kept = number && !too_large && (!negative || value == 0);
        entry = value;
        *this = line_reader{};
        return kept;
    }
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

void add_digit(line_reader& line, int digit) {
    line.state = line_reader::at::digits;
    line.number = true;
    if (line.too_large) return;
    line.value = line.value * 16 + static_cast<uint32_t>(digit);
    if (line.value > ADDRESS_LIMIT) line.too_large = true;
}

void read_character(line_reader& line, char c) {
    using at = line_reader::at;
    const int digit = hex_digit(c);
    switch (line.state) {
    case at::blanks:
        if (blank(c)) return;
        if (c == '+' || c == '-') {
            line.negative = c == '-';
            line.state = at::sign;
            return;
        }
        [[fallthrough]];
    case at::sign:
        if (c == '0') {
            line.state = at::zero;
            line.number = true;
        } else if (digit >= 0) {
            add_digit(line, digit);
        } else {
            line.state = at::rest;
        }
        return;
    case at::zero:
        if (c == 'x' || c == 'X') line.state = at::zero_x;
        else if (digit >= 0) add_digit(line, digit);
        else line.state = at::rest;
        return;
    case at::zero_x:  // "0x" is a prefix only before a digit; else the number was the 0
    case at::digits:
        if (digit >= 0) add_digit(line, digit);
        else line.state = at::rest;
        return;
    case at::rest:
        return;
    }
}

// The entries of the open file, to its end.
miss_file_status read_entries(int fd, bool (*take)(void* context, uint32_t entry), void* context) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return miss_file_status::unreadable;
    if (!S_ISREG(st.st_mode)) return miss_file_status::not_regular;
    if (static_cast<uint64_t>(st.st_size) > MISS_FILE_READ_LIMIT) return miss_file_status::too_large;
    line_reader line;
    uint32_t entry = 0;
    uint64_t bytes = 0;
    char chunk[READ_CHUNK];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return miss_file_status::unreadable;
        if (n == 0) {  // a last line without its line feed counts too
            if (line.end_line(entry) && !take(context, entry)) return miss_file_status::not_taken;
            return miss_file_status::read;
        }
        bytes += static_cast<uint64_t>(n);
        if (bytes > MISS_FILE_READ_LIMIT) return miss_file_status::too_large;  // it grew while being read
        for (const char* c = chunk; c < chunk + n; ++c) {
            if (*c != '\n') {
                read_character(line, *c);
                continue;
            }
            if (line.end_line(entry) && !take(context, entry)) return miss_file_status::not_taken;
        }
    }
}

}  // namespace

miss_file_status miss_file_read(const char* path, bool (*take)(void* context, uint32_t entry), void* context) {
    // Non-blocking: a FIFO put in the file's place must not hold the reader.
    const owned_fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open()) return errno == ENOENT ? miss_file_status::absent : miss_file_status::unreadable;
    return read_entries(fd.get(), take, context);
}
