// Where the outside single-instruction vectors are read from: the full sets
// beside the project when they are there, otherwise the compact subset that
// the repository carries, so that a bare clone runs the same tests.
#pragma once

#include <string>

struct vector_data_source {
    std::string dir;    // the suite's folder ("…/m68000", "…/z80"); empty when neither is there
    bool full = false;  // the full set rather than the repository's subset
};

// The folder of `suite` ("m68000" or "z80"). The first call for a suite
// prints one line saying which set it is.
vector_data_source vector_data(const std::string& suite);

// A 68000 file of the source by family name ("ADD.b"): "ADD.b.json.bin" in
// the full set, "ADD.b.json.bin.gz" in the subset.
std::string m68000_vector_path(const vector_data_source& source, const std::string& family);

// The folders both sets are looked for in, as the build configured them.
const char* full_vector_data_dir();
const char* subset_vector_data_dir();
