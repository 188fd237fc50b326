// Writing the generated sources: routine files and the entry table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "code_image.h"
#include "emitter.h"

extern const char* const ROUTINE_HELPERS;

// The opening of every routine file: the helpers, then the file-local
// namespace that the file's routines are written into.
std::string routine_file_opening();
// The end of a routine file: closes the namespace and hands the file's entry
// records (address, routine name) over in the array `name`, in the order
// given. The array is the only way into the file's routines.
std::string routine_file_records(const std::vector<std::pair<uint32_t, std::string>>& records,
                                 const std::string& name);
// The name of routine file `file`'s record array: STEM_NN.
std::string records_array_name(const std::string& stem, size_t file);

// Writes `file_count` routine files "routines_NN.cpp" and "entry_table.cpp"
// into `directory`. Each file hands its records over as routine_records_NN;
// the entry table gathers them in address order. With a `prefix`, the names
// begin with PREFIX_ and the table is PREFIX_entry_table and
// PREFIX_entry_count (for tests that hold several programs); else it is the
// machine's entry_table, which also names the ROM set it was made from
// (`image`). Returns false (and sets `error`) when a file cannot be written.
bool write_generated_sources(std::vector<routine_plan> routines, const code_image& image,
                             const std::string& directory, unsigned file_count, const std::string& prefix,
                             std::string& error);

// Writes `text` to `path` unless the file already holds exactly that text,
// so an unchanged output does not make the build recompile it.
bool write_if_changed(const std::string& path, const std::string& text);
