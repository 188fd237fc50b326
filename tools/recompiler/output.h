// Writing the generated sources: routine files and the entry table.
#pragma once

#include <string>
#include <vector>

#include "emitter.h"

extern const char* const ROUTINE_HELPERS;

// Writes `file_count` routine files "routines_NN.cpp" and "entry_table.cpp"
// into `directory`. Returns false (and sets `error`) when a file cannot be written.
bool write_generated_sources(const std::vector<routine_plan>& routines, const std::string& directory,
                             unsigned file_count, std::string& error);

// Writes `text` to `path` unless the file already holds exactly that text,
// so an unchanged output does not make the build recompile it.
bool write_if_changed(const std::string& path, const std::string& text);
