/*
 * Reads a binary file of single-instruction tests into vector_case records. The whole file is
 * unpacked into memory first; a cursor then walks it front to back, and each block's magic number
 * is checked before its contents are used. A read past the end leaves a lasting mark on the
 * cursor, so the parser can take several fields and check once. Format errors it detects come back
 * as a message naming the file.
 */
#include "vector_file.h"

#include <zlib.h>

const char* const VECTOR_FILES[] = {
    "ABCD", "ADD.b", "ADD.l", "ADD.w", "ADDA.l", "ADDA.w", "ADDX.b", "ADDX.l", "ADDX.w", "AND.b", "AND.l",
    "AND.w", "ANDItoCCR", "ANDItoSR", "ASL.b", "ASL.l", "ASL.w", "ASR.b", "ASR.l", "ASR.w", "BCHG", "BCLR",
    "BSET", "BSR", "BTST", "Bcc", "CHK", "CLR.b", "CLR.l", "CLR.w", "CMP.b", "CMP.l", "CMP.w", "CMPA.l",
    "CMPA.w", "DBcc", "DIVS", "DIVU", "EOR.b", "EOR.l", "EOR.w", "EORItoCCR", "EORItoSR", "EXG", "EXT.l",
    "EXT.w", "ILLEGAL_LINEA", "ILLEGAL_LINEF", "JMP", "JSR", "LEA", "LINK", "LSL.b", "LSL.l", "LSL.w",
    "LSR.b", "LSR.l", "LSR.w", "MOVE.b", "MOVE.l", "MOVE.q", "MOVE.w", "MOVEA.l", "MOVEA.w", "MOVEM.l",
    "MOVEM.w", "MOVEP.l", "MOVEP.w", "MOVEfromSR", "MOVEfromUSP", "MOVEtoCCR", "MOVEtoSR", "MOVEtoUSP",
    "MULS", "MULU", "NBCD", "NEG.b", "NEG.l", "NEG.w", "NEGX.b", "NEGX.l", "NEGX.w", "NOP", "NOT.b", "NOT.l",
    "NOT.w", "OR.b", "OR.l", "OR.w", "ORItoCCR", "ORItoSR", "PEA", "RESET", "ROL.b", "ROL.l", "ROL.w",
    "ROR.b", "ROR.l", "ROR.w", "ROXL.b", "ROXL.l", "ROXL.w", "ROXR.b", "ROXR.l", "ROXR.w", "RTE", "RTR",
    "RTS", "SBCD", "STOP", "SUB.b", "SUB.l", "SUB.w", "SUBA.l", "SUBA.w", "SUBX.b", "SUBX.l", "SUBX.w",
    "SWAP", "Scc", "TAS", "TRAP", "TRAPV", "TST.b", "TST.l", "TST.w", "UNLINK",
};
// Derived from the array, because the header's extern declaration hides its length from other
// files.
const size_t VECTOR_FILE_COUNT = sizeof VECTOR_FILES / sizeof VECTOR_FILES[0];

namespace {

struct cursor {
    // Held by reference, so the bytes must outlive the cursor.
    const std::vector<uint8_t>& data;
    size_t at = 0;
    bool ok = true;
    // A little-endian number of 1 to 4 bytes.
    uint32_t take(unsigned bytes) {
        // A failed read moves nothing and returns 0, and ok stays false even if a shorter read
        // fits afterwards.
        if (at + bytes > data.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        // Bytes 67 45 23 01 give 0x01234567.
        for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{data[at + i]} << (8 * i);
        at += bytes;
        return v;
    }
};

// Appends to s.memory, so s must start empty. Registers are stored in the order of the VR_
// indices.
bool read_state(cursor& c, vector_state& s) {
    c.take(4);
    if (c.take(4) != 0x01234567) return false;
    for (uint32_t& r : s.reg) r = c.take(4);
    s.prefetch[0] = c.take(4);
    s.prefetch[1] = c.take(4);
    const uint32_t count = c.take(4);
    // Rejects an absurd count before the loop starts collecting entries.
    if (!c.ok || count > 100000) return false;
    for (uint32_t i = 0; i < count && c.ok; ++i) {
        const uint32_t address = c.take(4);
        s.memory.emplace_back(address, static_cast<uint16_t>(c.take(2)));
    }
    return c.ok;
}

}  // namespace

std::string load_vector_file(const std::string& path, std::vector<vector_case>& cases) {
    // gzread passes plain files through, so the full set and the compressed
    // subset read alike.
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return "cannot open " + path;
    std::vector<uint8_t> data;
    uint8_t buffer[1 << 16];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
    // The loop ends on 0 (end of data) and on a negative result (error) alike; only n tells them
    // apart.
    const bool read_error = n < 0;
    gzclose(in);
    if (read_error) return "cannot read " + path;
    cursor c{data};
    if (c.take(4) != 0x1A3F5D71) return "bad file magic in " + path;
    const uint32_t count = c.take(4);
    for (uint32_t i = 0; i < count && c.ok; ++i) {
        const size_t start = c.at;
        const uint32_t size = c.take(4);
        if (c.take(4) != 0xABC12367) return "bad test magic in " + path;
        vector_case t;
        c.take(4);
        if (c.take(4) != 0x89ABCDEF) return "bad name magic in " + path;
        const uint32_t length = c.take(4);
        if (!c.ok || c.at + length > data.size()) return "truncated name in " + path;
        t.name.assign(reinterpret_cast<const char*>(&data[c.at]), length);
        c.at += length;
        if (!read_state(c, t.initial) || !read_state(c, t.final)) return "bad state block in " + path;
        c.take(4);
        if (c.take(4) != 0x456789AB) return "bad bus block magic in " + path;
        t.cycles = c.take(4);
        const uint32_t transactions = c.take(4);
        for (uint32_t j = 0; j < transactions && c.ok; ++j) {
            const uint32_t kind = c.take(1);
            c.take(4);
            // A kind 0 entry is 5 bytes long, the others 25, so taking more here would misalign
            // all that follows.
            if (kind == 0) continue;
            const uint32_t function_code = c.take(4), address = c.take(4), value = c.take(4);
            const bool upper = c.take(4) != 0;
            c.take(4);
            // Set before the filter below, so an address error on an instruction fetch marks the
            // test too.
            if (kind == 4 || kind == 5) t.address_error = true;
            // Function codes 1 and 5 pass; 2 and 6 do not.
            if ((function_code & 3) != 1) continue;  // program space: fetches
            if (kind == 2) t.data_reads.push_back({address, value, upper});
            if (kind == 1) t.data_writes.push_back({address, value, upper});
        }
        if (!c.ok) return "truncated test in " + path;
        // The size counts from its own field: a test at 8 with size 300 puts the next at 308,
        // whatever was left unread.
        c.at = start + size;
        // The name's last word is the opcode in hex: "4e71" gives 0x4E71.
        t.opcode = static_cast<uint16_t>(std::stoul(t.name.substr(t.name.rfind(' ') + 1), nullptr, 16));
        cases.push_back(std::move(t));
    }
    // Compares the total size, so cases must be empty on entry.
    if (!c.ok || cases.size() != count) return "truncated file " + path;
    return "";
}
