// Which of the outside 68000 vector tests get a routine, shared by the
// generator of the test routines and the test that runs them.
#pragma once

#include <cstddef>

#include "vector_file.h"

// Routines make no privilege checks (an SR write with S = 0 does its work),
// so the tests in which the reference raised a privilege violation compare
// nothing; the generator samples the others.
inline bool sampled(const vector_case& c) { return usable(c) && !takes_vector(c, 8); }

// How many usable tests of each file the routines are generated for at the
// least: one of every operand form, then others at random up to this many.
constexpr size_t VECTOR_SAMPLE = 40;
