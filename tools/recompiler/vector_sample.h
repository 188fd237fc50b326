// Which of the outside 68000 vector tests get a routine, shared by the
// generator of the test routines and the test that runs them.
#pragma once

#include <cstddef>
#include <vector>

#include "vector_file.h"

// Routines make no privilege checks (an SR write with S = 0 does its work),
// so the tests in which the reference raised a privilege violation compare
// nothing; the generator samples the others.
inline bool sampled(const vector_case& c) { return usable(c) && !takes_vector(c, 8); }

// How many usable tests of each file the routines are generated for.
constexpr size_t VECTOR_SAMPLE = 40;

// The tests of a file that get a routine, by index: the first VECTOR_SAMPLE
// sampled ones.
inline std::vector<size_t> sampled_tests(const std::vector<vector_case>& cases) {
    std::vector<size_t> picked;
    for (size_t i = 0; i < cases.size() && picked.size() < VECTOR_SAMPLE; ++i)
        if (sampled(cases[i])) picked.push_back(i);
    return picked;
}
