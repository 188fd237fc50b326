// The 68000 interpreter: state, exceptions, interrupts, the execute loop and
// one handler per opcode class, chosen once per opcode word at set-up.
//
// Every handler is instantiated for its operand size and addressing mode, so
// the per-instruction work is a table lookup, one indirect call and straight
// code; register numbers are taken from the opcode word at run time.
#include <array>
#include <cstddef>
#include <bit>
#include <cstdint>
#include <utility>

#include "m68k/m68k.h"
#include "m68k_decode.h"

interp_cpu_record interp_cpu;

namespace {

// A reference to the record, not a copy: interp_init assigns through it and so resets interp_cpu
// in place, and the host sees each change at once.
interp_cpu_record& C = interp_cpu;

using handler = void (*)(uint32_t op);

// One entry per opcode word: its handler and the cycles charged before it runs.
struct dispatch_entry {
    handler run;
    uint32_t cycles;
};
// build_tables fills this, and run_one indexes it directly with the opcode word. Each of the 65536
// slots therefore needs a handler, and the tables must be built before the first interp_execute.
dispatch_entry g_dispatch[65536];
bool g_tables_built = false;

// ---- Sizes -------------------------------------------------------------------

template <int S> constexpr uint32_t MASK = S == 1 ? 0xFFu : S == 2 ? 0xFFFFu : 0xFFFFFFFFu;
// Number of the sign bit: 7, 15 or 31 for operands of 1, 2 or 4 bytes.
template <int S> constexpr int TOP = S * 8 - 1;

template <int S> inline uint32_t msb(uint32_t v) { return (v >> TOP<S>) & 1; }

// Looks at the low S bytes only, so callers may pass a whole opcode or extension word: 0x60FE
// taken as a byte gives 0xFFFFFFFE.
template <int S> inline uint32_t sign_extend(uint32_t v) {
    if constexpr (S == 1) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
    else if constexpr (S == 2) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
    else return v;
}

// ---- Memory ------------------------------------------------------------------

constexpr uint32_t BYTE_ADDRESS = 0xFFFFFF;
constexpr uint32_t WORD_ADDRESS = 0xFFFFFE;  // no address errors: odd words use the even address below

// The mask applies to the address on its way out, so pointer registers keep all 32 bits. Byte and
// word results are cut to size again because the flag formulas expect operands without stray high
// bits.
template <int S> inline uint32_t read(uint32_t a) {
    if constexpr (S == 1) return interp_read8(a & BYTE_ADDRESS) & 0xFF;
    else if constexpr (S == 2) return interp_read16(a & WORD_ADDRESS) & 0xFFFF;
    else return interp_read32(a & WORD_ADDRESS);
}

template <int S> inline uint32_t read_pcrel(uint32_t a) {
    if constexpr (S == 1) return interp_read_pcrel8(a & BYTE_ADDRESS) & 0xFF;
    else if constexpr (S == 2) return interp_read_pcrel16(a & WORD_ADDRESS) & 0xFFFF;
    else return interp_read_pcrel32(a & WORD_ADDRESS);
}

template <int S> inline void write(uint32_t a, uint32_t v) {
    if constexpr (S == 1) interp_write8(a & BYTE_ADDRESS, v & 0xFF);
    else if constexpr (S == 2) interp_write16(a & WORD_ADDRESS, v & 0xFFFF);
    else interp_write32(a & WORD_ADDRESS, v);
}

// Moves pc past the word, which makes call order part of decoding: a handler must fetch its
// extension words in the order they lie in the stream. Code that needs the address of an extension
// word saves pc first.
inline uint32_t fetch16() {
    uint32_t w = interp_fetch16(C.pc & WORD_ADDRESS) & 0xFFFF;
    C.pc += 2;
    return w;
}

inline uint32_t fetch32() {
    uint32_t l = interp_fetch32(C.pc & WORD_ADDRESS);
    C.pc += 4;
    return l;
}

// The stack grows downwards: A7 drops first and then points at the value, while the pops read
// first and raise A7 afterwards.
inline void push16(uint32_t v) {
    C.a[7] -= 2;
    write<2>(C.a[7], v);
}

inline void push32(uint32_t v) {
    C.a[7] -= 4;
    write<4>(C.a[7], v);
}

inline uint32_t pop16() {
    uint32_t v = read<2>(C.a[7]);
    C.a[7] += 2;
    return v;
}

inline uint32_t pop32() {
    uint32_t v = read<4>(C.a[7]);
    C.a[7] += 4;
    return v;
}

// ---- Registers and status --------------------------------------------------

inline uint32_t& reg(unsigned i) { return i < 8 ? C.d[i] : C.a[i - 8]; }

// Byte and word results leave the upper bits of the register alone: writing 0x12 as a byte to
// 0xAABBCCDD gives 0xAABBCC12.
template <int S> inline void set_d(unsigned r, uint32_t v) {
    C.d[r] = (C.d[r] & ~MASK<S>) | (v & MASK<S>);
}

// Packs the separate cells into the 68000 layout: T at bit 15, S at 13, the mask at 10-8 and XNZVC
// at 4-0. Bits without a cell read as 0 whatever was written; S = 1 with mask 7 gives 0x2700.
inline uint32_t get_sr() {
    return static_cast<uint32_t>(C.t) << 15 | static_cast<uint32_t>(C.s) << 13 |
           static_cast<uint32_t>(C.mask) << 8 | static_cast<uint32_t>(C.x) << 4 |
           static_cast<uint32_t>(C.n) << 3 | static_cast<uint32_t>(C.z) << 2 |
           static_cast<uint32_t>(C.v) << 1 | C.c;
}

inline void set_ccr(uint32_t v) {
    C.x = (v >> 4) & 1;
    C.n = (v >> 3) & 1;
    C.z = (v >> 2) & 1;
    C.v = (v >> 1) & 1;
    C.c = v & 1;
}

// Has to follow a change of irq_level, mask or nmi_edge, since other code looks at irq_due instead
// of comparing levels. The edge counts separately because level 7 is not above mask 7, yet a fresh
// rise to 7 cannot be masked.
inline void update_irq_due() { C.irq_due = C.irq_level > C.mask || C.nmi_edge; }

// Changes S with the stack exchange an instruction or exception implies.
inline void set_s(uint32_t s) {
    // Without this test, writing the same S again would replace A7 with a stale saved copy.
    if (s == C.s) return;
    if (s) {
        C.usp = C.a[7];
        C.a[7] = C.ssp;
    } else {
        C.ssp = C.a[7];
        C.a[7] = C.usp;
    }
    C.s = static_cast<uint8_t>(s);
}

// A7 may become the other stack in here, so whatever is to be popped from the current stack has to
// be popped before the call.
inline void set_sr_bits(uint32_t v) {
    C.t = (v >> 15) & 1;
    set_s((v >> 13) & 1);
    C.mask = (v >> 8) & 7;
    set_ccr(v);
    update_irq_due();
}

void take_interrupt();

// An SR write made by an instruction: a due interrupt is entered at once.
inline void set_sr_from_instruction(uint32_t v) {
    set_sr_bits(v);
    if (C.irq_due) take_interrupt();
}

// ---- Exceptions and interrupts ---------------------------------------------

constexpr int EXCEPTION_CYCLES = 34;
// Like the other costs here, this is added to the table cycles that run_one has already charged
// for the opcode.
constexpr int DIVIDE_BY_ZERO_CYCLES = 38;
constexpr int CHK_CYCLES = 40;
constexpr int INTERRUPT_CYCLES = 44;

// A handler's address is the long at four times the vector number: the level 4 interrupt uses (24
// + 4) * 4 = 0x70, and TRAP #15 uses (32 + 15) * 4 = 0xBC.
enum : uint32_t {
    VECTOR_ILLEGAL = 4,
    VECTOR_ZERO_DIVIDE = 5,
    VECTOR_CHK = 6,
    VECTOR_TRAPV = 7,
    VECTOR_PRIVILEGE = 8,
    VECTOR_LINE_A = 10,
    VECTOR_LINE_F = 11,
    VECTOR_AUTOVECTOR_BASE = 24,
    VECTOR_TRAP_BASE = 32,
};

// The SR is read before set_s so that the frame records the mode to return to, and the pushes
// follow set_s so that they land on the supervisor stack. The frame is the SR at A7 and the PC at
// A7 + 2, the shape op_rte pops. Callers choose stacked_pc: pc - 2 names the opcode itself, pc
// resumes behind the instruction.
void exception(uint32_t vector, uint32_t stacked_pc, int cost) {
    uint32_t old_sr = get_sr();
    set_s(1);
    C.t = 0;
    push32(stacked_pc);
    push16(old_sr);
    C.pc = read<4>(vector * 4);
    C.cycles += cost;
}

// Builds the same frame as exception, and also raises the mask to the level taken, so that
// requests of that level or below wait until the handler lowers it. A new rise to 7 still gets
// through.
void take_interrupt() {
    if (C.stop_state & INTERP_HALTED) return;
    uint32_t level = C.irq_level;
    // Tested again because the caller's reason may be out of date: an SR write in the same
    // instruction can already have taken the request or raised the mask above it.
    if (!(level > C.mask || (level == 7 && C.nmi_edge))) return;
    uint32_t old_sr = get_sr();
    set_s(1);
    C.t = 0;
    C.mask = static_cast<uint8_t>(level);
    uint32_t handler_pc = read<4>((VECTOR_AUTOVECTOR_BASE + level) * 4);
    push32(C.pc);
    push16(old_sr);
    C.pc = handler_pc;
    C.cycles += INTERRUPT_CYCLES;
    // Wakes a CPU waiting in STOP. Clearing the input and the edge then acknowledges the request;
    // otherwise it would be due again as soon as the handler restored a lower mask.
    C.stop_state &= ~INTERP_STOPPED;
    C.irq_level = 0;
    C.nmi_edge = 0;
    update_irq_due();
}

// Privileged instructions check S before anything else; the frame holds the
// instruction's own address.
inline bool privileged() {
    if (C.s) return true;
    // pc - 2 is the opcode's address only while no extension word has been fetched, so handlers
    // call privileged() before they fetch anything.
    exception(VECTOR_PRIVILEGE, C.pc - 2, EXCEPTION_CYCLES);
    return false;
}

// ---- Effective addresses ---------------------------------------------------

using namespace m68k_decode;

// In the extension word, bits 15-12 pick D0-A7, bit 11 selects the full register over its
// sign-extended low word, and the low byte is a signed displacement. With base 0x1000, D0 =
// 0x0001FFFE and word 0x0004, the index is -2 and the address 0x1002.
inline uint32_t indexed(uint32_t base) {
    uint32_t ext = fetch16();
    uint32_t index = reg((ext >> 12) & 15);
    if (!(ext & 0x800)) index = sign_extend<2>(index);
    return base + sign_extend<1>(ext) + index;
}

template <int S> constexpr uint32_t step(unsigned r) { return (S == 1 && r == 7) ? 2 : S; }

// The address of a memory operand, with the register change of (An)+ and -(An).
template <int M, int S> inline uint32_t ea(unsigned r) {
    if constexpr (M == AI) return C.a[r];
    else if constexpr (M == PI) {
        uint32_t a = C.a[r];
        // A byte access through A7 moves it by 2, which keeps an even stack pointer even; -(A7)
        // does the same below.
        C.a[r] += (S == 1 && r == 7) ? 2 : S;
        return a;
    } else if constexpr (M == PD) {
        C.a[r] -= (S == 1 && r == 7) ? 2 : S;
        return C.a[r];
    } else if constexpr (M == DI) {
        uint32_t base = C.a[r];
        return base + sign_extend<2>(fetch16());
    } else if constexpr (M == IX) return indexed(C.a[r]);
    else if constexpr (M == AW) return sign_extend<2>(fetch16());
    else if constexpr (M == AL) return fetch32();
    else if constexpr (M == PCDI) {
        // The displacement counts from the extension word's own address, so pc is saved before
        // fetch16 moves it. For PCIX, passing pc by value to indexed has the same effect.
        uint32_t base = C.pc;
        return base + sign_extend<2>(fetch16());
    } else if constexpr (M == PCIX) return indexed(C.pc);
    else return 0;  // no address: never installed for this mode
}

// A source operand of any mode.
template <int M, int S> inline uint32_t read_ea(unsigned r) {
    if constexpr (M == DN) return C.d[r] & MASK<S>;
    else if constexpr (M == AN) return C.a[r] & MASK<S>;
    else if constexpr (M == IMM) {
        // A byte immediate still occupies a whole word of the stream, and its low half is the
        // value.
        if constexpr (S == 4) return fetch32();
        else return fetch16() & MASK<S>;
    } else if constexpr (M == PCDI || M == PCIX) return read_pcrel<S>(ea<M, S>(r));
    else return read<S>(ea<M, S>(r));
}

template <int S> inline uint32_t read_imm() {
    if constexpr (S == 4) return fetch32();
    else return fetch16() & MASK<S>;
}

// ---- Arithmetic and flags ------------------------------------------------------

template <int S> inline void set_nz(uint32_t r) {
    C.n = static_cast<uint8_t>(msb<S>(r));
    C.z = (r & MASK<S>) == 0;
}

// The flag rule that MOVE, the logic operations, TST, multiply and others share: V and C cleared,
// X kept.
template <int S> inline void set_logic(uint32_t r) {
    set_nz<S>(r);
    C.v = 0;
    C.c = 0;
}

// Operands must already be cut to S bytes. Carry and overflow come from the top bits of s, d and
// r, so no wider type is needed: for bytes, 0x7F + 0x01 = 0x80 differs in sign from both operands,
// so V = 1, while C = 0. Z and X are left to the caller because ADDX treats Z differently from
// ADD.
template <int S> inline uint32_t add(uint32_t s, uint32_t d, uint32_t carry_in = 0) {
    uint32_t r = (d + s + carry_in) & MASK<S>;
    C.c = static_cast<uint8_t>(msb<S>((s & d) | (~r & (s | d))));
    C.v = static_cast<uint8_t>(msb<S>((s ^ r) & (d ^ r)));
    C.n = static_cast<uint8_t>(msb<S>(r));
    return r;
}

// Computes d - s - borrow_in, with Z and X left to the caller as in add. C is the borrow: for
// bytes, 0x00 - 0x01 gives 0xFF with C = 1 and V = 0, since no signed overflow took place.
template <int S> inline uint32_t sub(uint32_t s, uint32_t d, uint32_t borrow_in = 0) {
    uint32_t r = (d - s - borrow_in) & MASK<S>;
    C.c = static_cast<uint8_t>(msb<S>((s & ~d) | (r & ~d) | (s & r)));
    C.v = static_cast<uint8_t>(msb<S>((s ^ d) & (r ^ d)));
    C.n = static_cast<uint8_t>(msb<S>(r));
    return r;
}

enum alu_op { OP_OR, OP_AND, OP_EOR, OP_ADD, OP_SUB, OP_CMP };

// d is the destination and the left side of a subtraction. CMP differs from SUB in keeping X; its
// result exists only for the flags, and callers drop it.
template <int OP, int S> inline uint32_t alu(uint32_t s, uint32_t d) {
    uint32_t r;
    if constexpr (OP == OP_OR) {
        r = d | s;
        set_logic<S>(r);
    } else if constexpr (OP == OP_AND) {
        r = d & s;
        set_logic<S>(r);
    } else if constexpr (OP == OP_EOR) {
        r = d ^ s;
        set_logic<S>(r);
    } else if constexpr (OP == OP_ADD) {
        r = add<S>(s, d);
        C.z = r == 0;
        C.x = C.c;
    } else if constexpr (OP == OP_SUB) {
        r = sub<S>(s, d);
        C.z = r == 0;
        C.x = C.c;
    } else {
        r = sub<S>(s, d);
        C.z = r == 0;
    }
    return r;
}

// CC is the opcode's four-bit condition field, fixed at compile time. 2 and 3 are the unsigned
// higher and lower-or-same tests; 12 to 15 compare N with V, which keeps signed comparisons right
// even when the subtraction overflowed.
template <int CC> inline bool condition() {
    switch (CC) {
    case 0: return true;
    case 1: return false;
    case 2: return !C.c && !C.z;
    case 3: return C.c || C.z;
    case 4: return !C.c;
    case 5: return C.c;
    case 6: return !C.z;
    case 7: return C.z;
    case 8: return !C.v;
    case 9: return C.v;
    case 10: return !C.n;
    case 11: return C.n;
    case 12: return C.n == C.v;
    case 13: return C.n != C.v;
    case 14: return !C.z && C.n == C.v;
    default: return C.z || C.n != C.v;
    }
}

// Set bits of a word; the host's population count instruction is not assumed.
inline uint32_t bit_count16(uint32_t v) {
    // Adds neighbouring counts in fields of 2, 4 and 8 bits, then the two bytes; the last mask
    // removes what is left in the high byte. 0xFFFF becomes 0xAAAA, 0x4444, 0x0808 and finally 16.
    // v must fit in 16 bits.
    v = v - ((v >> 1) & 0x5555);
    v = (v & 0x3333) + ((v >> 2) & 0x3333);
    v = (v + (v >> 4)) & 0x0F0F;
    return (v + (v >> 8)) & 0x1F;
}

// ---- Handlers: immediate, bit and MOVEP (line 0) -----------------------------

inline unsigned rx(uint32_t op) { return (op >> 9) & 7; }
inline unsigned ry(uint32_t op) { return op & 7; }
// The 1-8 count of ADDQ, SUBQ and immediate shifts (0 encodes 8).
inline uint32_t quick(uint32_t op) { return ((op >> 9) & 7) ? (op >> 9) & 7 : 8; }

// The immediate lies between the opcode and the address's extension words, so it is read first.
// The address is formed once and used for both read and write, since a second ea call would move
// (An)+ or -(An) twice.
template <int OP, int S, int M> struct op_immediate {
    static void run(uint32_t op) {
        uint32_t s = read_imm<S>();
        if constexpr (M == DN) {
            uint32_t r = alu<OP, S>(s, C.d[ry(op)] & MASK<S>);
            if constexpr (OP != OP_CMP) set_d<S>(ry(op), r);
        } else {
            uint32_t a = ea<M, S>(ry(op));
            uint32_t r = alu<OP, S>(s, read<S>(a));
            if constexpr (OP != OP_CMP) write<S>(a, r);
        }
    }
};

// set_ccr uses bits 4-0 only, so the upper bits of the immediate have no effect.
template <int OP> void op_immediate_ccr(uint32_t) {
    uint32_t s = fetch16();
    uint32_t ccr = get_sr() & 0x1F;
    if constexpr (OP == OP_OR) set_ccr(ccr | s);
    else if constexpr (OP == OP_AND) set_ccr(ccr & s);
    else set_ccr(ccr ^ s);
}

template <int OP> void op_immediate_sr(uint32_t) {
    // When refused, the immediate stays unread, and pc already points into the exception handler.
    if (!privileged()) return;
    uint32_t s = fetch16();
    uint32_t sr = get_sr();
    if constexpr (OP == OP_OR) set_sr_from_instruction(sr | s);
    else if constexpr (OP == OP_AND) set_sr_from_instruction(sr & s);
    else set_sr_from_instruction(sr ^ s);
}

enum bit_op { BIT_TST, BIT_CHG, BIT_CLR, BIT_SET };

// Z describes the bit as it was before the change.
template <int B> inline uint32_t bit_apply(uint32_t v, uint32_t mask) {
    C.z = (v & mask) == 0;
    if constexpr (B == BIT_CHG) return v ^ mask;
    else if constexpr (B == BIT_CLR) return v & ~mask;
    else if constexpr (B == BIT_SET) return v | mask;
    else return v;
}

// DYNAMIC: the bit number is in Dn (bits 11-9), else in an immediate word.
template <int B, bool DYNAMIC, int M> struct op_bit {
    static void run(uint32_t op) {
        // The number is taken modulo 32 for a data register and modulo 8 for a byte operand: 9
        // means bit 9 of Dn but bit 1 in memory. An immediate bit number precedes the address's
        // extension words, so it is fetched first.
        uint32_t bit = DYNAMIC ? C.d[rx(op)] : fetch16();
        if constexpr (M == DN) {
            uint32_t r = bit_apply<B>(C.d[ry(op)], 1u << (bit & 31));
            if constexpr (B != BIT_TST) C.d[ry(op)] = r;
        } else if constexpr (M == IMM) {
            bit_apply<B>(read_imm<1>(), 1u << (bit & 7));
        } else {
            uint32_t a = ea<M, 1>(ry(op));
            uint32_t v = (M == PCDI || M == PCIX) ? read_pcrel<1>(a) : read<1>(a);
            uint32_t r = bit_apply<B>(v, 1u << (bit & 7));
            if constexpr (B != BIT_TST) write<1>(a, r);
        }
    }
};

// Moves a register to or from every second byte, high byte first. A word store of 0x1234 at 0x100
// puts 0x12 at 0x100 and 0x34 at 0x102 and leaves 0x101 alone. A word load keeps the upper half of
// Dn.
template <int S, bool TO_MEMORY> void op_movep(uint32_t op) {
    uint32_t a = C.a[ry(op)] + sign_extend<2>(fetch16());
    uint32_t& d = C.d[rx(op)];
    if constexpr (TO_MEMORY) {
        for (int shift = S * 8 - 8; shift >= 0; shift -= 8, a += 2) write<1>(a, d >> shift);
    } else {
        uint32_t v = 0;
        for (int i = 0; i < S; ++i, a += 2) v = v << 8 | read<1>(a);
        if constexpr (S == 2) set_d<2>(rx(op), v);
        else d = v;
    }
}

// ---- MOVE ---------------------------------------------------------------------

template <int S, int SM, int DM> struct op_move {
    static void run(uint32_t op) {
        // The source is finished before the destination is touched: its extension words come first
        // in the stream, and in MOVE.L (A0)+,(A0)+ the destination must see the A0 that the source
        // has already advanced.
        uint32_t v = read_ea<SM, S>(ry(op));
        unsigned r = rx(op);
        if constexpr (DM == AN) {
            // An address register takes all 32 bits, so a word is sign-extended, and the flags
            // stay as they were.
            C.a[r] = sign_extend<S>(v);
        } else {
            set_logic<S>(v);
            if constexpr (DM == DN) set_d<S>(r, v);
            else if constexpr (DM == PD && S == 4) {
                // Long writes to -(An) go low word first.
                C.a[r] -= 4;
                write<2>(C.a[r] + 2, v & 0xFFFF);
                write<2>(C.a[r], v >> 16);
            } else write<S>(ea<DM, S>(r), v);
        }
    }
};

// The low byte of the opcode is the data: 0x7AFF loads D5 with 0xFFFFFFFF and sets N.
void op_moveq(uint32_t op) {
    uint32_t v = sign_extend<1>(op);
    C.d[rx(op)] = v;
    set_logic<4>(v);
}

// ---- Line 4: miscellaneous -------------------------------------------------------

enum unary_op { UN_NEGX, UN_CLR, UN_NEG, UN_NOT, UN_TST };

// NEGX clears Z for a non-zero result but does not set it, so after a chain over several words Z
// tells whether the whole number is zero, provided it was set beforehand. NEG is 0 - d, so C and X
// become 1 for any non-zero operand.
template <int U, int S> inline uint32_t unary(uint32_t d) {
    if constexpr (U == UN_NEGX) {
        uint32_t r = sub<S>(d, 0, C.x);
        if (r) C.z = 0;
        C.x = C.c;
        return r;
    } else if constexpr (U == UN_NEG) {
        uint32_t r = sub<S>(d, 0);
        C.z = r == 0;
        C.x = C.c;
        return r;
    } else if constexpr (U == UN_NOT) {
        uint32_t r = ~d & MASK<S>;
        set_logic<S>(r);
        return r;
    } else {
        set_logic<S>(d);
        return d;
    }
}

template <int U, int S, int M> struct op_unary {
    static void run(uint32_t op) {
        if constexpr (M == DN) {
            if constexpr (U == UN_CLR) {
                set_d<S>(ry(op), 0);
                set_logic<S>(0);
            } else {
                uint32_t r = unary<U, S>(C.d[ry(op)] & MASK<S>);
                if constexpr (U != UN_TST) set_d<S>(ry(op), r);
            }
        } else {
            uint32_t a = ea<M, S>(ry(op));
            if constexpr (U == UN_CLR) {
                // CLR writes its destination without reading it.
                set_logic<S>(0);
                write<S>(a, 0);
            } else {
                uint32_t r = unary<U, S>(read<S>(a));
                if constexpr (U != UN_TST) write<S>(a, r);
            }
        }
    }
};

// There is no privileged() check because the 68000 lets user mode read the SR.
template <int M> struct op_move_from_sr {
    static void run(uint32_t op) {
        if constexpr (M == DN) set_d<2>(ry(op), get_sr());
        else {
            uint32_t a = ea<M, 2>(ry(op));
            write<2>(a, get_sr());
        }
    }
};

template <int M> struct op_move_to_ccr {
    static void run(uint32_t op) { set_ccr(read_ea<M, 2>(ry(op))); }
};

template <int M> struct op_move_to_sr {
    static void run(uint32_t op) {
        if (!privileged()) return;
        set_sr_from_instruction(read_ea<M, 2>(ry(op)));
    }
};

// NBCD of the byte d; returns false where the result is not written.
inline bool nbcd(uint32_t d, uint32_t& out) {
    // Subtracting from 0x9A gives the ten's complement, with a low digit that may come out as 10
    // and is then carried upwards: 0x30 gives 0x6A, then 0x70. An operand of 0 with X clear gives
    // 0x9A itself; the operand already holds the answer, so nothing is written.
    uint32_t r = (0x9A - d - C.x) & 0xFF;
    if (r == 0x9A) {
        C.x = C.c = C.v = 0;
        C.n = 1;
        return false;
    }
    uint32_t r0 = r;
    if ((r & 0x0F) == 0x0A) r = ((r & 0xF0) + 0x10) & 0xFF;
    C.v = ((~r0 & r) >> 7) & 1;
    C.x = C.c = 1;
    C.n = (r >> 7) & 1;
    if (r) C.z = 0;
    out = r;
    return true;
}

template <int M> struct op_nbcd {
    static void run(uint32_t op) {
        uint32_t r;
        if constexpr (M == DN) {
            if (nbcd(C.d[ry(op)] & 0xFF, r)) set_d<1>(ry(op), r);
        } else {
            uint32_t a = ea<M, 1>(ry(op));
            if (nbcd(read<1>(a), r)) write<1>(a, r);
        }
    }
};

void op_swap(uint32_t op) {
    uint32_t& d = C.d[ry(op)];
    d = d << 16 | d >> 16;
    set_logic<4>(d);
}

void op_ext_w(uint32_t op) {
    uint32_t v = sign_extend<1>(C.d[ry(op)]);
    set_d<2>(ry(op), v);
    set_logic<2>(v);
}

void op_ext_l(uint32_t op) {
    uint32_t v = sign_extend<2>(C.d[ry(op)]);
    C.d[ry(op)] = v;
    set_logic<4>(v);
}

template <int M> struct op_pea {
    static void run(uint32_t op) { push32(ea<M, 4>(ry(op))); }
};

// Uses the address alone and reads no operand, as PEA, JMP and JSR do; the flags stay unchanged.
template <int M> struct op_lea {
    static void run(uint32_t op) { C.a[rx(op)] = ea<M, 4>(ry(op)); }
};

template <int M> struct op_jmp {
    static void run(uint32_t op) { C.pc = ea<M, 4>(ry(op)); }
};

template <int M> struct op_jsr {
    static void run(uint32_t op) {
        // The target is formed before the push because an address based on A7 must see the old
        // stack pointer. It also carries pc past the extension words, which makes pc the return
        // address.
        uint32_t target = ea<M, 4>(ry(op));
        push32(C.pc);
        C.pc = target;
    }
};

// N and Z describe the byte before bit 7 is set, so the program can tell whether it was set
// already. Interrupts are entered between instructions, so none falls between the read and the
// write.
template <int M> struct op_tas {
    static void run(uint32_t op) {
        if constexpr (M == DN) {
            uint32_t v = C.d[ry(op)] & 0xFF;
            set_logic<1>(v);
            set_d<1>(ry(op), v | 0x80);
        } else {
            uint32_t a = ea<M, 1>(ry(op));
            uint32_t v = read<1>(a);
            set_logic<1>(v);
            write<1>(a, v | 0x80);
        }
    }
};

// Traps when the signed low word of Dn is below 0 or above the bound. N then tells the side, 1 for
// below and 0 for above, and keeps its old value when there is no trap. The stacked pc is the next
// instruction's.
template <int M> struct op_chk {
    static void run(uint32_t op) {
        int32_t bound = static_cast<int16_t>(read_ea<M, 2>(ry(op)));
        int32_t v = static_cast<int16_t>(C.d[rx(op)]);
        C.z = v == 0;
        C.v = 0;
        C.c = 0;
        if (v < 0 || v > bound) {
            C.n = v < 0;
            exception(VECTOR_CHK, C.pc, CHK_CYCLES);
        }
    }
};

// MOVEM registers to memory: the list word, then the address.
template <int S, int M> struct op_movem_to_memory {
    static void run(uint32_t op) {
        uint32_t list = fetch16();
        unsigned count = 0;
        if constexpr (M == PD) {
            // Highest register first, each below the previous; the base
            // register is written once at the end.
            uint32_t a = C.a[ry(op)];
            for (uint32_t bits = list; bits; bits &= bits - 1) {
                // For -(An) the list is reversed: bit 0 is A7 and bit 15 is D0. A list of 0xF000
                // yields bits 12 to 15, so D3 is stored first and D0 last, at the lowest address.
                uint32_t v = reg(15 - std::countr_zero(bits));
                if constexpr (S == 4) {
                    a -= 4;
                    write<2>(a + 2, v & 0xFFFF);
                    write<2>(a, v >> 16);
                } else {
                    a -= 2;
                    write<2>(a, v);
                }
                ++count;
            }
            // Until this line the register is unchanged, so a base that is itself in the list is
            // stored with its original value.
            C.a[ry(op)] = a;
        } else {
            uint32_t a = ea<M, S>(ry(op));
            for (uint32_t bits = list; bits; bits &= bits - 1) {
                write<S>(a, reg(std::countr_zero(bits)));
                a += S;
                ++count;
            }
        }
        // The table cannot know the list, so the cost per register is added here; an empty list
        // adds nothing and leaves the base as it was.
        C.cycles += count * (S == 4 ? 8 : 4);
    }
};

template <int S, int M> struct op_movem_to_registers {
    static void run(uint32_t op) {
        uint32_t list = fetch16();
        // ea would advance (An)+ by a single operand, so this mode walks a local copy and stores
        // the end address after the loop. If the base is in the list, that address replaces the
        // value just loaded into it.
        uint32_t a = M == PI ? C.a[ry(op)] : ea<M, S>(ry(op));
        unsigned count = 0;
        for (uint32_t bits = list; bits; bits &= bits - 1) {
            uint32_t v = (M == PCDI || M == PCIX) ? read_pcrel<S>(a) : read<S>(a);
            // Word loads overwrite the whole register with the sign-extended value, data registers
            // included, unlike MOVE.W to Dn.
            reg(std::countr_zero(bits)) = sign_extend<S>(v);
            a += S;
            ++count;
        }
        if constexpr (M == PI) C.a[ry(op)] = a;
        C.cycles += count * (S == 4 ? 8 : 4);
    }
};

void op_trap(uint32_t op) { exception(VECTOR_TRAP_BASE + (op & 15), C.pc, EXCEPTION_CYCLES); }

// Saves An, makes it the frame pointer, then moves A7 by the signed displacement, which is
// negative to reserve space. LINK A6,#-8 with A7 = 0x1000 leaves A6 = 0x0FFC and A7 = 0x0FF4.
void op_link(uint32_t op) {
    uint32_t displacement = sign_extend<2>(fetch16());
    push32(C.a[ry(op)]);
    C.a[ry(op)] = C.a[7];
    C.a[7] += displacement;
}

// Undoes op_link: A7 returns to the frame pointer, which discards the locals, and the saved An is
// popped from there.
void op_unlk(uint32_t op) {
    C.a[7] = C.a[ry(op)];
    uint32_t v = pop32();
    C.a[ry(op)] = v;
}

void op_move_to_usp(uint32_t op) {
    if (!privileged()) return;
    // privileged() has established S = 1, so A7 is the supervisor stack and usp holds the user
    // stack pointer.
    C.usp = C.a[ry(op)];
}

void op_move_from_usp(uint32_t op) {
    if (!privileged()) return;
    C.a[ry(op)] = C.usp;
}

// RESET pulses the reset line; nothing outside the CPU listens. The pulse
// is what takes the time, so a RESET refused in user mode costs only its
// privilege violation.
constexpr int RESET_CYCLES = 132;

void op_reset(uint32_t) {
    if (privileged()) C.cycles += RESET_CYCLES;
}

void op_nop(uint32_t) {}

void op_stop(uint32_t) {
    if (!privileged()) return;
    uint32_t sr = fetch16();
    // Set before the SR write: if the new mask lets a pending interrupt in, that call takes it and
    // clears the bit again, so the CPU does not go on waiting. The timeslice ends in either case.
    C.stop_state |= INTERP_STOPPED;
    set_sr_from_instruction(sr);
    interp_end_timeslice();
}

void op_rte(uint32_t) {
    if (!privileged()) return;
    // Both pops must precede the SR write, which may switch A7 to the user stack. The write may
    // also enter a due interrupt at once, and its frame then needs the restored pc.
    uint32_t sr = pop16();
    C.pc = pop32();
    set_sr_from_instruction(sr);
}

void op_rts(uint32_t) { C.pc = pop32(); }

void op_trapv(uint32_t) {
    if (C.v) exception(VECTOR_TRAPV, C.pc, EXCEPTION_CYCLES);
}

void op_rtr(uint32_t) {
    // Takes the condition codes from the popped word and ignores its system byte, so neither S nor
    // the stack changes.
    set_ccr(pop16());
    C.pc = pop32();
}

// ---- Line 5: ADDQ, SUBQ, Scc, DBcc ------------------------------------------------

template <int OP, int S, int M> struct op_quick {
    static void run(uint32_t op) {
        uint32_t q = quick(op);
        if constexpr (M == AN) {
            // The count applies to all 32 bits whatever the size field says, and the flags are
            // kept.
            C.a[ry(op)] = OP == OP_ADD ? C.a[ry(op)] + q : C.a[ry(op)] - q;
        } else if constexpr (M == DN) {
            set_d<S>(ry(op), alu<OP, S>(q, C.d[ry(op)] & MASK<S>));
        } else {
            uint32_t a = ea<M, S>(ry(op));
            write<S>(a, alu<OP, S>(q, read<S>(a)));
        }
    }
};

template <int CC, int M> struct op_scc {
    static void run(uint32_t op) {
        bool holds = condition<CC>();
        if constexpr (M == DN) {
            set_d<1>(ry(op), holds ? 0xFF : 0);
            // The table charge fits a false condition; setting a data register to 0xFF takes 2
            // cycles more.
            if (holds) C.cycles += 2;
        } else {
            // Scc writes its destination without reading it.
            write<1>(ea<M, 1>(ry(op)), holds ? 0xFF : 0);
        }
    }
};

// A true condition ends the loop. Otherwise the low word of Dn counts down and the branch is taken
// until it passes from 0 to 0xFFFF, so a counter of 255 runs the body 256 times. The displacement
// counts from its own word, hence base. The table charges 12, which two of the outcomes adjust.
template <int CC> void op_dbcc(uint32_t op) {
    uint32_t base = C.pc;
    uint32_t displacement = sign_extend<2>(fetch16());
    if (condition<CC>()) return;  // 12
    uint32_t count = (C.d[ry(op)] - 1) & 0xFFFF;
    set_d<2>(ry(op), count);
    if (count != 0xFFFF) {
        C.pc = base + displacement;
        C.cycles -= 2;  // 10
    } else {
        C.cycles += 2;  // 14
    }
}

// ---- Line 6: branches ----------------------------------------------------------------

template <int CC> void op_bcc(uint32_t op) {
    // Both forms count from the address behind the opcode: byte displacement 2 in a branch at
    // 0x1000 leads to 0x1004. A zero byte selects the word form, whose word must be fetched even
    // when the branch is not taken, or pc would be left pointing at it.
    uint32_t base = C.pc;
    uint32_t displacement = sign_extend<1>(op);
    bool word = displacement == 0;
    if (word) displacement = sign_extend<2>(fetch16());
    if (condition<CC>()) {
        C.pc = base + displacement;  // 10
    } else {
        C.cycles += word ? 2 : -2;  // 12 or 8
    }
}

void op_bsr(uint32_t op) {
    uint32_t base = C.pc;
    uint32_t displacement = sign_extend<1>(op);
    if (displacement == 0) displacement = sign_extend<2>(fetch16());
    // Pushed after the optional displacement word has been fetched, so the return address is the
    // next instruction in both forms.
    push32(C.pc);
    C.pc = base + displacement;
}

// ---- Lines 8-D: register arithmetic ------------------------------------------------

template <int OP, int S, int M> struct op_alu_to_register {
    static void run(uint32_t op) {
        uint32_t s = read_ea<M, S>(ry(op));
        uint32_t r = alu<OP, S>(s, C.d[rx(op)] & MASK<S>);
        if constexpr (OP != OP_CMP) set_d<S>(rx(op), r);
    }
};

// Dn op <ea> -> <ea>; M may be DN for EOR.
template <int OP, int S, int M> struct op_alu_to_ea {
    static void run(uint32_t op) {
        uint32_t s = C.d[rx(op)] & MASK<S>;
        if constexpr (M == DN) {
            set_d<S>(ry(op), alu<OP, S>(s, C.d[ry(op)] & MASK<S>));
        } else {
            uint32_t a = ea<M, S>(ry(op));
            write<S>(a, alu<OP, S>(s, read<S>(a)));
        }
    }
};

template <int OP, int S, int M> struct op_alu_address {
    static void run(uint32_t op) {
        // The whole address register takes part whatever the size: ADDA.W with 0xFFFF subtracts 1.
        // ADDA and SUBA leave the flags alone; CMPA sets them from a 32-bit comparison and keeps
        // X.
        uint32_t s = sign_extend<S>(read_ea<M, S>(ry(op)));
        uint32_t& a = C.a[rx(op)];
        if constexpr (OP == OP_ADD) a += s;
        else if constexpr (OP == OP_SUB) a -= s;
        else {
            uint32_t r = sub<4>(s, a);
            C.z = r == 0;
        }
    }
};

// ADDX, SUBX: register form and -(Ay),-(Ax) form.
template <int OP, int S, bool MEMORY> void op_extended(uint32_t op) {
    uint32_t s, d, a = 0;
    if constexpr (MEMORY) {
        // The source pointer moves first. If both fields name A0 = 0x1008 and the size is long, s
        // comes from 0x1004 and d from 0x1000, where the result also goes.
        s = read<S>(ea<PD, S>(ry(op)));
        a = ea<PD, S>(rx(op));
        d = read<S>(a);
    } else {
        s = C.d[ry(op)] & MASK<S>;
        d = C.d[rx(op)] & MASK<S>;
    }
    uint32_t r = OP == OP_ADD ? add<S>(s, d, C.x) : sub<S>(s, d, C.x);
    // As in NEGX, Z can only be cleared, so a sum over several words reads as zero only if each
    // part was zero.
    if (r) C.z = 0;
    C.x = C.c;
    if constexpr (MEMORY) write<S>(a, r);
    else set_d<S>(rx(op), r);
}

template <int S> void op_cmpm(uint32_t op) {
    uint32_t s = read<S>(ea<PI, S>(ry(op)));
    uint32_t d = read<S>(ea<PI, S>(rx(op)));
    alu<OP_CMP, S>(s, d);
}

// Adds the low digits with X, corrects by 6 when they pass 9, then adds the high digits. 0x65 +
// 0x58 gives lo = 13, t = 0x13 and r = 0xC3; above 0x99, so C and X are set and 0xA0 comes off,
// leaving 0x23 for 123. X carries into the next pair of digits.
inline uint32_t abcd(uint32_t s, uint32_t d) {
    uint32_t lo = (s & 0x0F) + (d & 0x0F) + C.x;
    uint32_t t = lo > 9 ? lo + 6 : lo;
    uint32_t r = (s & 0xF0) + (d & 0xF0) + t;
    C.x = C.c = r > 0x99;
    if (C.c) r -= 0xA0;
    C.v = ((~lo & r) >> 7) & 1;
    C.n = (r >> 7) & 1;
    r &= 0xFF;
    if (r) C.z = 0;
    return r;
}

// The differences are unsigned, so a borrow wraps to a huge value and passes both tests. 0x42 -
// 0x17: lo is -5, t is -11, and 0x30 - 11 gives 0x25 without a borrow. 0x17 - 0x42: r is -0x2B, so
// C and X are set and adding 0xA0 gives 0x75.
inline uint32_t sbcd(uint32_t s, uint32_t d) {
    uint32_t lo = (d & 0x0F) - (s & 0x0F) - C.x;
    uint32_t t = lo > 9 ? lo - 6 : lo;
    uint32_t r = (d & 0xF0) - (s & 0xF0) + t;
    C.x = C.c = r > 0x99;
    if (C.c) r += 0xA0;
    r &= 0xFF;
    C.v = ((~lo & r) >> 7) & 1;
    C.n = (r >> 7) & 1;
    if (r) C.z = 0;
    return r;
}

template <bool ADD, bool MEMORY> void op_bcd(uint32_t op) {
    uint32_t s, d, a = 0;
    if constexpr (MEMORY) {
        s = read<1>(ea<PD, 1>(ry(op)));
        a = ea<PD, 1>(rx(op));
        d = read<1>(a);
    } else {
        s = C.d[ry(op)] & 0xFF;
        d = C.d[rx(op)] & 0xFF;
    }
    uint32_t r = ADD ? abcd(s, d) : sbcd(s, d);
    if constexpr (MEMORY) write<1>(a, r);
    else set_d<1>(rx(op), r);
}

template <bool SIGNED, int M> struct op_mul {
    static void run(uint32_t op) {
        uint32_t s = read_ea<M, 2>(ry(op));
        uint32_t& d = C.d[rx(op)];
        uint32_t r;
        if constexpr (SIGNED) {
            r = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(s)) *
                                      static_cast<int32_t>(static_cast<int16_t>(d)));
            // The time depends on the source operand. MULS pays 2 cycles for each place where
            // neighbouring bits differ, with a 0 assumed below bit 0; MULU pays 2 for each set
            // bit. A source of 7 adds 4 cycles signed and 6 unsigned.
            C.cycles += 2 * bit_count16((s ^ (s << 1)) & 0xFFFF);
        } else {
            r = s * (d & 0xFFFF);
            C.cycles += 2 * bit_count16(s);
        }
        d = r;
        set_logic<4>(r);
    }
};

template <int M> struct op_divu {
    static void run(uint32_t op) {
        uint32_t s = read_ea<M, 2>(ry(op));
        if (s == 0) {
            exception(VECTOR_ZERO_DIVIDE, C.pc, DIVIDE_BY_ZERO_CYCLES);
            return;
        }
        uint32_t& d = C.d[rx(op)];
        uint32_t q = d / s;
        uint32_t r = d % s;
        // The quotient has 16 bits of room. If it needs more, V is set and the register and other
        // flags stay. 100000 / 7 fits: quotient 14285 and remainder 5 are stored as 0x000537CD.
        if (q > 0xFFFF) {
            C.v = 1;
            return;
        }
        d = r << 16 | q;
        set_logic<2>(q);
    }
};

template <int M> struct op_divs {
    static void run(uint32_t op) {
        int32_t s = static_cast<int16_t>(read_ea<M, 2>(ry(op)));
        if (s == 0) {
            exception(VECTOR_ZERO_DIVIDE, C.pc, DIVIDE_BY_ZERO_CYCLES);
            return;
        }
        uint32_t& d = C.d[rx(op)];
        // This is the one pair whose quotient exceeds int32_t. C++ leaves such a division
        // undefined, so the test has to stay ahead of the / and % below.
        if (d == 0x80000000u && s == -1) {
            d = 0;
            set_logic<2>(0);
            return;
        }
        int32_t dividend = static_cast<int32_t>(d);
        int32_t q = dividend / s;
        // C++ rounds the quotient toward zero and gives the remainder the dividend's sign, as DIVS
        // does: -7 / 2 is -3 with remainder -1, stored as 0xFFFFFFFD.
        int32_t r = dividend % s;
        if (q < -32768 || q > 32767) {
            C.v = 1;
            return;
        }
        d = (static_cast<uint32_t>(r) & 0xFFFF) << 16 | (static_cast<uint32_t>(q) & 0xFFFF);
        set_logic<2>(static_cast<uint32_t>(q));
    }
};

// The exchanges swap all 32 bits and leave the flags alone.
void op_exg_dd(uint32_t op) { std::swap(C.d[rx(op)], C.d[ry(op)]); }
void op_exg_aa(uint32_t op) { std::swap(C.a[rx(op)], C.a[ry(op)]); }
void op_exg_da(uint32_t op) { std::swap(C.d[rx(op)], C.a[ry(op)]); }

// ---- Line E: shifts and rotates -----------------------------------------------------

enum shift_kind { SH_AS, SH_LS, SH_ROX, SH_RO };

// n runs from 0 to 63, so it can exceed the operand width. C++ leaves a shift by the full width of
// the type undefined, which is why the branches below test or reduce n first. Apart from the zero
// count, C receives the last bit moved out.
template <int K, bool LEFT, int S> inline uint32_t shift(uint32_t d, uint32_t n) {
    constexpr uint32_t bits = S * 8;
    d &= MASK<S>;
    uint32_t r;
    C.v = 0;
    // Only a register can supply a zero count. It clears C, or copies X into it for the rotates
    // through X, and X itself is kept.
    if (n == 0) {
        C.c = K == SH_ROX ? C.x : 0;
        set_nz<S>(d);
        return d;
    }
    if constexpr (K == SH_AS || K == SH_LS) {
        if constexpr (LEFT) {
            // The 64-bit value keeps what leaves the operand, so the bit just above the operand is
            // the last one shifted out, as long as n does not exceed the width.
            uint64_t wide = static_cast<uint64_t>(d) << n;
            r = static_cast<uint32_t>(wide) & MASK<S>;
            C.c = n <= bits ? (wide >> bits) & 1 : 0;
            if constexpr (K == SH_AS) {
                if (n < bits) {
                    // ASL sets V if the sign changes at any step, which means the top n + 1 bits
                    // are not all alike. For a byte and n = 2 they are 0xE0: 0x40 gives V = 1, and
                    // 0x10 gives V = 0.
                    uint32_t top = (MASK<S> << (bits - n - 1)) & MASK<S>;
                    uint32_t t = d & top;
                    C.v = t != 0 && t != top;
                } else {
                    // Every bit passes through the sign position and zeros follow, so any non-zero
                    // operand changes sign on the way.
                    C.v = d != 0;
                }
            }
        } else if constexpr (K == SH_AS) {
            int64_t sd = static_cast<int32_t>(sign_extend<S>(d));
            if (n < bits) {
                r = static_cast<uint32_t>(sd >> n) & MASK<S>;
                C.c = (d >> (n - 1)) & 1;
            } else {
                // From the full width on, only copies of the sign remain, and the last bit out is
                // a copy too.
                r = sd < 0 ? MASK<S> : 0;
                C.c = sd < 0;
            }
        } else {
            r = n < bits ? d >> n : 0;
            C.c = n <= bits ? (static_cast<uint64_t>(d) >> (n - 1)) & 1 : 0;
        }
        C.x = C.c;
    } else if constexpr (K == SH_RO) {
        // Whole turns change nothing, so only the remainder is rotated. k = 0 is kept apart
        // because d >> (bits - k) would shift a long by 32; C still receives the bit that last
        // crossed the end. X stays as it was.
        uint32_t k = n % bits;
        r = k == 0 ? d : LEFT ? ((d << k) | (d >> (bits - k))) & MASK<S> : ((d >> k) | (d << (bits - k))) & MASK<S>;
        C.c = LEFT ? r & 1 : msb<S>(r);
    } else {
        uint32_t k = n % (bits + 1);
        if (k == 0) {
            r = d;
            C.c = C.x;
        } else {
            constexpr uint64_t wide_mask = (uint64_t{1} << (bits + 1)) - 1;
            // X sits as one more bit above the operand, which makes a ring of bits + 1 places and
            // explains the modulus. For ROXL by 1 on byte 0x80 with X = 1, w goes from 0x180 to
            // 0x101: r = 0x01, X = C = 1.
            uint64_t w = static_cast<uint64_t>(C.x) << bits | d;
            w = LEFT ? ((w << k) | (w >> (bits + 1 - k))) & wide_mask
                     : ((w >> k) | (w << (bits + 1 - k))) & wide_mask;
            r = static_cast<uint32_t>(w) & MASK<S>;
            C.x = C.c = (w >> bits) & 1;
        }
    }
    set_nz<S>(r);
    return r;
}

// A count from a register is taken modulo 64 and an immediate one is 1 to 8. Each step costs 2
// cycles even beyond the operand width, so a count of 40 on a byte adds 80.
template <int K, bool LEFT, int S, bool REGISTER_COUNT> void op_shift_register(uint32_t op) {
    uint32_t n = REGISTER_COUNT ? C.d[rx(op)] & 63 : quick(op);
    C.cycles += 2 * n;
    set_d<S>(ry(op), shift<K, LEFT, S>(C.d[ry(op)], n));
}

template <int K, bool LEFT, int M> struct op_shift_memory {
    static void run(uint32_t op) {
        uint32_t a = ea<M, 2>(ry(op));
        write<2>(a, shift<K, LEFT, 2>(read<2>(a), 1));
    }
};

// ---- Exceptions raised by the opcode word itself ------------------------------------

void op_illegal(uint32_t) { exception(VECTOR_ILLEGAL, C.pc - 2, EXCEPTION_CYCLES); }
// As with op_illegal, the frame holds the opcode's own address, so a handler can read the word
// there and has to step over it before returning.
void op_line_a(uint32_t) { exception(VECTOR_LINE_A, C.pc - 2, EXCEPTION_CYCLES); }
void op_line_f(uint32_t) { exception(VECTOR_LINE_F, C.pc - 2, EXCEPTION_CYCLES); }

// ---- Choosing a handler per opcode word --------------------------------------------

template <template <int> class OP, std::size_t... M>
constexpr std::array<handler, MODE_COUNT> modes1(std::index_sequence<M...>) {
    // Builds a table indexed by mode value at compile time. OP is instantiated for each mode,
    // including ones the instruction does not allow, so templates used here must compile for all
    // of them; ea returns 0 where there is no address.
    return {{&OP<static_cast<int>(M)>::run...}};
}
template <template <int> class OP> constexpr auto by_mode = modes1<OP>(std::make_index_sequence<MODE_COUNT>{});

template <template <int, int> class OP, int A, std::size_t... M>
constexpr std::array<handler, MODE_COUNT> modes2(std::index_sequence<M...>) {
    return {{&OP<A, static_cast<int>(M)>::run...}};
}
template <template <int, int> class OP, int A>
constexpr auto by_mode2 = modes2<OP, A>(std::make_index_sequence<MODE_COUNT>{});

template <template <int, int, int> class OP, int A, int B, std::size_t... M>
constexpr std::array<handler, MODE_COUNT> modes3(std::index_sequence<M...>) {
    return {{&OP<A, B, static_cast<int>(M)>::run...}};
}
template <template <int, int, int> class OP, int A, int B>
constexpr auto by_mode3 = modes3<OP, A, B>(std::make_index_sequence<MODE_COUNT>{});

// Same for templates whose first parameters are not all int.
template <int DYN, int B, int M> struct bit_by_int : op_bit<B, DYN != 0, M> {};
// by_mode2 passes plain ints, so the flag travels as 0 or 1 and becomes a bool here.
template <int SIGNED, int M> struct mul_by_int : op_mul<SIGNED != 0, M> {};
template <int KIND, int LEFT, int M> struct shift_mem_by_int : op_shift_memory<KIND, LEFT != 0, M> {};

// MOVE: the source mode table for one destination mode.
template <int S, int DM, std::size_t... M>
constexpr std::array<handler, MODE_COUNT> move_row(std::index_sequence<M...>) {
    return {{&op_move<S, static_cast<int>(M), DM>::run...}};
}
// Rows are destination modes and columns source modes. There are rows for the first nine mode
// values only, so an index from mode2 must stay below 9.
template <int S, std::size_t... D>
constexpr std::array<std::array<handler, MODE_COUNT>, 9> move_table(std::index_sequence<D...>) {
    return {{move_row<S, static_cast<int>(D)>(std::make_index_sequence<MODE_COUNT>{})...}};
}
template <int S> constexpr auto move_handlers = move_table<S>(std::make_index_sequence<9>{});

template <std::size_t... CC>
constexpr std::array<handler, 16> bcc_table(std::index_sequence<CC...>) {
    return {{&op_bcc<static_cast<int>(CC)>...}};
}
template <std::size_t... CC>
constexpr std::array<handler, 16> dbcc_table(std::index_sequence<CC...>) {
    return {{&op_dbcc<static_cast<int>(CC)>...}};
}
template <std::size_t... CC>
constexpr std::array<std::array<handler, MODE_COUNT>, 16> scc_table(std::index_sequence<CC...>) {
    return {{by_mode2<op_scc, static_cast<int>(CC)>...}};
}
// These tables are indexed by the number that condition() switches on. Entry 0 holds
// unconditionally and also serves BRA.
constexpr auto bcc_handlers = bcc_table(std::make_index_sequence<16>{});
constexpr auto dbcc_handlers = dbcc_table(std::make_index_sequence<16>{});
constexpr auto scc_handlers = scc_table(std::make_index_sequence<16>{});

// Any size other than 1 or 2 selects the long handler. The caller evaluates all three arguments
// first, so a mode index must be valid before it gets here.
handler by_size(int size, handler byte, handler word, handler lng) {
    return size == 1 ? byte : size == 2 ? word : lng;
}

template <template <int, int, int> class T, int OP> handler sized(int size, int m) {
    return by_size(size, by_mode3<T, OP, 1>[m], by_mode3<T, OP, 2>[m], by_mode3<T, OP, 4>[m]);
}

template <int K, bool LEFT> handler shift_register_handler(int size, bool register_count) {
    if (register_count)
        return by_size(size, op_shift_register<K, LEFT, 1, true>, op_shift_register<K, LEFT, 2, true>,
                       op_shift_register<K, LEFT, 4, true>);
    return by_size(size, op_shift_register<K, LEFT, 1, false>, op_shift_register<K, LEFT, 2, false>,
                   op_shift_register<K, LEFT, 4, false>);
}

template <int K> handler shift_handler(bool left, int size, bool register_count) {
    return left ? shift_register_handler<K, true>(size, register_count)
                : shift_register_handler<K, false>(size, register_count);
}

// Runs while the tables are built, not per instruction. The mode, mode2 and condition values are
// used as indexes without a range check, so decode has to deliver them in range. A kind without a
// case ends at op_illegal.
handler pick_handler(const decoded& d) {
    const int m = d.mode;
    const int s = d.size;
    switch (d.kind) {
    case K_ILLEGAL: return op_illegal;
    case K_LINE_A: return op_line_a;
    case K_LINE_F: return op_line_f;
    case K_ORI: return sized<op_immediate, OP_OR>(s, m);
    case K_ANDI: return sized<op_immediate, OP_AND>(s, m);
    case K_EORI: return sized<op_immediate, OP_EOR>(s, m);
    case K_ADDI: return sized<op_immediate, OP_ADD>(s, m);
    case K_SUBI: return sized<op_immediate, OP_SUB>(s, m);
    case K_CMPI: return sized<op_immediate, OP_CMP>(s, m);
    case K_ORI_CCR: return op_immediate_ccr<OP_OR>;
    case K_ANDI_CCR: return op_immediate_ccr<OP_AND>;
    case K_EORI_CCR: return op_immediate_ccr<OP_EOR>;
    case K_ORI_SR: return op_immediate_sr<OP_OR>;
    case K_ANDI_SR: return op_immediate_sr<OP_AND>;
    case K_EORI_SR: return op_immediate_sr<OP_EOR>;
    case K_BTST_I: return by_mode3<bit_by_int, 0, BIT_TST>[m];
    case K_BCHG_I: return by_mode3<bit_by_int, 0, BIT_CHG>[m];
    case K_BCLR_I: return by_mode3<bit_by_int, 0, BIT_CLR>[m];
    case K_BSET_I: return by_mode3<bit_by_int, 0, BIT_SET>[m];
    case K_BTST_R: return by_mode3<bit_by_int, 1, BIT_TST>[m];
    case K_BCHG_R: return by_mode3<bit_by_int, 1, BIT_CHG>[m];
    case K_BCLR_R: return by_mode3<bit_by_int, 1, BIT_CLR>[m];
    case K_BSET_R: return by_mode3<bit_by_int, 1, BIT_SET>[m];
    case K_MOVEP_W_LOAD: return op_movep<2, false>;
    case K_MOVEP_L_LOAD: return op_movep<4, false>;
    case K_MOVEP_W_STORE: return op_movep<2, true>;
    case K_MOVEP_L_STORE: return op_movep<4, true>;
    case K_MOVE:
        return by_size(s, move_handlers<1>[d.mode2][m], move_handlers<2>[d.mode2][m], move_handlers<4>[d.mode2][m]);
    case K_MOVEQ: return op_moveq;
    case K_NEGX: return sized<op_unary, UN_NEGX>(s, m);
    case K_CLR: return sized<op_unary, UN_CLR>(s, m);
    case K_NEG: return sized<op_unary, UN_NEG>(s, m);
    case K_NOT: return sized<op_unary, UN_NOT>(s, m);
    case K_TST: return sized<op_unary, UN_TST>(s, m);
    case K_MOVE_FROM_SR: return by_mode<op_move_from_sr>[m];
    case K_MOVE_TO_CCR: return by_mode<op_move_to_ccr>[m];
    case K_MOVE_TO_SR: return by_mode<op_move_to_sr>[m];
    case K_NBCD: return by_mode<op_nbcd>[m];
    case K_SWAP: return op_swap;
    case K_PEA: return by_mode<op_pea>[m];
    case K_EXT_W: return op_ext_w;
    case K_EXT_L: return op_ext_l;
    case K_MOVEM_STORE: return s == 2 ? by_mode2<op_movem_to_memory, 2>[m] : by_mode2<op_movem_to_memory, 4>[m];
    case K_MOVEM_LOAD: return s == 2 ? by_mode2<op_movem_to_registers, 2>[m] : by_mode2<op_movem_to_registers, 4>[m];
    case K_TAS: return by_mode<op_tas>[m];
    case K_TRAP: return op_trap;
    case K_LINK: return op_link;
    case K_UNLK: return op_unlk;
    case K_MOVE_TO_USP: return op_move_to_usp;
    case K_MOVE_FROM_USP: return op_move_from_usp;
    case K_RESET: return op_reset;
    case K_NOP: return op_nop;
    case K_STOP: return op_stop;
    case K_RTE: return op_rte;
    case K_RTS: return op_rts;
    case K_TRAPV: return op_trapv;
    case K_RTR: return op_rtr;
    case K_JSR: return by_mode<op_jsr>[m];
    case K_JMP: return by_mode<op_jmp>[m];
    case K_CHK: return by_mode<op_chk>[m];
    case K_LEA: return by_mode<op_lea>[m];
    case K_ADDQ: return sized<op_quick, OP_ADD>(s, m);
    case K_SUBQ: return sized<op_quick, OP_SUB>(s, m);
    case K_SCC: return scc_handlers[d.condition][m];
    case K_DBCC: return dbcc_handlers[d.condition];
    case K_BCC: return bcc_handlers[d.condition];
    // Condition 0 cannot reach the not-taken path of op_bcc, so BRA costs exactly its table value
    // in both displacement forms.
    case K_BRA: return bcc_handlers[0];
    case K_BSR: return op_bsr;
    case K_OR_TO_REG: return sized<op_alu_to_register, OP_OR>(s, m);
    case K_AND_TO_REG: return sized<op_alu_to_register, OP_AND>(s, m);
    case K_ADD_TO_REG: return sized<op_alu_to_register, OP_ADD>(s, m);
    case K_SUB_TO_REG: return sized<op_alu_to_register, OP_SUB>(s, m);
    case K_CMP: return sized<op_alu_to_register, OP_CMP>(s, m);
    case K_OR_TO_EA: return sized<op_alu_to_ea, OP_OR>(s, m);
    case K_AND_TO_EA: return sized<op_alu_to_ea, OP_AND>(s, m);
    case K_ADD_TO_EA: return sized<op_alu_to_ea, OP_ADD>(s, m);
    case K_SUB_TO_EA: return sized<op_alu_to_ea, OP_SUB>(s, m);
    case K_EOR: return sized<op_alu_to_ea, OP_EOR>(s, m);
    case K_ADDA: return sized<op_alu_address, OP_ADD>(s, m);
    case K_SUBA: return sized<op_alu_address, OP_SUB>(s, m);
    case K_CMPA: return sized<op_alu_address, OP_CMP>(s, m);
    case K_ADDX_R:
        return by_size(s, op_extended<OP_ADD, 1, false>, op_extended<OP_ADD, 2, false>, op_extended<OP_ADD, 4, false>);
    case K_ADDX_M:
        return by_size(s, op_extended<OP_ADD, 1, true>, op_extended<OP_ADD, 2, true>, op_extended<OP_ADD, 4, true>);
    case K_SUBX_R:
        return by_size(s, op_extended<OP_SUB, 1, false>, op_extended<OP_SUB, 2, false>, op_extended<OP_SUB, 4, false>);
    case K_SUBX_M:
        return by_size(s, op_extended<OP_SUB, 1, true>, op_extended<OP_SUB, 2, true>, op_extended<OP_SUB, 4, true>);
    case K_CMPM: return by_size(s, op_cmpm<1>, op_cmpm<2>, op_cmpm<4>);
    case K_ABCD_R: return op_bcd<true, false>;
    case K_ABCD_M: return op_bcd<true, true>;
    case K_SBCD_R: return op_bcd<false, false>;
    case K_SBCD_M: return op_bcd<false, true>;
    case K_MULU: return by_mode2<mul_by_int, 0>[m];
    case K_MULS: return by_mode2<mul_by_int, 1>[m];
    case K_DIVU: return by_mode<op_divu>[m];
    case K_DIVS: return by_mode<op_divs>[m];
    case K_EXG_DD: return op_exg_dd;
    case K_EXG_AA: return op_exg_aa;
    case K_EXG_DA: return op_exg_da;
    case K_SHIFT_REG: {
        bool left = d.left, rc = d.register_count;
        // Compared with shift_kind, so decode must number the four kinds the same way; whatever is
        // not matched counts as a plain rotate.
        switch (d.shift) {
        case SH_AS: return shift_handler<SH_AS>(left, s, rc);
        case SH_LS: return shift_handler<SH_LS>(left, s, rc);
        case SH_ROX: return shift_handler<SH_ROX>(left, s, rc);
        default: return shift_handler<SH_RO>(left, s, rc);
        }
    }
    case K_SHIFT_MEM: {
        int left = d.left ? 1 : 0;
        switch (d.shift) {
        case SH_AS: return left ? by_mode3<shift_mem_by_int, SH_AS, 1>[m] : by_mode3<shift_mem_by_int, SH_AS, 0>[m];
        case SH_LS: return left ? by_mode3<shift_mem_by_int, SH_LS, 1>[m] : by_mode3<shift_mem_by_int, SH_LS, 0>[m];
        case SH_ROX: return left ? by_mode3<shift_mem_by_int, SH_ROX, 1>[m] : by_mode3<shift_mem_by_int, SH_ROX, 0>[m];
        default: return left ? by_mode3<shift_mem_by_int, SH_RO, 1>[m] : by_mode3<shift_mem_by_int, SH_RO, 0>[m];
        }
    }
    }
    return op_illegal;
}

void build_tables() {
    // op is wider than an opcode word so that it can reach 65536 and end the loop.
    for (uint32_t op = 0; op < 65536; ++op) {
        decoded d = decode(static_cast<uint16_t>(op));
        g_dispatch[op] = {pick_handler(d), static_cast<uint32_t>(d.cycles)};
    }
    g_tables_built = true;
}

}  // namespace

// ---- Operations ------------------------------------------------------------------------

void interp_init() {
    // The tables do not depend on CPU state, so a repeated call keeps them and only resets the
    // record.
    if (!g_tables_built) build_tables();
    // This leaves pc and A7 at 0 and reads no reset vector from memory, so the host supplies both
    // before it runs a program.
    C = interp_cpu_record{};
    C.s = 1;
    C.mask = 7;
    C.model = 1;
}

void interp_set_cpu_model(int model) {
    if (model == 1) C.model = 1;
}

void interp_set_reg(int r, uint32_t value) {
    if (r >= INTERP_REG_D0 && r < INTERP_REG_D0 + 8) C.d[r] = value;
    else if (r >= INTERP_REG_A0 && r < INTERP_REG_A0 + 8) C.a[r - INTERP_REG_A0] = value;
    else if (r == INTERP_REG_PC) C.pc = value;
    else if (r == INTERP_REG_SR) {
        // S changes here without set_s, and a later write to register 19 or 20 is resolved by the
        // new S. A host that loads a complete state should therefore set the SR before those two.
        C.t = (value >> 15) & 1;
        C.s = (value >> 13) & 1;
        C.mask = (value >> 8) & 7;
        set_ccr(value);
        update_irq_due();
    } else if (r == INTERP_REG_USP) (C.s ? C.usp : C.a[7]) = value;
    else if (r == INTERP_REG_SSP) (C.s ? C.a[7] : C.ssp) = value;
}

uint32_t interp_get_reg(void* context, int r) {
    if (context) return 0;
    if (r >= INTERP_REG_D0 && r < INTERP_REG_D0 + 8) return C.d[r];
    if (r >= INTERP_REG_A0 && r < INTERP_REG_A0 + 8) return C.a[r - INTERP_REG_A0];
    if (r == INTERP_REG_PC) return C.pc;
    if (r == INTERP_REG_SR) return get_sr();
    if (r == INTERP_REG_USP) return C.s ? C.usp : C.a[7];
    if (r == INTERP_REG_SSP) return C.s ? C.a[7] : C.ssp;
    return 0;
}

void interp_set_irq_level(int input) {
    const unsigned level = static_cast<unsigned>(input) & 7;
    // Level 7 is armed by a rise from a lower level, so repeating 7 while the input is still at 7
    // requests nothing new, and dropping below 7 withdraws a rise not yet taken. take_interrupt
    // returns the input to 0, after which the next 7 counts as a rise again.
    if (level == 7 && C.irq_level != 7) C.nmi_edge = 1;
    if (level != 7) C.nmi_edge = 0;
    C.irq_level = static_cast<uint8_t>(level);
    update_irq_due();
    // No cycle count is below this value, so the running loop leaves at its next test. Between
    // slices it has no effect, because interp_execute sets the target afresh.
    if (C.irq_due) C.target = INT64_MIN;  // a running slice takes it after the current instruction
}

void interp_end_timeslice() {
    // Tells interp_execute that the slice is over; a lowered target alone would make it look for
    // an interrupt and carry on.
    C.ending = 1;
    C.target = INT64_MIN;
}

namespace {

// A handler starts with pc behind the opcode and the table cost already charged, so it only adds
// or takes off the difference, as op_dbcc does when it subtracts 2. A handler that reports the
// opcode's own address relies on pc - 2.
[[gnu::always_inline]] inline void run_one() {
    uint32_t op = fetch16();
    const dispatch_entry& e = g_dispatch[op];
    C.cycles += e.cycles;
    e.run(op);
}

}  // namespace

// The inner loop checks one thing per instruction: the cycle count against
// C.target. Whatever needs attention sooner (a STOP, interp_end_timeslice, an
// interrupt input that becomes due) lowers C.target so the loop leaves after
// the current instruction, and the outer loop sorts out why.
int32_t interp_execute(int32_t budget) {
    C.cycles = 0;
    C.budget = budget;
    C.target = budget;
    C.ending = 0;
    // Comes before the stop test because an interrupt clears INTERP_STOPPED and lets this same
    // call run. Its 44 cycles count against the budget, but at least one instruction still
    // follows.
    if (C.irq_due) take_interrupt();
    // For a waiting CPU the time simply passes: a positive budget is reported as used in full,
    // zero or less as 0.
    if (C.stop_state) return budget > 0 ? budget : 0;
    for (;;) {
        // Two copies of the step give the host's branch predictor two
        // dispatch sites to learn from instead of one.
        do {
            run_one();
            if (C.cycles >= C.target) break;
            run_one();
        } while (C.cycles < C.target);
        if (C.ending || C.cycles >= C.budget) break;
        take_interrupt();  // the input rose above the mask during the slice
        // Undoes the lowering that caused the exit. If the interrupt came at 90 of 100 cycles,
        // entry makes it 134, so the call returns 134 and the handler's first instruction waits
        // for the next call. Callers have to expect such an overrun in the result.
        C.target = C.budget;
        if (C.cycles >= C.target) break;
    }
    return static_cast<int32_t>(C.cycles);
}

uint8_t interp_cycle_table_value(uint16_t opcode) {
    // Lets a caller ask for costs before interp_init has run; the CPU record is neither needed nor
    // changed.
    if (!g_tables_built) build_tables();
    return static_cast<uint8_t>(g_dispatch[opcode].cycles);
}
