#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cpu_state.h"
#include "common/file_replace.h"
#include "cpu/exec.h"
#include "cpu/interp_bridge.h"
#include "cpu/verify.h"
#include "m68k/m68k.h"

namespace {

constexpr int PROFILE_REPORT_LINES = 20;
constexpr int MISS_FILE_LINE = 64;

void print_profile() {
    for (int line = 0; line < PROFILE_REPORT_LINES; line++) {
        profile_slot* best = nullptr;
        for (profile_slot& slot : profile_table)
            if (slot.count != 0 && (!best || slot.count > best->count)) best = &slot;  // ties: lowest index
        if (!best) return;
        char text[256] = "";
        interp_disassemble(text, best->pc, CPU_MODEL_68000);
        std::fprintf(stderr, "[profile] %10llu interpreted from $%06X  %s\n",
                     static_cast<unsigned long long>(best->count), best->pc, text);
        best->count = 0;
    }
}

struct address_list {
    uint32_t* values;
    size_t count;
    size_t capacity;
};

bool append(address_list& list, uint32_t value) {
    if (list.count == list.capacity) {
        const size_t capacity = list.capacity * 2;
        auto* grown = static_cast<uint32_t*>(std::realloc(list.values, capacity * sizeof(uint32_t)));
        if (!grown) return false;
        list.values = grown;
        list.capacity = capacity;
    }
    list.values[list.count++] = value;
    return true;
}

}  // namespace

void exec_print_run_summary() {
    if (verify_enabled)
        std::fprintf(stderr, "[verify] %llu blocks checked, %llu mismatches\n",
                     static_cast<unsigned long long>(verified_block_count),
                     static_cast<unsigned long long>(mismatch_count));
    if (std::getenv("KV_PROFILE")) print_profile();
    std::fprintf(stderr, "[exec] native blocks %llu, interpreted instructions %llu, %zu uncovered entry points\n",
                 static_cast<unsigned long long>(native_block_count),
                 static_cast<unsigned long long>(interpreted_instruction_count), static_cast<size_t>(miss_count));
    const uint64_t total = native_instruction_count + interpreted_instruction_count;
    if (total != 0)
        std::fprintf(stderr, "[coverage] native instructions %llu, interpreted %llu, %.3f%% native\n",
                     static_cast<unsigned long long>(native_instruction_count),
                     static_cast<unsigned long long>(interpreted_instruction_count),
                     100.0 * static_cast<double>(native_instruction_count) / static_cast<double>(total));
}

int exec_compare_u32(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a);
    const uint32_t y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

namespace {

// The largest misses file that is read: every even 24-bit address, one a
// line, takes 59 MB. A larger file (or something that reads without end) is
// refused rather than rewritten without its entries.
constexpr uint64_t MISS_FILE_READ_LIMIT = uint64_t{64} << 20;
// How long a run waits for another one that is merging into the same file.
constexpr int LOCK_WAIT_MS = 10000;

// What reading the old file found; anything but `read` leaves it alone.
enum class old_file { read, out_of_memory, unreadable, not_regular, too_large };

old_file read_old_entries(const char* path, address_list& list) {
    // Non-blocking: a FIFO put in the file's place must not hold the run.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? old_file::read : old_file::unreadable;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return old_file::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return old_file::not_regular;
    }
    if (static_cast<uint64_t>(st.st_size) > MISS_FILE_READ_LIMIT) {
        close(fd);
        return old_file::too_large;
    }
    FILE* old = fdopen(fd, "r");
    if (old == nullptr) {
        close(fd);
        return old_file::unreadable;
    }
    old_file found = old_file::read;
    uint64_t bytes = 0;
    char line[MISS_FILE_LINE];
    while (std::fgets(line, sizeof line, old)) {
        bytes += std::strlen(line);
        if (bytes > MISS_FILE_READ_LIMIT) {  // it grew while being read
            found = old_file::too_large;
            break;
        }
        char* end = line;
        const unsigned long value = std::strtoul(line, &end, 16);
        if (end != line && !append(list, static_cast<uint32_t>(value))) {
            found = old_file::out_of_memory;
            break;
        }
    }
    if (found == old_file::read && std::ferror(old) != 0) found = old_file::unreadable;
    std::fclose(old);
    return found;
}

// The lock that every run merging into the file takes: on a file beside it,
// because the rename replaces the misses file itself. False when another run
// held it for the whole wait.
bool take_lock(int lock) {
    for (int waited = 0;; waited += 10) {
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        // A file system without locks: the rename still keeps the file whole.
        if (errno != EWOULDBLOCK) return true;
        if (waited >= LOCK_WAIT_MS) return false;
        usleep(10000);
    }
}

// Merges and writes under the lock; 0, or -1 after the message.
int merge_into(const char* path) {
    address_list list{nullptr, 0, static_cast<size_t>(miss_count) + 4096};
    list.values = static_cast<uint32_t*>(std::malloc(list.capacity * sizeof(uint32_t)));
    // A file that is there but cannot be read is not overwritten: the entry
    // points it lists would be lost.
    old_file found = list.values != nullptr ? read_old_entries(path, list) : old_file::out_of_memory;
    for (uint64_t i = 0; found == old_file::read && i < miss_count; i++)
        if (!append(list, miss_list[i])) found = old_file::out_of_memory;
    switch (found) {
    case old_file::read:
        break;
    case old_file::out_of_memory:
        std::fprintf(stderr, "error: out of memory while merging %s\n", path);
        break;
    case old_file::unreadable:
        std::fprintf(stderr, "error: cannot read %s\n", path);
        break;
    case old_file::not_regular:
        std::fprintf(stderr, "error: cannot open %s\n", path);
        break;
    case old_file::too_large:
        std::fprintf(stderr, "error: cannot read %s: larger than %llu MiB\n", path,
                     static_cast<unsigned long long>(MISS_FILE_READ_LIMIT >> 20));
        break;
    }
    if (found != old_file::read) {
        std::free(list.values);
        return -1;
    }
    std::qsort(list.values, list.count, sizeof(uint32_t), exec_compare_u32);

    // The whole text, then one write into a file beside the old one, which
    // is renamed over it only once it is complete and on the disk.
    std::string text;
    text.reserve(list.count * 7);
    size_t lines = 0;
    for (size_t i = 0; i < list.count; i++) {
        if (i > 0 && list.values[i] == list.values[i - 1]) continue;
        char entry[16];
        const int n = std::snprintf(entry, sizeof entry, "%06X\n", list.values[i]);
        text.append(entry, static_cast<size_t>(n));
        lines++;
    }
    std::free(list.values);
    file_replacement output;
    bool written = file_replace_open(path, output) == 0;
    if (written && !file_write_all(output.fd, text.data(), text.size())) {
        file_replace_abort(output);
        written = false;
    }
    if (written && file_replace_commit(output, true) != 0) written = false;
    if (!written) {
        // Reporting success here would hide a lost list from the recompiler;
        // the old file is as it was.
        std::fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    std::fprintf(stderr, "[exec] %zu new entry points; %s now lists %zu\n", static_cast<size_t>(miss_count), path,
                 lines);
    return 0;
}

}  // namespace

int exec_write_miss_file(const char* path) {
    // The lock beside the file that the path leads to, so that every run
    // merging into it meets there, whatever name it was given by.
    std::string target = path;
    if (char* resolved = realpath(path, nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    const int lock = open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) {
        std::fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    if (!take_lock(lock)) {
        std::fprintf(stderr, "error: cannot write %s: %s.lock is held by another run\n", path, target.c_str());
        close(lock);
        return -1;
    }
    const int result = merge_into(path);
    close(lock);  // releases the lock
    return result;
}
