// Runs the outside single-instruction vectors: one instruction per test from
// a given state, then every register (the internal WZ, Q and P included),
// every listed memory byte, every port transaction and the T-state count are
// compared with the recorded result.
// Each CTest case covers one prefix and one high nibble of the opcode.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "vector_data.h"
#include "z80/z80core.h"

namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------------------
// The file set

struct group {
    const char* name;    // CTest-visible name stem
    const char* prefix;  // file name prefix, e.g. "dd cb __ "
    unsigned nibble;     // high nibble of the final opcode byte
};

// Keeps the CTest listing readable ("dd 3x" rather than a byte dump).
void PrintTo(const group& g, std::ostream* os) { *os << g.name << " " << std::hex << g.nibble << "x"; }

bool is_prefix_byte(unsigned op) { return op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD; }

// The vectors cover every opcode of each prefix except the prefix bytes
// themselves, and of ED only the slots that are not plain no-ops.
bool expected_opcode(const std::string& prefix, unsigned op) {
    if (prefix.empty() || prefix == "dd " || prefix == "fd ") return !is_prefix_byte(op);
    // The mask 0xE4 tests bits 7-5 and bit 2, so the second half admits A0-A3, A8-AB, B0-B3 and
    // B8-BB: 0xB8 & 0xE4 is 0xA0 and passes, 0xA4 & 0xE4 is 0xA4 and does not.
    if (prefix == "ed ") return (op >= 0x40 && op <= 0x7F) || ((op & 0xE4) == 0xA0);
    return true;
}

// Builds the names from the opcode rule instead of listing a directory, so an absent file fails
// its test rather than shrinking the set unnoticed. Nibble 3 under "dd cb __ " yields "dd cb __
// 30.json.gz" to "dd cb __ 3f.json.gz".
std::vector<std::string> files_of(const group& g) {
    std::vector<std::string> out;
    for (unsigned lo = 0; lo < 16; ++lo) {
        const unsigned op = g.nibble << 4 | lo;
        if (!expected_opcode(g.prefix, op)) continue;
        char name[32];
        std::snprintf(name, sizeof name, "%s%02x.json.gz", g.prefix, op);
        out.emplace_back(name);
    }
    return out;
}

std::vector<group> all_groups() {
    static const struct {
        const char* name;
        const char* prefix;
    } prefixes[] = {{"main", ""},     {"cb", "cb "},   {"ed", "ed "},          {"dd", "dd "},
                    {"fd", "fd "},    {"ddcb", "dd cb __ "}, {"fdcb", "fd cb __ "}};
    std::vector<group> out;
    for (const auto& p : prefixes) {
        for (unsigned n = 0; n < 16; ++n) {
            group g{p.name, p.prefix, n};
            // A group without files would pass as 0/0, so it is left out: of the ED nibbles only 4
            // to 7, A and B remain.
            if (!files_of(g).empty()) out.push_back(g);
        }
    }
    return out;
}

// Returns the whole unpacked text, or an empty string if the file cannot be opened. A read error
// partway keeps what came before it, and the caller's JSON check then has to reject the cut-off
// array.
std::string read_gzip(const std::string& path) {
    std::string out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[1 << 16];
    // Signed, because gzread returns -1 on error; that and the 0 at the end of the file both stop
    // the loop.
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    gzclose(f);
    return out;
}

// ---------------------------------------------------------------------------
// The machine around the core: flat RAM and a port script.

struct machine {
    z80core_state cpu;
    uint8_t mem[0x10000];
    bool listed[0x10000];  // addresses the vector's initial state names
    std::vector<uint16_t> written;
    std::vector<uint16_t> stray_reads;
    // Points into the parsed vector, which must outlive the step; null when the vector has no port
    // list.
    const json* ports = nullptr;
    std::size_t next_port = 0;
    std::vector<std::string> port_errors;
};

// An address outside the initial RAM list is noted but still read, so the step runs on and run_one
// reports it afterwards. It counts as stray even if the same instruction wrote it first.
uint8_t mem_read(void* ctx, uint16_t a) {
    auto* m = static_cast<machine*>(ctx);
    if (!m->listed[a]) m->stray_reads.push_back(a);
    return m->mem[a];
}

void mem_write(void* ctx, uint16_t a, uint8_t v) {
    auto* m = static_cast<machine*>(ctx);
    m->mem[a] = v;
    m->written.push_back(a);
}

// Checks the next expected port transaction; returns its data byte.
unsigned port_step(z80core_state* s, uint8_t port, char dir, unsigned value) {
    auto* m = static_cast<machine*>(s->cb_context);
    std::ostringstream err;
    if (port != (s->port_address & 0xFF)) err << "port argument " << unsigned(port) << " is not the low byte of " << s->port_address << "; ";
    // Past the end of the script next_port stays put, so the count check in run_one can still
    // match; the error pushed here is what fails the vector.
    if (!m->ports || m->next_port >= m->ports->size()) {
        err << "unexpected port " << (dir == 'r' ? "read" : "write") << " at " << s->port_address;
        m->port_errors.push_back(err.str());
        return 0xFF;
    }
    // Each entry is an array of address, data byte and direction string. It is used up even on a
    // mismatch, so later transactions are still compared with their own entries.
    const json& e = (*m->ports)[m->next_port++];
    const unsigned want_port = e[0], want_value = e[1];
    const std::string want_dir = e[2];
    if (want_dir[0] != dir || want_port != s->port_address || (dir == 'w' && want_value != value)) {
        err << "port transaction " << (m->next_port - 1) << ": got " << dir << " " << s->port_address << " = " << value
            << ", want " << want_dir << " " << want_port << " = " << want_value;
    }
    if (!err.str().empty()) m->port_errors.push_back(err.str());
    // The recorded byte is returned even after a mismatch, so a port read goes on with the data
    // that belongs to the recorded final state.
    return want_value;
}

uint8_t port_in(z80core_state* s, uint8_t port) { return uint8_t(port_step(s, port, 'r', 0)); }
void port_out(z80core_state* s, uint8_t port, uint8_t v) { port_step(s, port, 'w', v); }

// The register fields of a vector state and where they live in the core.
struct field {
    const char* name;
    std::function<unsigned(const z80core_state&)> get;
    std::function<void(z80core_state&, unsigned)> set;
};

template <typename T>
field cell(const char* name, T z80core_state::*m) {
    return {name, [m](const z80core_state& s) { return unsigned(s.*m); },
            [m](z80core_state& s, unsigned v) { s.*m = T(v); }};
}

// For a pair the core keeps as two bytes while the vector gives one number: setting 0x1234 stores
// 0x12 in hi and 0x34 in lo, and the getter joins them again.
field halves(const char* name, uint8_t z80core_state::*hi, uint8_t z80core_state::*lo) {
    return {name, [=](const z80core_state& s) { return unsigned(s.*hi << 8 | s.*lo); },
            [=](z80core_state& s, unsigned v) {
                s.*hi = uint8_t(v >> 8);
                s.*lo = uint8_t(v);
            }};
}

const std::vector<field>& fields() {
    // Built once and used for both loading and comparing, so a register added here is set and
    // checked. Each name must be a key of the vector's JSON.
    static const std::vector<field> all = {
        cell("pc", &z80core_state::z80_pc),       cell("sp", &z80core_state::z80_sp),
        cell("a", &z80core_state::z80_a),         cell("f", &z80core_state::z80_f),
        cell("b", &z80core_state::z80_b),         cell("c", &z80core_state::z80_c),
        cell("d", &z80core_state::z80_d),         cell("e", &z80core_state::z80_e),
        cell("h", &z80core_state::z80_h),         cell("l", &z80core_state::z80_l),
        cell("i", &z80core_state::z80_i),         cell("r", &z80core_state::z80_r),
        halves("ix", &z80core_state::z80_ixh, &z80core_state::z80_ixl),
        halves("iy", &z80core_state::z80_iyh, &z80core_state::z80_iyl),
        cell("af_", &z80core_state::z80_af_alt),  cell("bc_", &z80core_state::z80_bc_alt),
        cell("de_", &z80core_state::z80_de_alt),  cell("hl_", &z80core_state::z80_hl_alt),
        cell("wz", &z80core_state::z80_wz),       cell("q", &z80core_state::z80_q),
        cell("p", &z80core_state::z80_p),
        cell("ei", &z80core_state::ei_delay),     cell("im", &z80core_state::z80_im),
        cell("iff1", &z80core_state::z80_iff1),   cell("iff2", &z80core_state::z80_iff2),
    };
    return all;
}

// Runs one vector; returns what differs (empty when it passes).
std::string run_one(machine& m, const json& t) {
    const json& in = t["initial"];
    const json& out = t["final"];

    // Init comes before the callbacks and registers, so nothing it writes can overwrite them.
    z80core_init(&m.cpu);
    m.cpu.mem_read_cb = mem_read;
    m.cpu.mem_write_cb = mem_write;
    m.cpu.port_in_cb = port_in;
    m.cpu.port_out_cb = port_out;
    m.cpu.cb_context = &m;
    for (const field& f : fields()) f.set(m.cpu, in.at(f.name).get<unsigned>());
    for (const json& cell : in["ram"]) {
        const unsigned a = cell[0];
        m.mem[a] = cell[1].get<uint8_t>();
        m.listed[a] = true;
    }
    m.written.clear();
    m.stray_reads.clear();
    m.ports = t.contains("ports") ? &t["ports"] : nullptr;
    m.next_port = 0;
    m.port_errors.clear();

    // One call has to carry out the whole instruction, prefix bytes included, since the final
    // state is compared right after it.
    z80core_step(&m.cpu);

    std::ostringstream err;
    for (const field& f : fields()) {
        const unsigned got = f.get(m.cpu), want = out.at(f.name).get<unsigned>();
        if (got != want) err << f.name << " " << got << " (want " << want << "); ";
    }
    // The vector lists one entry per T-state, so the length is the expected count. The core's
    // counter is compared as it stands, not as a difference, which relies on it starting at zero.
    const std::size_t cycles = t["cycles"].size();
    if (m.cpu.t_states != cycles) err << "T-states " << m.cpu.t_states << " (want " << cycles << "); ";

    std::vector<uint16_t> listed;
    for (const json& cell : out["ram"]) {
        const unsigned a = cell[0], want = cell[1];
        listed.push_back(uint16_t(a));
        if (m.mem[a] != want) err << "mem[" << a << "] " << unsigned(m.mem[a]) << " (want " << want << "); ";
    }
    // Only listed bytes are compared above, so a write outside the final list would otherwise pass
    // unseen.
    for (uint16_t a : m.written) {
        if (std::find(listed.begin(), listed.end(), a) == listed.end()) err << "wrote unlisted mem[" << a << "]; ";
    }
    for (uint16_t a : m.stray_reads) err << "read unlisted mem[" << a << "]; ";
    for (const std::string& e : m.port_errors) err << e << "; ";
    const std::size_t want_ports = m.ports ? m.ports->size() : 0;
    // Finds transactions that never took place; surplus ones are already in port_errors.
    if (m.next_port != want_ports) err << m.next_port << " port transactions (want " << want_ports << "); ";

    // Leave the RAM clean for the next vector.
    for (const json& cell : in["ram"]) {
        m.mem[cell[0].get<unsigned>()] = 0;
        m.listed[cell[0].get<unsigned>()] = false;
    }
    // A cell may appear only in the final list, for instance the target of a store, so this list
    // is cleared too.
    for (const json& cell : out["ram"]) m.mem[cell[0].get<unsigned>()] = 0;
    return err.str();
}

class Vectors : public ::testing::TestWithParam<group> {};

// Runs the files of one group on one machine. A missing data directory, an unreadable file or
// malformed JSON ends the case at once, while a failing vector is only counted, so the other
// vectors still run.
TEST_P(Vectors, MatchReference) {
    const group& g = GetParam();
    const vector_data_source source = vector_data("z80");
    ASSERT_FALSE(source.dir.empty()) << "the Z80 test vectors are required";
    const std::string dir = source.dir + "/";

    auto m = std::make_unique<machine>();
    std::memset(m->mem, 0, sizeof m->mem);
    std::memset(m->listed, 0, sizeof m->listed);
    std::size_t total = 0, passed = 0;
    for (const std::string& file : files_of(g)) {
        const std::string text = read_gzip(dir + file);
        ASSERT_FALSE(text.empty()) << "cannot read vector file " << dir + file;
        // With exceptions off, a parse error gives a discarded value, which is_array() rejects on
        // the next line.
        const json tests = json::parse(text, nullptr, false);
        ASSERT_TRUE(tests.is_array() && !tests.empty()) << "malformed vector file " << file;
        // Counts every failure in the file though only the first three are spelled out: ten
        // failures give three messages and one line with the total.
        int reported = 0;
        for (const json& t : tests) {
            ++total;
            const std::string diff = run_one(*m, t);
            if (diff.empty()) {
                ++passed;
            } else if (reported++ < 3) {
                ADD_FAILURE() << file << ", test \"" << t["name"].get<std::string>() << "\": " << diff;
            }
        }
        if (reported > 3) ADD_FAILURE() << file << ": " << reported << " tests fail in all";
    }
    std::printf("[z80 vectors] %s %Xx: %zu/%zu passed\n", g.name, g.nibble, passed, total);
    EXPECT_EQ(passed, total);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, hence no space as
// in PrintTo; "dd" with nibble 3 becomes "dd_3x".
std::string group_name(const ::testing::TestParamInfo<group>& info) {
    char name[32];
    std::snprintf(name, sizeof name, "%s_%Xx", info.param.name, info.param.nibble);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Z80, Vectors, ::testing::ValuesIn(all_groups()), group_name);

}  // namespace
