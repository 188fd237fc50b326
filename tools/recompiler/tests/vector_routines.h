// The single-instruction routines generated for the vector test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/machine_types.h"

struct vector_routine {
    uint32_t file;  // index into VECTOR_FILES
    uint32_t test;  // index of the test in its file
    recompiled_routine* routine;
};

extern const vector_routine VECTOR_ROUTINES[];  // ends with a null routine
extern const size_t VECTOR_ROUTINE_COUNT;
extern const char VECTOR_ROUTINE_DATA[];  // the folder of the vector files they were made from
