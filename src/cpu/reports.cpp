#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/cpu_state.h"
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

int exec_write_miss_file(const char* path) {
    address_list list{nullptr, 0, static_cast<size_t>(miss_count) + 4096};
    list.values = static_cast<uint32_t*>(std::malloc(list.capacity * sizeof(uint32_t)));
    bool complete = list.values != nullptr;

    // A file that is there but cannot be read is not overwritten: the entry
    // points it lists would be lost.
    bool unreadable = false;
    if (FILE* old = complete ? std::fopen(path, "r") : nullptr) {
        char line[MISS_FILE_LINE];
        while (complete && std::fgets(line, sizeof line, old)) {
            char* end = line;
            const unsigned long value = std::strtoul(line, &end, 16);
            if (end != line) complete = append(list, static_cast<uint32_t>(value));
        }
        unreadable = std::ferror(old) != 0;
        std::fclose(old);
    } else if (complete && errno != ENOENT) {
        unreadable = true;
    }
    for (uint64_t i = 0; complete && i < miss_count; i++) complete = append(list, miss_list[i]);
    if (!complete || unreadable) {
        if (unreadable)
            std::fprintf(stderr, "error: cannot read %s\n", path);
        else
            std::fprintf(stderr, "error: out of memory while merging %s\n", path);
        std::free(list.values);
        return -1;
    }
    std::qsort(list.values, list.count, sizeof(uint32_t), exec_compare_u32);

    FILE* out = std::fopen(path, "w");
    if (!out) {
        // As a file cut short below: the recompiler would go without this run's misses.
        std::fprintf(stderr, "error: cannot write %s\n", path);
        std::free(list.values);
        return -1;
    }
    size_t lines = 0;
    for (size_t i = 0; i < list.count; i++) {
        if (i > 0 && list.values[i] == list.values[i - 1]) continue;
        std::fprintf(out, "%06X\n", list.values[i]);
        lines++;
    }
    std::free(list.values);
    const bool written = !std::ferror(out);
    if (std::fclose(out) != 0 || !written) {
        // Reporting success here would hide a truncated list from the recompiler.
        std::fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    std::fprintf(stderr, "[exec] %zu new entry points; %s now lists %zu\n", static_cast<size_t>(miss_count), path,
                 lines);
    return 0;
}
