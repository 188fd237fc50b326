// The interpreter kit as the recompiler uses it: its cost table (the one
// source of the cycles that routines charge) and its disassembler.
#pragma once

#include "m68k/m68k.h"
