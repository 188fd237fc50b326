// The recompiler links the interpreter kit only for its cycle table and its
// disassembler; it never runs an instruction. The disassembler reads the
// code image being translated; nothing else of the kit's memory exists.
#include <cstdint>

#include "emitter.h"
#include "kit.h"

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

uint32_t interp_disasm_read16(uint32_t address) {
    return disassembly_image ? image_word(*disassembly_image, address).value_or(0) : 0;
}

uint32_t interp_disasm_read32(uint32_t address) { return interp_disasm_read16(address) << 16 | interp_disasm_read16(address + 2); }
