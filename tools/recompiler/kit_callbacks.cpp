// The recompiler links the interpreter kit only to ask it for its cycle
// table; it never runs an instruction, so its memory is empty.
#include <cstdint>

#include "m68k.h"

uint32_t interp_read8(uint32_t) { return 0; }
uint32_t interp_read16(uint32_t) { return 0; }
uint32_t interp_read32(uint32_t) { return 0; }
void interp_write8(uint32_t, uint32_t) {}
void interp_write16(uint32_t, uint32_t) {}
void interp_write32(uint32_t, uint32_t) {}
uint32_t interp_fetch16(uint32_t) { return 0; }
uint32_t interp_fetch32(uint32_t) { return 0; }
uint32_t interp_read_pcrel8(uint32_t) { return 0; }
uint32_t interp_read_pcrel16(uint32_t) { return 0; }
uint32_t interp_read_pcrel32(uint32_t) { return 0; }
uint32_t interp_disasm_read16(uint32_t) { return 0; }
uint32_t interp_disasm_read32(uint32_t) { return 0; }
