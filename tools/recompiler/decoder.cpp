/*
 * Turns the opcode word at an address, plus the extension words after it, into an instruction
 * record. The entry point fetches the opcode, sorts out line A, line F and illegal words, then
 * dispatches on the top four bits to a helper. The helpers share one reader whose position moves
 * past each extension word taken, so they must read operands in the order the words lie in memory;
 * the final position gives the length. A helper that returns without setting the kind leaves the
 * instruction untranslated, and a failed read ends the same way.
 */
#include "decoder.h"

#include "kit.h"
#include "m68k_decode.h"

namespace {

// Cursor over the extension words. A word outside the image reads as 0 and clears ok, which is
// never set again, so the helpers can read on without checking and decode tests the flag once at
// the end.
struct reader {
    const code_image& image;
    uint32_t pos;  // address of the next extension word
    bool ok = true;
    uint16_t word() {
        auto w = image_word(image, pos);
        if (!w) ok = false;
        pos += 2;
        return w.value_or(0);
    }
    uint32_t u32() {
        // The high word gets its own statement because C++ does not fix the order in which the
        // operands of | are evaluated, and the two reads must happen in sequence.
        const uint32_t hi = word();
        return hi << 16 | word();
    }
};

int32_t sign8(uint32_t v) { return static_cast<int8_t>(v & 0xFF); }
int32_t sign16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// The operand of mode/register fields; reads its extension words.
operand decode_ea(reader& r, unsigned mode, unsigned reg, unsigned size) {
    operand o;
    o.reg = static_cast<uint8_t>(reg);
    switch (mode) {
        case 0: o.mode = ea_mode::dreg; break;
        case 1: o.mode = ea_mode::areg; break;
        case 2: o.mode = ea_mode::ind; break;
        case 3: o.mode = ea_mode::postinc; break;
        case 4: o.mode = ea_mode::predec; break;
        case 5: o.mode = ea_mode::disp; o.disp = sign16(r.word()); break;
        case 6:
            o.mode = ea_mode::index;
            // The whole extension word is kept because its upper bits select the index register;
            // only the low byte is the displacement, so 0x10FE gives -2.
            o.brief = r.word();
            o.disp = sign8(o.brief);
            break;
        default:
            // Mode 7 has no register: the register field selects the addressing form instead, and
            // 5 to 7 are not valid forms.
            switch (reg) {
                // The word is sign-extended to 32 bits, so 0x8000 becomes 0xFFFF8000.
                case 0: o.mode = ea_mode::absw; o.value = static_cast<uint32_t>(sign16(r.word())); break;
                case 1: o.mode = ea_mode::absl; o.value = r.u32(); break;
                case 2: {
                    o.mode = ea_mode::pcdisp;
                    // PC-relative operands count from the extension word itself, so the position
                    // is saved before word() moves it. For an instruction at 0x1000 whose first
                    // extension word is the displacement 0x10, the value is 0x1002 + 0x10 =
                    // 0x1012.
                    const uint32_t base = r.pos;
                    o.value = base + static_cast<uint32_t>(sign16(r.word()));
                    break;
                }
                case 3: {
                    o.mode = ea_mode::pcindex;
                    const uint32_t base = r.pos;
                    o.brief = r.word();
                    // This is only the constant part of the address; the index register, named in
                    // brief, still has to be added at run time.
                    o.value = base + static_cast<uint32_t>(sign8(o.brief));
                    break;
                }
                case 4:
                    o.mode = ea_mode::imm;
                    if (size == 4) o.value = r.u32();
                    else o.value = r.word() & (size == 1 ? 0xFFu : 0xFFFFu);
                    break;
                default: r.ok = false; break;
            }
    }
    return o;
}

operand imm_operand(uint32_t value) {
    operand o;
    o.mode = ea_mode::imm;
    o.value = value;
    return o;
}

operand dreg_operand(unsigned reg) {
    operand o;
    o.mode = ea_mode::dreg;
    o.reg = static_cast<uint8_t>(reg);
    return o;
}

operand areg_operand(unsigned reg) {
    operand o;
    o.mode = ea_mode::areg;
    o.reg = static_cast<uint8_t>(reg);
    return o;
}

// Field value 3 is not a size, though it would return 4 here. In most opcode lines it marks a
// different instruction, which has to be picked out before this is called.
uint8_t size_of_field(unsigned field) { return field == 0 ? 1 : field == 1 ? 2 : 4; }

void decode_line0(instruction& in, reader& r) {
    const uint16_t w = in.opcode;
    // These six are the immediate operations whose destination field would otherwise read as an
    // immediate operand, so they are matched whole before any general pattern.
    switch (w) {
        case 0x003C: in.kind = op::ori_ccr; in.imm = r.word(); return;
        case 0x007C: in.kind = op::ori_sr; in.imm = r.word(); return;
        case 0x023C: in.kind = op::andi_ccr; in.imm = r.word(); return;
        case 0x027C: in.kind = op::andi_sr; in.imm = r.word(); return;
        case 0x0A3C: in.kind = op::eori_ccr; in.imm = r.word(); return;
        case 0x0A7C: in.kind = op::eori_sr; in.imm = r.word(); return;
        default: break;
    }
    // MOVEP shares bit 8 with the bit operations that take their number from a register and
    // differs only by mode 1, so it has to leave before the next test. It stays untranslated.
    if ((w & 0x0138) == 0x0108) return;  // MOVEP
    static const op BIT_OPS[] = {op::btst, op::bchg, op::bclr, op::bset};
    if (w & 0x0100) {
        in.kind = BIT_OPS[(w >> 6) & 3];
        in.src = dreg_operand((w >> 9) & 7);
        // Bit operations work on all 32 bits of a data register but on a single byte in memory.
        in.size = ((w >> 3) & 7) == 0 ? 4 : 1;
        in.dst = decode_ea(r, (w >> 3) & 7, w & 7, 1);
        return;
    }
    if ((w & 0x0F00) == 0x0800) {
        in.kind = BIT_OPS[(w >> 6) & 3];
        // The bit number comes before the extension words of the destination, so it must be read
        // first.
        in.src = imm_operand(r.word() & 0xFF);
        in.size = ((w >> 3) & 7) == 0 ? 4 : 1;
        in.dst = decode_ea(r, (w >> 3) & 7, w & 7, 1);
        return;
    }
    // Indexed by bits 9 to 11. Entry 4 is the slot of the bit operations with an immediate number,
    // already handled above; entry 7 has no operation here.
    static const op IMMEDIATE_OPS[] = {op::or_, op::and_, op::sub, op::add, op::untranslated,
                                       op::eor, op::cmp, op::untranslated};
    in.kind = IMMEDIATE_OPS[(w >> 9) & 7];
    in.size = size_of_field((w >> 6) & 3);
    // Mode 7 with register 4 is the immediate form, so this reads one word, or two for a long,
    // before the destination's own extension words.
    in.src = decode_ea(r, 7, 4, in.size);
    in.dst = decode_ea(r, (w >> 3) & 7, w & 7, in.size);
}

void decode_move(instruction& in, reader& r) {
    const uint16_t w = in.opcode;
    const unsigned line = w >> 12;
    // MOVE has its own size coding in the top four bits: 1 is byte, 2 is long and 3 is word.
    in.size = line == 1 ? 1 : line == 2 ? 4 : 2;
    in.src = decode_ea(r, (w >> 3) & 7, w & 7, in.size);
    // The destination fields are the other way round from the source, with the register above the
    // mode. For 0x2040 the source is D0, the destination mode is 1 and its register 0, which makes
    // it a long MOVEA to A0.
    in.dst = decode_ea(r, (w >> 6) & 7, (w >> 9) & 7, in.size);
    in.kind = in.dst.mode == ea_mode::areg ? op::movea : op::move;
}

void decode_line4(instruction& in, reader& r) {
    const uint16_t w = in.opcode;
    const unsigned mode = (w >> 3) & 7, reg = w & 7;
    // The tests below run from narrow to wide patterns, and several overlap, so their order
    // matters.
    if (w == 0x4AFC) { in.kind = op::illegal; return; }
    if (w == 0x4E71) { in.kind = op::nop; return; }
    if (w == 0x4E73) { in.kind = op::rte; return; }
    if (w == 0x4E75) { in.kind = op::rts; return; }
    if ((w & 0xFFF0) == 0x4E70) return;  // RESET, STOP, TRAPV, RTR: left to the interpreter
    if ((w & 0xFFC0) == 0x40C0) { in.kind = op::move_from_sr; in.size = 2; in.dst = decode_ea(r, mode, reg, 2); return; }
    if ((w & 0xFFC0) == 0x44C0) { in.kind = op::move_to_ccr; in.size = 2; in.src = decode_ea(r, mode, reg, 2); return; }
    if ((w & 0xFFC0) == 0x46C0) { in.kind = op::move_to_sr; in.size = 2; in.src = decode_ea(r, mode, reg, 2); return; }
    if ((w & 0xF1C0) == 0x41C0) { in.kind = op::lea; in.src = decode_ea(r, mode, reg, 4); in.dst = areg_operand((w >> 9) & 7); return; }
    if ((w & 0xF1C0) == 0x4180) { in.kind = op::chk; in.size = 2; in.src = decode_ea(r, mode, reg, 2); in.dst = dreg_operand((w >> 9) & 7); return; }
    // Size field 3 is excluded because those opcodes are the status register moves matched above.
    if ((w & 0xF900) == 0x4000 && ((w >> 6) & 3) != 3) {
        static const op UNARY[] = {op::negx, op::clr, op::neg, op::not_};
        in.kind = UNARY[(w >> 9) & 3];
        in.size = size_of_field((w >> 6) & 3);
        in.dst = decode_ea(r, mode, reg, in.size);
        return;
    }
    if ((w & 0xFFC0) == 0x4800) { in.kind = op::nbcd; in.size = 1; in.dst = decode_ea(r, mode, reg, 1); return; }
    // SWAP fits the PEA pattern with mode 0, so it must be tested before PEA.
    if ((w & 0xFFF8) == 0x4840) { in.kind = op::swap; in.dst = dreg_operand(reg); return; }
    if ((w & 0xFFC0) == 0x4840) { in.kind = op::pea; in.src = decode_ea(r, mode, reg, 4); return; }
    // Both EXT forms fit the MOVEM pattern with mode 0, so they must be tested before it.
    if ((w & 0xFFF8) == 0x4880) { in.kind = op::ext_w; in.dst = dreg_operand(reg); return; }
    if ((w & 0xFFF8) == 0x48C0) { in.kind = op::ext_l; in.dst = dreg_operand(reg); return; }
    if ((w & 0xFB80) == 0x4880) {
        in.size = (w & 0x40) ? 4 : 2;
        // The register list comes straight after the opcode, ahead of the address words. It must
        // be read first, and a PC-relative source then counts from address + 4 instead of address
        // + 2.
        in.mask = r.word();
        if (w & 0x0400) {
            in.kind = op::movem_to_reg;
            in.src = decode_ea(r, mode, reg, in.size);
        } else {
            in.kind = op::movem_to_mem;
            in.dst = decode_ea(r, mode, reg, in.size);
        }
        return;
    }
    // TAS holds size field 3 of the TST pattern, so it has to be taken out before TST.
    if ((w & 0xFFC0) == 0x4AC0) return;  // TAS
    if ((w & 0xFF00) == 0x4A00) { in.kind = op::tst; in.size = size_of_field((w >> 6) & 3); in.dst = decode_ea(r, mode, reg, in.size); return; }
    if ((w & 0xFFF0) == 0x4E40) { in.kind = op::trap; in.imm = w & 15; return; }
    if ((w & 0xFFF8) == 0x4E50) { in.kind = op::link; in.dst = areg_operand(reg); in.src = imm_operand(static_cast<uint32_t>(sign16(r.word()))); return; }
    if ((w & 0xFFF8) == 0x4E58) { in.kind = op::unlk; in.dst = areg_operand(reg); return; }
    if ((w & 0xFFF8) == 0x4E60) { in.kind = op::move_to_usp; in.src = areg_operand(reg); return; }
    if ((w & 0xFFF8) == 0x4E68) { in.kind = op::move_from_usp; in.dst = areg_operand(reg); return; }
    if ((w & 0xFF80) == 0x4E80) {
        in.kind = (w & 0x40) ? op::jmp : op::jsr;
        in.src = decode_ea(r, mode, reg, 4);
        // Only these modes give an address that is fixed at translation time; with the others it
        // depends on registers, and target_known stays false.
        if (in.src.mode == ea_mode::absw || in.src.mode == ea_mode::absl || in.src.mode == ea_mode::pcdisp) {
            in.target = in.src.value;
            in.target_known = true;
        }
        return;
    }
}

void decode_line5(instruction& in, reader& r) {
    const uint16_t w = in.opcode;
    const unsigned mode = (w >> 3) & 7, reg = w & 7;
    // Size field 3 turns ADDQ/SUBQ into the conditional instructions, and mode 1 then separates
    // DBcc from Scc.
    if (((w >> 6) & 3) == 3) {
        in.cond = (w >> 8) & 15;
        if (mode == 1) {
            in.kind = op::dbcc;
            in.dst = dreg_operand(reg);
            // The displacement counts from its own word. At 0x1000 a displacement of 0xFFFE gives
            // 0x1002 - 2 = 0x1000, a loop onto itself.
            const uint32_t base = r.pos;
            in.target = base + static_cast<uint32_t>(sign16(r.word()));
            in.target_known = true;
        } else {
            in.kind = op::scc;
            in.size = 1;
            in.dst = decode_ea(r, mode, reg, 1);
        }
        return;
    }
    const unsigned data = (w >> 9) & 7;
    // The three-bit field cannot hold 8, so 0 stands for it.
    in.src = imm_operand(data == 0 ? 8 : data);
    in.size = size_of_field((w >> 6) & 3);
    in.dst = decode_ea(r, mode, reg, in.size);
    if (in.dst.mode == ea_mode::areg) {
        in.kind = (w & 0x100) ? op::suba : op::adda;
        in.size = 4;  // all 32 bits of the address register, whatever the suffix
    } else {
        in.kind = (w & 0x100) ? op::sub : op::add;
    }
}

void decode_branch(instruction& in, reader& r) {
    const uint16_t w = in.opcode;
    in.cond = (w >> 8) & 15;
    int32_t disp = sign8(w);
    in.short_branch = (w & 0xFF) != 0;
    // A zero displacement byte means that a 16-bit displacement follows.
    if (!in.short_branch) disp = sign16(r.word());
    // The base is address + 2 for both lengths: 0x60FE at 0x1000 gives 0x1002 - 2 = 0x1000.
    in.target = in.address + 2 + static_cast<uint32_t>(disp);
    in.target_known = true;
    // Conditions 0 and 1, true and false, are taken over by BRA and BSR, so they do not occur as
    // conditional branches.
    in.kind = in.cond == 0 ? op::bra : in.cond == 1 ? op::bsr : op::bcc;
}

// ADD, SUB, AND, OR, CMP, EOR and their address, extended and decimal forms.
void decode_alu_line(instruction& in, reader& r, op plain, op address_form, op extended) {
    const uint16_t w = in.opcode;
    const unsigned mode = (w >> 3) & 7, reg = w & 7, dn = (w >> 9) & 7, opmode = (w >> 6) & 7;
    if (opmode == 3 || opmode == 7) {
        // Callers pass untranslated for a form their line lacks; here that returns with the kind
        // still unset.
        if (address_form == op::untranslated) return;
        in.kind = address_form;
        in.size = opmode == 3 ? 2 : 4;
        in.src = decode_ea(r, mode, reg, in.size);
        in.dst = areg_operand(dn);
        return;
    }
    in.size = size_of_field(opmode & 3);
    // With the direction bit set, modes 0 and 1 are no ordinary destinations but the register and
    // predecrement variants of the extended form. EOR passes no extended form, so EOR to a data
    // register falls through to the plain case.
    if ((opmode & 4) && mode <= 1 && extended != op::untranslated) {
        in.kind = extended;
        if (mode == 0) {
            in.src = dreg_operand(reg);
            in.dst = dreg_operand(dn);
        } else {
            // For 0xD109, ADDX.B, the source is -(A1) and the destination -(A0). Both modes are
            // implied, so no extension words are read.
            in.src.mode = in.dst.mode = ea_mode::predec;
            in.src.reg = static_cast<uint8_t>(reg);
            in.dst.reg = static_cast<uint8_t>(dn);
        }
        return;
    }
    in.kind = plain;
    // Bit 2 of opmode is the direction: 0xD150 adds D0 into (A0), while 0xD041 adds D1 into D0.
    if (opmode & 4) {
        in.src = dreg_operand(dn);
        in.dst = decode_ea(r, mode, reg, in.size);
    } else {
        in.src = decode_ea(r, mode, reg, in.size);
        in.dst = dreg_operand(dn);
    }
}

// The multiplies and divides: a word operand from <ea>, the result in Dn.
void decode_word_to_dreg(instruction& in, reader& r, op kind) {
    const uint16_t w = in.opcode;
    in.kind = kind;
    in.size = 2;
    in.src = decode_ea(r, (w >> 3) & 7, w & 7, 2);
    in.dst = dreg_operand((w >> 9) & 7);
}

void decode_line8(instruction& in, reader& r) {
    const uint16_t w = in.opcode;
    // Size field 3 in this line means a divide; bit 8 selects the signed one.
    if ((w & 0xF0C0) == 0x80C0) {
        decode_word_to_dreg(in, r, (w & 0x100) ? op::divs : op::divu);
        return;
    }
    // SBCD exists only for bytes, so the extended form is offered for this exact pattern and
    // withheld from the rest of the line.
    if ((w & 0xF1F0) == 0x8100) {
        decode_alu_line(in, r, op::or_, op::untranslated, op::sbcd);
        return;
    }
    decode_alu_line(in, r, op::or_, op::untranslated, op::untranslated);
}

void decode_lineb(instruction& in, reader& r) {
    const uint16_t w = in.opcode;
    const unsigned opmode = (w >> 6) & 7;
    // Opmodes 4 to 6 are EOR except with mode 1, which is the memory-to-memory compare. For 0xB308
    // the source is (A0)+ and the destination (A1)+.
    if ((opmode & 4) && opmode != 7 && ((w >> 3) & 7) == 1) {
        in.kind = op::cmp;  // CMPM (Ay)+,(Ax)+
        in.size = size_of_field(opmode & 3);
        in.src.mode = in.dst.mode = ea_mode::postinc;
        in.src.reg = static_cast<uint8_t>(w & 7);
        in.dst.reg = static_cast<uint8_t>((w >> 9) & 7);
        return;
    }
    decode_alu_line(in, r, (opmode & 4) && opmode != 7 ? op::eor : op::cmp, op::cmpa, op::untranslated);
}

void decode_linec(instruction& in, reader& r) {
    const uint16_t w = in.opcode;
    if ((w & 0xF0C0) == 0xC0C0) {
        decode_word_to_dreg(in, r, (w & 0x100) ? op::muls : op::mulu);
        return;
    }
    const unsigned x = (w >> 9) & 7, y = w & 7;
    // The EXG patterns lie inside the range of AND with a memory destination, so they must be
    // matched before the general decoding. The field at bits 6 and 7 is part of the pattern here,
    // so no size is set.
    switch (w & 0xF1F8) {
        case 0xC140: in.kind = op::exg; in.src = dreg_operand(x); in.dst = dreg_operand(y); return;
        case 0xC148: in.kind = op::exg; in.src = areg_operand(x); in.dst = areg_operand(y); return;
        case 0xC188: in.kind = op::exg; in.src = dreg_operand(x); in.dst = areg_operand(y); return;
        default: break;
    }
    if ((w & 0xF1F0) == 0xC100) {
        decode_alu_line(in, r, op::and_, op::untranslated, op::abcd);
        return;
    }
    decode_alu_line(in, r, op::and_, op::untranslated, op::untranslated);
}

void decode_linee(instruction& in, reader& r) {
    const uint16_t w = in.opcode;
    static const op LEFT[] = {op::asl, op::lsl, op::roxl, op::rol};
    static const op RIGHT[] = {op::asr, op::lsr, op::roxr, op::ror};
    const bool left = w & 0x100;
    // Size field 3 marks the memory form, which shifts one word by one bit and has its type in
    // bits 9 and 10 rather than 3 and 4.
    if (((w >> 6) & 3) == 3) {
        const unsigned type = (w >> 9) & 3;
        in.kind = left ? LEFT[type] : RIGHT[type];
        in.size = 2;
        in.src = imm_operand(1);
        in.dst = decode_ea(r, (w >> 3) & 7, w & 7, 2);
        return;
    }
    const unsigned type = (w >> 3) & 3;
    in.kind = left ? LEFT[type] : RIGHT[type];
    in.size = size_of_field((w >> 6) & 3);
    const unsigned count = (w >> 9) & 7;
    // Bit 5 says whether the count field names a data register or is the count itself, with 0
    // meaning 8. For 0xE188 the type is 1, the size 4 and the count 8: LSL.L #8,D0.
    in.src = (w & 0x20) ? dreg_operand(count) : imm_operand(count == 0 ? 8 : count);
    in.dst = dreg_operand(w & 7);
}

}  // namespace

instruction decode(const code_image& image, uint32_t address) {
    // The static initializer runs this setup once, on the first call, so that it is done before
    // the cycle table is read below.
    static const bool kit_ready = (interp_init(), interp_set_cpu_model(1), true);
    (void)kit_ready;
    instruction in;
    in.address = address;
    auto word = image_word(image, address);
    // An odd address or one outside the image returns the default record: untranslated, length 2.
    if (!word) return in;
    in.opcode = *word;
    in.cycles = interp_cycle_table_value(in.opcode);
    reader r{image, address + 2};
    const unsigned line = in.opcode >> 12;
    if (line == 0xA) {
        in.kind = op::line_a;
    } else if (line == 0xF) {
        in.kind = op::line_f;
    } else if (m68k_decode::decode(in.opcode).kind == m68k_decode::K_ILLEGAL) {
        in.kind = op::illegal;  // no 68000 instruction, or ILLEGAL itself
    } else {
        switch (line) {
            case 0x0: decode_line0(in, r); break;
            case 0x1: case 0x2: case 0x3: decode_move(in, r); break;
            case 0x4: decode_line4(in, r); break;
            case 0x5: decode_line5(in, r); break;
            case 0x6: decode_branch(in, r); break;
            case 0x7:
                in.kind = op::moveq;
                in.src = imm_operand(static_cast<uint32_t>(sign8(in.opcode)));
                in.dst = dreg_operand((in.opcode >> 9) & 7);
                in.size = 4;
                break;
            case 0x8: decode_line8(in, r); break;
            case 0x9: decode_alu_line(in, r, op::sub, op::suba, op::subx); break;
            case 0xB: decode_lineb(in, r); break;
            case 0xC: decode_linec(in, r); break;
            case 0xD: decode_alu_line(in, r, op::add, op::adda, op::addx); break;
            case 0xE: decode_linee(in, r); break;
            default: break;
        }
    }
    // The reader began just past the opcode, so the distance covers the opcode and each extension
    // word taken; with none it is 2.
    in.length = r.pos - address;
    if (!r.ok) {
        // Operands and target may already be filled in from the zeros read in place of the absent
        // words, so callers must check the kind before using them.
        in.kind = op::untranslated;
        in.length = 2;
    }
    return in;
}
