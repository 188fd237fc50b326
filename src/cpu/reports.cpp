#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/cpu_state.h"
#include "common/file_replace.h"
#include "common/misses_file.h"
#include "common/owned_fd.h"
#include "common/stop_signals.h"
#include "cpu/exec.h"
#include "cpu/interp_bridge.h"
#include "cpu/verify.h"
#include "m68k/m68k.h"

namespace {

constexpr int PROFILE_REPORT_LINES = 20;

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

// Grown by doubling with realloc, so running out of memory is an answer,
// not an exception, and a large list can grow in place; freed with it on
// every path. A copy would free the same buffer twice.
struct address_list {
    uint32_t* values = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    address_list() = default;
    address_list(const address_list&) = delete;
    address_list& operator=(const address_list&) = delete;
    ~address_list() { std::free(values); }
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

bool take_entry(void* list, uint32_t entry) { return append(*static_cast<address_list*>(list), entry); }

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

// How long a run waits for another one that is merging into the same file.
// A test build may shorten it.
#ifndef KV_MISS_LOCK_WAIT_MS
#define KV_MISS_LOCK_WAIT_MS 10000
#endif
constexpr std::chrono::milliseconds LOCK_WAIT{KV_MISS_LOCK_WAIT_MS};
constexpr size_t WRITE_CHUNK = 65536;

// What the wait for the lock that every run merging into the file takes
// came to. The lock sits on a file beside it, because the rename replaces
// the misses file itself.
enum class lock_wait { taken, held, stopped };

lock_wait take_lock(int lock) {
    const std::sig_atomic_t signals_before = stop_signal_count;
    const auto give_up = std::chrono::steady_clock::now() + LOCK_WAIT;
    for (;;) {
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) return lock_wait::taken;
        if (errno == EINTR) continue;
        // A file system without locks: the rename still keeps the file whole.
        if (errno != EWOULDBLOCK) return lock_wait::taken;
        if (stop_signal_count != signals_before) return lock_wait::stopped;
        if (std::chrono::steady_clock::now() >= give_up) return lock_wait::held;
        usleep(10000);  // a signal cuts it short
    }
}

// The sorted list, each value once, into the new version of the file, a
// piece at a time: the text of a large list is never held whole.
int write_entries(int fd, const address_list& list, size_t& lines) {
    char text[WRITE_CHUNK];
    size_t used = 0;
    lines = 0;
    for (size_t i = 0; i < list.count; i++) {
        if (i > 0 && list.values[i] == list.values[i - 1]) continue;
        if (sizeof text - used < 16) {
            if (file_write_all(fd, text, used) != 0) return -1;
            used = 0;
        }
        used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%06X\n", list.values[i]));
        lines++;
    }
    return file_write_all(fd, text, used);
}

// Merges and writes under the lock; 0, or -1 after the message.
int merge_into(const char* path) {
    address_list list;
    list.capacity = static_cast<size_t>(miss_count) + 4096;
    list.values = static_cast<uint32_t*>(std::malloc(list.capacity * sizeof(uint32_t)));
    // A file that is there but cannot be read is not overwritten: the entry
    // points it lists would be lost. A list that cannot grow is out of memory.
    miss_file_status found =
        list.values != nullptr ? miss_file_read(path, take_entry, &list) : miss_file_status::not_taken;
    if (found == miss_file_status::absent) found = miss_file_status::read;
    for (uint64_t i = 0; found == miss_file_status::read && i < miss_count; i++)
        if (!append(list, miss_list[i])) found = miss_file_status::not_taken;
    switch (found) {
    case miss_file_status::read:
    case miss_file_status::absent:
        break;
    case miss_file_status::not_taken:
        std::fprintf(stderr, "error: out of memory while merging %s\n", path);
        break;
    case miss_file_status::unreadable:
        std::fprintf(stderr, "error: cannot read %s\n", path);
        break;
    case miss_file_status::not_regular:
        std::fprintf(stderr, "error: cannot open %s\n", path);
        break;
    case miss_file_status::too_large:
        std::fprintf(stderr, "error: cannot read %s: larger than %llu MiB\n", path,
                     static_cast<unsigned long long>(MISS_FILE_READ_LIMIT >> 20));
        break;
    }
    if (found != miss_file_status::read) return -1;
    std::qsort(list.values, list.count, sizeof(uint32_t), exec_compare_u32);

    // Into a file beside the old one, renamed over it only once it is
    // complete and on the disk; every early return drops it.
    file_replacement output;
    size_t lines = 0;
    const bool written = file_replace_open(path, output) == 0 && write_entries(output.fd.get(), list, lines) == 0 &&
                         file_replace_commit(output, true) == 0;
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

int write_miss_file(const char* path) {
    // The lock beside the file that the path leads to, so that every run
    // merging into it meets there, whatever name it was given by.
    const std::string lock_path = file_link_target(path) + ".lock";
    // Closed on every way out, which releases the lock.
    const owned_fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!lock.is_open()) {
        std::fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    switch (take_lock(lock.get())) {
    case lock_wait::taken:
        return merge_into(path);
    case lock_wait::held:
        std::fprintf(stderr, "error: cannot write %s: %s is held by another run\n", path, lock_path.c_str());
        return -1;
    case lock_wait::stopped:
        std::fprintf(stderr, "error: cannot write %s: the run was stopped while %s was held by another run\n", path,
                     lock_path.c_str());
        return -1;
    }
    return -1;
}

}  // namespace

int exec_write_miss_file(const char* path) {
    // The few small allocations of the path names too: the file stays as it was.
    try {
        return write_miss_file(path);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "error: out of memory while merging %s\n", path);
        return -1;
    }
}
