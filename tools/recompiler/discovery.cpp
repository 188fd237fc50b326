#include "discovery.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>

#include "common/misses_file.h"

namespace {

// ORI.B #0,D0 twice over: the zero fill after the end of the code, never
// code itself. Translation stops in front of it, so running into the fill
// exits to the interpreter instead of translating megabytes of it.
bool is_fill(const code_image& image, uint32_t address) {
    for (uint32_t a = address; a < address + 8; a += 2)
        if (image_word(image, a).value_or(1) != 0) return false;
    return true;
}

bool can_start(const code_image& image, uint32_t address) {
    return (address & 1) == 0 && address <= 0xFFFFFF && range_of(image, address) != code_range::none &&
           decode(image, address).kind != op::untranslated && !is_fill(image, address);
}

// Instructions after which execution resumes at the next address in a later
// executor call: the next address is an entry.
bool resumes_after(const instruction& in) {
    switch (in.kind) {
        case op::bsr: case op::jsr: case op::trap: case op::chk: case op::divu: case op::divs: case op::move_to_sr:
        case op::andi_sr: case op::ori_sr: case op::eori_sr:
            return true;
        default:
            return false;
    }
}

struct explored {
    routine_plan plan;
    std::vector<uint32_t> candidates;  // entries it would like to own, start first
};

explored explore(const code_image& image, uint32_t start, bool follow, std::deque<uint32_t>& new_starts) {
    explored r;
    r.plan.start = start;
    r.plan.image = &image;
    r.candidates.push_back(start);
    const code_range range = range_of(image, start);
    std::vector<uint32_t> pending{start};
    auto follow_to = [&](uint32_t target) {
        if ((target & 1) || target > 0xFFFFFF || range_of(image, target) != range) return;
        if (!follow && target != start) return;
        if (r.plan.code.count(target)) return;
        if (r.plan.code.size() >= ROUTINE_INSTRUCTION_LIMIT) {
            new_starts.push_back(target);  // an exit into the routine that starts there
            return;
        }
        pending.push_back(target);
    };
    while (!pending.empty()) {
        const uint32_t address = pending.back();
        pending.pop_back();
        if (r.plan.code.count(address)) continue;
        instruction in = decode(image, address);
        if (is_fill(image, address)) in.kind = op::untranslated;
        r.plan.code.emplace(address, in);
        if (in.kind == op::untranslated) continue;
        const uint32_t next = next_address(in);
        if (resumes_after(in)) {
            r.candidates.push_back(next);
            follow_to(next);
        } else if (falls_through(in)) {
            follow_to(next);
        }
        if ((in.kind == op::bsr || in.kind == op::jsr) && in.target_known) new_starts.push_back(in.target);
        if (in.kind == op::bra || in.kind == op::bcc || in.kind == op::dbcc) {
            follow_to(in.target);
            // A loop head: its budget check stores it, so it must be an entry.
            if (in.target <= address) r.candidates.push_back(in.target);
        }
    }
    return r;
}

}  // namespace

std::vector<uint32_t> vector_starts(const code_image& image) {
    std::vector<uint32_t> starts;
    for (uint32_t base : {0x000000u, 0xC00000u}) {
        for (uint32_t v = 1; v < 256; ++v) {
            auto hi = image_word(image, base + v * 4), lo = image_word(image, base + v * 4 + 2);
            if (hi && lo) starts.push_back(uint32_t{*hi} << 16 | *lo);
        }
    }
    return starts;
}

std::vector<uint32_t> read_misses(const char* path) {
    std::vector<uint32_t> addresses;
    const auto take = [](void* list, uint32_t entry) {
        static_cast<std::vector<uint32_t>*>(list)->push_back(fold_system_repeat(entry));
        return true;
    };
    // Of a file that cannot be read to its end, what was read is kept: a
    // start too many costs a routine, never a wrong one.
    miss_file_read(path, take, &addresses);
    return addresses;
}

std::vector<routine_plan> discover_routines(const code_image& image, const std::vector<uint32_t>& starts,
                                            bool follow) {
    std::deque<uint32_t> work(starts.begin(), starts.end());
    std::set<uint32_t> started;
    std::vector<explored> found;
    while (!work.empty()) {
        const uint32_t start = work.front();
        work.pop_front();
        if (!can_start(image, start) || !started.insert(start).second) continue;
        found.push_back(explore(image, start, follow, work));
    }
    // A start belongs to its own routine; a further entry to the first
    // routine holding translated code there that wants it.
    std::set<uint32_t> owned(started.begin(), started.end());
    std::vector<routine_plan> routines;
    for (explored& r : found) {
        r.plan.entries.insert(r.plan.start);
        for (uint32_t candidate : r.candidates) {
            auto it = r.plan.code.find(candidate);
            if (it == r.plan.code.end() || it->second.kind == op::untranslated) continue;
            if (owned.insert(candidate).second) r.plan.entries.insert(candidate);
        }
        char name[32];
        snprintf(name, sizeof name, "rt_%06X", r.plan.start);
        r.plan.name = name;
        routines.push_back(std::move(r.plan));
    }
    return routines;
}
