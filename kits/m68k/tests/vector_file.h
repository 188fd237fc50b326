// Reader of the outside 68000 single-instruction test files, shared by the
// kit's vector test, the recompiler's generator of test routines and the
// recompiler's test that runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum { VR_D0 = 0, VR_A0 = 8, VR_USP = 15, VR_SSP = 16, VR_SR = 17, VR_PC = 18, VR_COUNT = 19 };

struct vector_state {
    uint32_t reg[VR_COUNT] = {};
    uint32_t prefetch[2] = {};
    std::vector<std::pair<uint32_t, uint16_t>> memory;  // word address, value
};

struct vector_case {
    std::string name;
    uint16_t opcode = 0;
    vector_state initial, final;
    uint32_t cycles = 0;
    bool address_error = false;
    struct bus_cycle {
        uint32_t address, data;
        bool upper;  // the upper data strobe: the byte at the even address
    };
    std::vector<bus_cycle> data_reads, data_writes;  // the reference's data-space accesses
};

// The instruction files of the folder, by family name ("ADD.b" for "ADD.b.json.bin").
extern const char* const VECTOR_FILES[];
extern const size_t VECTOR_FILE_COUNT;

// Loads a file; returns "" or what is wrong with it.
std::string load_vector_file(const std::string& path, std::vector<vector_case>& cases);

// Tests usable against a machine without address errors and trace.
inline bool usable(const vector_case& c) { return !c.address_error && !(c.initial.reg[VR_SR] & 0x8000); }

// The reference took the exception of this vector (it read the vector's address).
inline bool takes_vector(const vector_case& c, uint32_t vector) {
    for (const auto& r : c.data_reads)
        if (r.address == vector * 4) return true;
    return false;
}
