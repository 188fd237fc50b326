// The 68000 interpreter kit's interface, wherever the kit keeps its header.
#pragma once

#if __has_include("m68k/m68k.h")
#include "m68k/m68k.h"
#else
#include "m68k.h"
#endif
