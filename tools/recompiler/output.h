// Writing the generated sources: routine files and the entry table.
#pragma once

#include <string>
#include <vector>

#include "code_image.h"
#include "emitter.h"

extern const char* const ROUTINE_HELPERS;

// Writes `file_count` routine files "routines_NN.cpp" and "entry_table.cpp"
// into `directory`. With a `prefix`, the table is called PREFIX_entry_table
// and PREFIX_entry_count (for tests that hold several programs); else it is
// the machine's entry_table, which also names the ROM set it was made from
// (`image`). Returns false (and sets `error`) when a file cannot be written.
bool write_generated_sources(std::vector<routine_plan> routines, const code_image& image,
                             const std::string& directory, unsigned file_count, const std::string& prefix,
                             std::string& error);

// Writes `text` to `path` unless the file already holds exactly that text,
// so an unchanged output does not make the build recompile it.
bool write_if_changed(const std::string& path, const std::string& text);
