/*
 * Chooses the folder a suite's vectors are read from, preferring the full set, and records which
 * one it was. That flag later decides the file ending in m68000_vector_path.
 */
#include "vector_data.h"

#include <cstdio>
#include <filesystem>
#include <set>

vector_data_source vector_data(const std::string& suite) {
    namespace fs = std::filesystem;
    vector_data_source source;
    std::error_code ec;
    const fs::path full = fs::path(full_vector_data_dir()) / suite;
    const fs::path subset = fs::path(subset_vector_data_dir()) / suite;
    // With the error code, a folder that cannot be examined counts as absent instead of throwing.
    if (fs::is_directory(full, ec)) {
        source = {full.string(), true};
    } else if (fs::is_directory(subset, ec)) {
        source = {subset.string(), false};
    }
    static std::set<std::string> told;
    // The insert succeeds only for a suite not seen before, so the line is printed once per suite
    // and process, while the folders are looked up on every call.
    if (told.insert(suite).second) {
        if (source.dir.empty())
            printf("[vector data] %s: neither %s nor %s is there\n", suite.c_str(), full.c_str(), subset.c_str());
        else if (source.full)
            printf("[vector data] %s: the full set in %s\n", suite.c_str(), source.dir.c_str());
        else
            printf("[vector data] %s: the repository's subset in %s (no full set in %s)\n", suite.c_str(),
                   source.dir.c_str(), full_vector_data_dir());
        fflush(stdout);
    }
    return source;
}

std::string m68000_vector_path(const vector_data_source& source, const std::string& family) {
    return source.dir + "/" + family + (source.full ? ".json.bin" : ".json.bin.gz");
}

const char* full_vector_data_dir() { return KV_TESTDATA_DIR; }
const char* subset_vector_data_dir() { return KV_VECTOR_SUBSET_DIR; }
