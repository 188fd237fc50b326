// Dividing 68000 code into routines: starts, the code each one reaches, and
// the entries it owns.
#pragma once

#include <cstdint>
#include <vector>

#include "code_image.h"
#include "emitter.h"

// Largest number of instructions one routine translates: the compiler's time
// grows much faster than the routine (3,000 instructions compile in seconds,
// 30,000 in minutes). A target left out at the limit becomes the start of a
// routine of its own, so the routine exits into it and its code is still
// translated, with the calls and returns found there.
constexpr size_t ROUTINE_INSTRUCTION_LIMIT = 3000;

// The targets of vectors 1-255 of the program ROM (at $000000) and of the
// system ROM (at $C00000) that can hold code.
std::vector<uint32_t> vector_starts(const code_image& image);

// Reads a misses file as the program reads it when it merges into it, with
// each address in a repeat of the system ROM folded onto the first 128 KB.
// A missing file contributes nothing, nor does one that the program does
// not read either (a named pipe, a device, a file larger than 64 MiB).
std::vector<uint32_t> read_misses(const char* path);

// Routines for every start and every call target reached from them, each
// with the entries it owns; every address is owned by one routine at most.
// `follow` false translates only each start's own instruction.
std::vector<routine_plan> discover_routines(const code_image& image, const std::vector<uint32_t>& starts,
                                            bool follow = true);
