// Z80 interpreter. Every opcode is its own small function, decoded at compile
// time from the opcode's x/y/z/p/q fields, and reached through a 256-entry
// table: unprefixed, CB, ED, DD, FD, and DD CB / FD CB. The DD and FD tables
// are the unprefixed one instantiated with IX or IY in place of HL, so the
// index forms cannot drift from the plain ones.
//
// Each handler adds its own T-states. A DD or FD prefix costs 4 of its own and
// a displacement (IX+d) 8 more (5 for LD (IX+d),n), which is exactly what the
// index forms cost over their HL counterparts.
#include "z80/z80core.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

using S = z80core_state;

enum : uint8_t {
    FC = 0x01, FN = 0x02, FP = 0x04, FX = 0x08, FH = 0x10, FY = 0x20, FZ = 0x40, FS = 0x80,
    FXY = FX | FY,
};

struct flag_tables {
    uint8_t sz53[256];   // S, Z and the copies of bits 5 and 3
    uint8_t sz53p[256];  // the same plus even parity in P/V
};

constexpr flag_tables make_flag_tables() {
    flag_tables t{};
    for (unsigned v = 0; v < 256; ++v) {
        uint8_t f = uint8_t(v & (FS | FY | FX));
        if (v == 0) f |= FZ;
        unsigned ones = 0;
        for (unsigned b = 0; b < 8; ++b) ones += (v >> b) & 1;
        t.sz53[v] = f;
        t.sz53p[v] = uint8_t(f | ((ones & 1) ? 0 : FP));
    }
    return t;
}

constexpr flag_tables kFlags = make_flag_tables();

inline uint8_t sz53(unsigned v) { return kFlags.sz53[v & 0xFF]; }
inline uint8_t sz53p(unsigned v) { return kFlags.sz53p[v & 0xFF]; }
inline uint8_t parity(unsigned v) { return kFlags.sz53p[v & 0xFF] & FP; }

// ---------------------------------------------------------------------------
// Bus

// Kept out of line so that the handlers' direct path needs no saved registers.
[[gnu::noinline, gnu::cold]] uint8_t rd_callback(S& s, uint16_t a) { return s.mem_read_cb(s.cb_context, a); }

// Every handler reads through here, so the direct path must stay inline.
[[gnu::always_inline]] inline uint8_t rd(S& s, uint16_t a) {
    const unsigned address = a;
    const uint8_t* page = s.read_pages[address >> Z80CORE_READ_PAGE_SHIFT];
    if (page) [[likely]] return page[address & ((1u << Z80CORE_READ_PAGE_SHIFT) - 1)];
    return rd_callback(s, a);
}
inline void wr(S& s, uint16_t a, uint8_t v) { s.mem_write_cb(s.cb_context, a, v); }
[[gnu::always_inline]] inline uint8_t fetch(S& s) { return rd(s, s.z80_pc++); }

inline uint16_t fetch16(S& s) {
    uint8_t lo = fetch(s);
    uint8_t hi = fetch(s);
    return uint16_t(lo | hi << 8);
}

inline uint16_t rd16(S& s, uint16_t a) {
    uint8_t lo = rd(s, a);
    uint8_t hi = rd(s, uint16_t(a + 1));
    return uint16_t(lo | hi << 8);
}

inline void wr16(S& s, uint16_t a, uint16_t v) {
    wr(s, a, uint8_t(v));
    wr(s, uint16_t(a + 1), uint8_t(v >> 8));
}

// The Z80 writes the high byte first when pushing.
inline void push(S& s, uint16_t v) {
    wr(s, --s.z80_sp, uint8_t(v >> 8));
    wr(s, --s.z80_sp, uint8_t(v));
}

inline uint16_t pop(S& s) {
    uint8_t lo = rd(s, s.z80_sp++);
    uint8_t hi = rd(s, s.z80_sp++);
    return uint16_t(lo | hi << 8);
}

inline uint8_t port_in(S& s, uint16_t port) {
    s.port_address = port;
    return s.port_in_cb(&s, uint8_t(port));
}

inline void port_out(S& s, uint16_t port, uint8_t v) {
    s.port_address = port;
    s.port_out_cb(&s, uint8_t(port), v);
}

// Only the low seven bits of R count; bit 7 is whatever LD R,A put there.
inline void inc_r(S& s) { s.z80_r = uint8_t((s.z80_r & 0x80) | ((s.z80_r + 1) & 0x7F)); }

// Every instruction that computes flags goes through here, so that Q (which
// SCF and CCF read) knows about it.
inline void set_f(S& s, unsigned f) {
    s.z80_f = uint8_t(f);
    s.z80_q = uint8_t(f);
}

// ---------------------------------------------------------------------------
// Registers. R is the opcode's register index (0 B, 1 C, 2 D, 3 E, 4 H, 5 L,
// 7 A); X picks what H and L stand for: 0 H and L, 1 the IX halves, 2 the IY
// halves.

template <int R, int X>
inline uint8_t& reg(S& s) {
    static_assert(R != 6, "index 6 is the memory operand");
    if constexpr (R == 0) return s.z80_b;
    else if constexpr (R == 1) return s.z80_c;
    else if constexpr (R == 2) return s.z80_d;
    else if constexpr (R == 3) return s.z80_e;
    else if constexpr (R == 4) return X == 0 ? s.z80_h : X == 1 ? s.z80_ixh : s.z80_iyh;
    else if constexpr (R == 5) return X == 0 ? s.z80_l : X == 1 ? s.z80_ixl : s.z80_iyl;
    else return s.z80_a;
}

inline uint16_t pair(uint8_t hi, uint8_t lo) { return uint16_t(hi << 8 | lo); }
inline void split(uint16_t v, uint8_t& hi, uint8_t& lo) {
    hi = uint8_t(v >> 8);
    lo = uint8_t(v);
}

inline uint16_t get_bc(const S& s) { return pair(s.z80_b, s.z80_c); }
inline uint16_t get_de(const S& s) { return pair(s.z80_d, s.z80_e); }
inline void set_bc(S& s, uint16_t v) { split(v, s.z80_b, s.z80_c); }
inline void set_de(S& s, uint16_t v) { split(v, s.z80_d, s.z80_e); }

template <int X>
inline uint16_t get_hl(const S& s) {
    if constexpr (X == 0) return pair(s.z80_h, s.z80_l);
    else if constexpr (X == 1) return pair(s.z80_ixh, s.z80_ixl);
    else return pair(s.z80_iyh, s.z80_iyl);
}

template <int X>
inline void set_hl(S& s, uint16_t v) {
    if constexpr (X == 0) split(v, s.z80_h, s.z80_l);
    else if constexpr (X == 1) split(v, s.z80_ixh, s.z80_ixl);
    else split(v, s.z80_iyh, s.z80_iyl);
}

// Register pairs as the p field encodes them: BC, DE, HL (or IX/IY), SP.
template <int P, int X>
inline uint16_t get_rp(const S& s) {
    if constexpr (P == 0) return get_bc(s);
    else if constexpr (P == 1) return get_de(s);
    else if constexpr (P == 2) return get_hl<X>(s);
    else return s.z80_sp;
}

template <int P, int X>
inline void set_rp(S& s, uint16_t v) {
    if constexpr (P == 0) set_bc(s, v);
    else if constexpr (P == 1) set_de(s, v);
    else if constexpr (P == 2) set_hl<X>(s, v);
    else s.z80_sp = v;
}

// PUSH and POP use AF where the others use SP.
template <int P, int X>
inline uint16_t get_rp2(const S& s) {
    if constexpr (P == 3) return pair(s.z80_a, s.z80_f);
    else return get_rp<P, X>(s);
}

template <int P, int X>
inline void set_rp2(S& s, uint16_t v) {
    if constexpr (P == 3) split(v, s.z80_a, s.z80_f);
    else set_rp<P, X>(s, v);
}

// The memory operand that (HL) stands for: HL itself, or IX/IY plus the
// displacement byte that follows the opcode.
template <int X>
inline uint16_t mem_operand(S& s) {
    if constexpr (X == 0) {
        return get_hl<0>(s);
    } else {
        auto d = int8_t(fetch(s));
        auto a = uint16_t(get_hl<X>(s) + d);
        s.z80_wz = a;
        s.t_states += 8;
        return a;
    }
}

template <int CC>
inline bool cond(const S& s) {
    const uint8_t f = s.z80_f;
    if constexpr (CC == 0) return !(f & FZ);
    else if constexpr (CC == 1) return f & FZ;
    else if constexpr (CC == 2) return !(f & FC);
    else if constexpr (CC == 3) return f & FC;
    else if constexpr (CC == 4) return !(f & FP);
    else if constexpr (CC == 5) return f & FP;
    else if constexpr (CC == 6) return !(f & FS);
    else return f & FS;
}

inline uint16_t rel_target(uint16_t pc, uint8_t d) { return uint16_t(pc + int8_t(d)); }

// ---------------------------------------------------------------------------
// Arithmetic and logic

// ADD ADC SUB SBC AND XOR OR CP, as the y field numbers them.
template <int Y>
inline void alu(S& s, uint8_t v) {
    const unsigned a = s.z80_a;
    if constexpr (Y == 0 || Y == 1) {
        const unsigned c = Y == 1 ? (s.z80_f & FC) : 0;
        const unsigned r = a + v + c;
        set_f(s, sz53(r) | ((a ^ v ^ r) & FH) | (((a ^ r) & (v ^ r) & 0x80) >> 5) | (r >> 8));
        s.z80_a = uint8_t(r);
    } else if constexpr (Y == 2 || Y == 3 || Y == 7) {
        const unsigned c = Y == 3 ? (s.z80_f & FC) : 0;
        const unsigned r = a - v - c;
        unsigned f = ((a ^ v ^ r) & FH) | (((a ^ v) & (a ^ r) & 0x80) >> 5) | FN | ((r >> 8) & FC);
        if constexpr (Y == 7) {
            // CP copies bits 5 and 3 from the operand, not from the difference.
            set_f(s, f | (sz53(r) & (FS | FZ)) | (v & FXY));
        } else {
            set_f(s, f | sz53(r));
            s.z80_a = uint8_t(r);
        }
    } else if constexpr (Y == 4) {
        s.z80_a = uint8_t(a & v);
        set_f(s, sz53p(s.z80_a) | FH);
    } else if constexpr (Y == 5) {
        s.z80_a = uint8_t(a ^ v);
        set_f(s, sz53p(s.z80_a));
    } else {
        s.z80_a = uint8_t(a | v);
        set_f(s, sz53p(s.z80_a));
    }
}

inline uint8_t inc8(S& s, uint8_t v) {
    auto r = uint8_t(v + 1);
    set_f(s, (s.z80_f & FC) | sz53(r) | ((r & 0x0F) == 0 ? FH : 0) | (r == 0x80 ? FP : 0));
    return r;
}

inline uint8_t dec8(S& s, uint8_t v) {
    auto r = uint8_t(v - 1);
    set_f(s, (s.z80_f & FC) | FN | sz53(r) | ((r & 0x0F) == 0x0F ? FH : 0) | (r == 0x7F ? FP : 0));
    return r;
}

template <int X>
inline void add16(S& s, uint16_t v) {
    const unsigned hl = get_hl<X>(s);
    const unsigned r = hl + v;
    s.z80_wz = uint16_t(hl + 1);
    set_f(s, (s.z80_f & (FS | FZ | FP)) | ((r >> 8) & FXY) | (((hl ^ v ^ r) >> 8) & FH) | (r >> 16));
    set_hl<X>(s, uint16_t(r));
}

inline void adc16(S& s, uint16_t v) {
    const unsigned hl = get_hl<0>(s);
    const unsigned r = hl + v + (s.z80_f & FC);
    s.z80_wz = uint16_t(hl + 1);
    set_f(s, ((r >> 8) & (FS | FXY)) | ((r & 0xFFFF) == 0 ? FZ : 0) | (((hl ^ v ^ r) >> 8) & FH) |
                 ((~(hl ^ v) & (hl ^ r) & 0x8000) >> 13) | ((r >> 16) & FC));
    set_hl<0>(s, uint16_t(r));
}

inline void sbc16(S& s, uint16_t v) {
    const unsigned hl = get_hl<0>(s);
    const unsigned r = hl - v - (s.z80_f & FC);
    s.z80_wz = uint16_t(hl + 1);
    set_f(s, ((r >> 8) & (FS | FXY)) | ((r & 0xFFFF) == 0 ? FZ : 0) | (((hl ^ v ^ r) >> 8) & FH) |
                 (((hl ^ v) & (hl ^ r) & 0x8000) >> 13) | FN | ((r >> 16) & FC));
    set_hl<0>(s, uint16_t(r));
}

// RLC RRC RL RR SLA SRA SLL SRL, as the CB y field numbers them.
template <int Y>
inline uint8_t rot(S& s, uint8_t v) {
    unsigned r, c;
    const unsigned cin = s.z80_f & FC;
    if constexpr (Y == 0) { c = v >> 7; r = (v << 1) | c; }
    else if constexpr (Y == 1) { c = v & 1; r = (v >> 1) | (c << 7); }
    else if constexpr (Y == 2) { c = v >> 7; r = (v << 1) | cin; }
    else if constexpr (Y == 3) { c = v & 1; r = (v >> 1) | (cin << 7); }
    else if constexpr (Y == 4) { c = v >> 7; r = v << 1; }
    else if constexpr (Y == 5) { c = v & 1; r = (v >> 1) | (v & 0x80); }
    else if constexpr (Y == 6) { c = v >> 7; r = (v << 1) | 1; }
    else { c = v & 1; r = v >> 1; }
    set_f(s, sz53p(r) | c);
    return uint8_t(r);
}

// BIT takes bits 5 and 3 from wherever the value came from: the register
// itself, or the high byte of the address the CPU had in hand.
template <int B>
inline void bit(S& s, uint8_t v, uint8_t xy_source) {
    unsigned f = (s.z80_f & FC) | FH | (xy_source & FXY);
    if (v & (1u << B)) {
        if constexpr (B == 7) f |= FS;
    } else {
        f |= FZ | FP;
    }
    set_f(s, f);
}

// The CB x field: 0 rotate/shift, 2 RES, 3 SET (1, BIT, is handled apart).
template <int XF, int Y>
inline uint8_t modify(S& s, uint8_t v) {
    if constexpr (XF == 0) return rot<Y>(s, v);
    else if constexpr (XF == 2) return uint8_t(v & ~(1u << Y));
    else return uint8_t(v | (1u << Y));
}

inline void daa(S& s) {
    const uint8_t a = s.z80_a;
    const uint8_t f = s.z80_f;
    unsigned diff = 0;
    unsigned c = f & FC;
    if ((f & FH) || (a & 0x0F) > 9) diff = 0x06;
    if (c || a > 0x99) {
        diff |= 0x60;
        c = FC;
    }
    unsigned h;
    uint8_t r;
    if (f & FN) {
        h = ((f & FH) && (a & 0x0F) < 6) ? FH : 0;
        r = uint8_t(a - diff);
    } else {
        h = (a & 0x0F) > 9 ? FH : 0;
        r = uint8_t(a + diff);
    }
    s.z80_a = r;
    set_f(s, sz53p(r) | h | c | (f & FN));
}

// ---------------------------------------------------------------------------
// Block instructions. I: +1 (the ...I forms) or -1 (...D); R: repeating.

// While a block instruction repeats, it rewinds PC, and bits 5 and 3 of F
// come from the high byte of that PC.
inline unsigned repeat_xy(S& s, unsigned f) {
    s.z80_pc = uint16_t(s.z80_pc - 2);
    s.z80_wz = uint16_t(s.z80_pc + 1);
    s.t_states += 5;
    return (f & ~unsigned(FXY)) | ((s.z80_pc >> 8) & FXY);
}

template <int I, bool R>
void block_ld(S& s) {
    const uint16_t hl = get_hl<0>(s), de = get_de(s);
    const uint16_t bc = uint16_t(get_bc(s) - 1);
    const uint8_t v = rd(s, hl);
    wr(s, de, v);
    set_hl<0>(s, uint16_t(hl + I));
    set_de(s, uint16_t(de + I));
    set_bc(s, bc);
    const unsigned n = v + s.z80_a;
    unsigned f = (s.z80_f & (FS | FZ | FC)) | (bc ? FP : 0) | (n & FX) | ((n << 4) & FY);
    s.t_states += 16;
    if (R && bc) f = repeat_xy(s, f);
    set_f(s, f);
}

template <int I, bool R>
void block_cp(S& s) {
    const uint16_t hl = get_hl<0>(s);
    const uint16_t bc = uint16_t(get_bc(s) - 1);
    const unsigned a = s.z80_a;
    const uint8_t v = rd(s, hl);
    const unsigned r = a - v;
    const unsigned h = (a ^ v ^ r) & FH;
    const unsigned n = r - (h ? 1 : 0);
    set_hl<0>(s, uint16_t(hl + I));
    set_bc(s, bc);
    s.z80_wz = uint16_t(s.z80_wz + I);
    unsigned f = (s.z80_f & FC) | FN | (sz53(r) & (FS | FZ)) | h | (bc ? FP : 0) | (n & FX) | ((n << 4) & FY);
    s.t_states += 16;
    if (R && bc && (r & 0xFF) != 0) f = repeat_xy(s, f);
    set_f(s, f);
}

// The block I/O flags: k is the byte moved plus C+-1 (input) or L (output).
// A repeating step also disturbs H and P/V through the B it is about to use.
template <bool R>
void block_io_flags(S& s, uint8_t v, unsigned k) {
    const uint8_t b = s.z80_b;
    unsigned f = sz53(b) | ((v & 0x80) ? FN : 0) | (k > 0xFF ? (FH | FC) : 0) | parity((k & 7) ^ b);
    s.t_states += 16;
    if (R && b) {
        f = repeat_xy(s, f);
        if (f & FC) {
            f &= ~unsigned(FH);
            if (v & 0x80) {
                f ^= parity((b - 1u) & 7) ^ FP;
                if ((b & 0x0F) == 0x00) f |= FH;
            } else {
                f ^= parity((b + 1u) & 7) ^ FP;
                if ((b & 0x0F) == 0x0F) f |= FH;
            }
        } else {
            f ^= parity(b & 7) ^ FP;
        }
    }
    set_f(s, f);
}

template <int I, bool R>
void block_in(S& s) {
    const uint16_t hl = get_hl<0>(s);
    const uint16_t bc = get_bc(s);
    s.z80_wz = uint16_t(bc + I);
    const uint8_t v = port_in(s, bc);
    wr(s, hl, v);
    s.z80_b = uint8_t(s.z80_b - 1);
    set_hl<0>(s, uint16_t(hl + I));
    block_io_flags<R>(s, v, v + unsigned(uint8_t(s.z80_c + I)));
}

template <int I, bool R>
void block_out(S& s) {
    const uint16_t hl = get_hl<0>(s);
    const uint8_t v = rd(s, hl);
    s.z80_b = uint8_t(s.z80_b - 1);
    const uint16_t bc = get_bc(s);
    port_out(s, bc, v);
    set_hl<0>(s, uint16_t(hl + I));
    s.z80_wz = uint16_t(bc + I);
    block_io_flags<R>(s, v, v + unsigned(s.z80_l));
}

// ---------------------------------------------------------------------------
// Dispatch tables

using handler = void (*)(S&);
using index_cb_handler = void (*)(S&, uint16_t);

template <unsigned OP, int X> void op_main(S& s);
template <unsigned OP> void op_cb(S& s);
template <unsigned OP> void op_ed(S& s);
template <unsigned OP> void op_index_cb(S& s, uint16_t addr);

template <int X, std::size_t... I>
constexpr std::array<handler, 256> make_main(std::index_sequence<I...>) {
    return {{&op_main<unsigned(I), X>...}};
}
template <std::size_t... I>
constexpr std::array<handler, 256> make_cb(std::index_sequence<I...>) {
    return {{&op_cb<unsigned(I)>...}};
}
template <std::size_t... I>
constexpr std::array<handler, 256> make_ed(std::index_sequence<I...>) {
    return {{&op_ed<unsigned(I)>...}};
}
template <std::size_t... I>
constexpr std::array<index_cb_handler, 256> make_index_cb(std::index_sequence<I...>) {
    return {{&op_index_cb<unsigned(I)>...}};
}

template <int X>
constexpr std::array<handler, 256> kMain = make_main<X>(std::make_index_sequence<256>{});
constexpr std::array<handler, 256> kCB = make_cb(std::make_index_sequence<256>{});
constexpr std::array<handler, 256> kED = make_ed(std::make_index_sequence<256>{});
constexpr std::array<index_cb_handler, 256> kIndexCB = make_index_cb(std::make_index_sequence<256>{});

// DD or FD: the next opcode runs with IX or IY in place of HL. A prefix
// followed by another DD or FD does nothing but take its 4 T-states; the step
// ends there, and no interrupt is taken between the two.
template <int X>
void prefix_index(S& s) {
    s.t_states += 4;
    const uint8_t op = rd(s, s.z80_pc);
    if (op == 0xDD || op == 0xFD) {
        s.int_blocked = 1;
        return;
    }
    s.z80_pc++;
    inc_r(s);
    if (op == 0xCB) {
        // DD CB d op: the displacement comes before the opcode, and neither
        // of the two is an opcode fetch as far as R is concerned.
        const auto addr = uint16_t(get_hl<X>(s) + int8_t(fetch(s)));
        s.z80_wz = addr;
        const uint8_t op2 = fetch(s);
        kIndexCB[op2](s, addr);
        return;
    }
    kMain<X>[op](s);
}

// ---------------------------------------------------------------------------
// Unprefixed opcodes (X = 0) and their DD/FD forms (X = 1, 2)

template <unsigned OP, int X>
void op_main(S& s) {
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7, p = y >> 1, q = y & 1;

    if constexpr (x == 0) {
        if constexpr (z == 0) {
            if constexpr (y == 0) {  // NOP
                s.t_states += 4;
            } else if constexpr (y == 1) {  // EX AF,AF'
                const uint16_t af = pair(s.z80_a, s.z80_f);
                split(s.z80_af_alt, s.z80_a, s.z80_f);
                s.z80_af_alt = af;
                s.t_states += 4;
            } else if constexpr (y == 2) {  // DJNZ e
                const uint8_t d = fetch(s);
                s.z80_b = uint8_t(s.z80_b - 1);
                s.t_states += 8;
                if (s.z80_b) {
                    s.z80_pc = s.z80_wz = rel_target(s.z80_pc, d);
                    s.t_states += 5;
                }
            } else if constexpr (y == 3) {  // JR e
                const uint8_t d = fetch(s);
                s.z80_pc = s.z80_wz = rel_target(s.z80_pc, d);
                s.t_states += 12;
            } else {  // JR cc,e
                const uint8_t d = fetch(s);
                s.t_states += 7;
                if (cond<y - 4>(s)) {
                    s.z80_pc = s.z80_wz = rel_target(s.z80_pc, d);
                    s.t_states += 5;
                }
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) {  // LD rr,nn
                set_rp<p, X>(s, fetch16(s));
                s.t_states += 10;
            } else {  // ADD HL,rr
                add16<X>(s, get_rp<p, X>(s));
                s.t_states += 11;
            }
        } else if constexpr (z == 2) {
            if constexpr (p == 0 || p == 1) {
                const uint16_t addr = p == 0 ? get_bc(s) : get_de(s);
                if constexpr (q == 0) {  // LD (BC),A / LD (DE),A
                    wr(s, addr, s.z80_a);
                    s.z80_wz = uint16_t(s.z80_a << 8 | ((addr + 1) & 0xFF));
                } else {  // LD A,(BC) / LD A,(DE)
                    s.z80_a = rd(s, addr);
                    s.z80_wz = uint16_t(addr + 1);
                }
                s.t_states += 7;
            } else {
                const uint16_t nn = fetch16(s);
                if constexpr (p == 2 && q == 0) {  // LD (nn),HL
                    wr16(s, nn, get_hl<X>(s));
                    s.z80_wz = uint16_t(nn + 1);
                    s.t_states += 16;
                } else if constexpr (p == 2) {  // LD HL,(nn)
                    set_hl<X>(s, rd16(s, nn));
                    s.z80_wz = uint16_t(nn + 1);
                    s.t_states += 16;
                } else if constexpr (q == 0) {  // LD (nn),A
                    wr(s, nn, s.z80_a);
                    s.z80_wz = uint16_t(s.z80_a << 8 | ((nn + 1) & 0xFF));
                    s.t_states += 13;
                } else {  // LD A,(nn)
                    s.z80_a = rd(s, nn);
                    s.z80_wz = uint16_t(nn + 1);
                    s.t_states += 13;
                }
            }
        } else if constexpr (z == 3) {  // INC rr / DEC rr
            set_rp<p, X>(s, uint16_t(get_rp<p, X>(s) + (q == 0 ? 1 : -1)));
            s.t_states += 6;
        } else if constexpr (z == 4 || z == 5) {  // INC r / DEC r
            if constexpr (y == 6) {
                const uint16_t addr = mem_operand<X>(s);
                const uint8_t v = rd(s, addr);
                wr(s, addr, z == 4 ? inc8(s, v) : dec8(s, v));
                s.t_states += 11;
            } else {
                uint8_t& r = reg<y, X>(s);
                r = z == 4 ? inc8(s, r) : dec8(s, r);
                s.t_states += 4;
            }
        } else if constexpr (z == 6) {  // LD r,n
            if constexpr (y == 6) {
                // With an index the displacement precedes n and the address
                // is formed while n is read: 5 T-states more, not 8.
                uint16_t addr;
                if constexpr (X == 0) {
                    addr = get_hl<0>(s);
                } else {
                    addr = uint16_t(get_hl<X>(s) + int8_t(fetch(s)));
                    s.z80_wz = addr;
                    s.t_states += 5;
                }
                wr(s, addr, fetch(s));
                s.t_states += 10;
            } else {
                reg<y, X>(s) = fetch(s);
                s.t_states += 7;
            }
        } else {
            const uint8_t a = s.z80_a;
            const unsigned keep = s.z80_f & (FS | FZ | FP);
            if constexpr (y == 0) {  // RLCA
                s.z80_a = uint8_t(a << 1 | a >> 7);
                set_f(s, keep | (s.z80_a & FXY) | (a >> 7));
            } else if constexpr (y == 1) {  // RRCA
                s.z80_a = uint8_t(a >> 1 | a << 7);
                set_f(s, keep | (s.z80_a & FXY) | (a & 1));
            } else if constexpr (y == 2) {  // RLA
                s.z80_a = uint8_t(a << 1 | (s.z80_f & FC));
                set_f(s, keep | (s.z80_a & FXY) | (a >> 7));
            } else if constexpr (y == 3) {  // RRA
                s.z80_a = uint8_t(a >> 1 | (s.z80_f & FC) << 7);
                set_f(s, keep | (s.z80_a & FXY) | (a & 1));
            } else if constexpr (y == 4) {  // DAA
                daa(s);
            } else if constexpr (y == 5) {  // CPL
                s.z80_a = uint8_t(~a);
                set_f(s, (s.z80_f & (FS | FZ | FP | FC)) | FH | FN | (s.z80_a & FXY));
            } else {
                // SCF / CCF: bits 5 and 3 come from A, ORed with F itself
                // when the previous instruction left the flags alone.
                const unsigned xy = ((s.prev_q ^ s.z80_f) | a) & FXY;
                if constexpr (y == 6) {
                    set_f(s, keep | xy | FC);
                } else {
                    const unsigned c = s.z80_f & FC;
                    set_f(s, keep | xy | (c ? FH : FC));
                }
            }
            s.t_states += 4;
        }
    } else if constexpr (x == 1) {
        if constexpr (y == 6 && z == 6) {  // HALT
            s.halted = 1;
            s.t_states += 4;
        } else if constexpr (y == 6) {  // LD (HL),r: with an index, r is never IXH/IXL
            const uint16_t addr = mem_operand<X>(s);
            wr(s, addr, reg<z, 0>(s));
            s.t_states += 7;
        } else if constexpr (z == 6) {  // LD r,(HL)
            const uint16_t addr = mem_operand<X>(s);
            reg<y, 0>(s) = rd(s, addr);
            s.t_states += 7;
        } else {  // LD r,r'
            reg<y, X>(s) = reg<z, X>(s);
            s.t_states += 4;
        }
    } else if constexpr (x == 2) {  // ALU A,r
        if constexpr (z == 6) {
            const uint16_t addr = mem_operand<X>(s);
            alu<y>(s, rd(s, addr));
            s.t_states += 7;
        } else {
            alu<y>(s, reg<z, X>(s));
            s.t_states += 4;
        }
    } else {
        if constexpr (z == 0) {  // RET cc
            s.t_states += 5;
            if (cond<y>(s)) {
                s.z80_pc = s.z80_wz = pop(s);
                s.t_states += 6;
            }
        } else if constexpr (z == 1) {
            if constexpr (q == 0) {  // POP rr
                set_rp2<p, X>(s, pop(s));
                s.t_states += 10;
            } else if constexpr (p == 0) {  // RET
                s.z80_pc = s.z80_wz = pop(s);
                s.t_states += 10;
            } else if constexpr (p == 1) {  // EXX
                const uint16_t bc = get_bc(s), de = get_de(s), hl = get_hl<0>(s);
                set_bc(s, s.z80_bc_alt);
                set_de(s, s.z80_de_alt);
                set_hl<0>(s, s.z80_hl_alt);
                s.z80_bc_alt = bc;
                s.z80_de_alt = de;
                s.z80_hl_alt = hl;
                s.t_states += 4;
            } else if constexpr (p == 2) {  // JP (HL)
                s.z80_pc = get_hl<X>(s);
                s.t_states += 4;
            } else {  // LD SP,HL
                s.z80_sp = get_hl<X>(s);
                s.t_states += 6;
            }
        } else if constexpr (z == 2) {  // JP cc,nn
            const uint16_t nn = fetch16(s);
            s.z80_wz = nn;
            if (cond<y>(s)) s.z80_pc = nn;
            s.t_states += 10;
        } else if constexpr (z == 3) {
            if constexpr (y == 0) {  // JP nn
                s.z80_pc = s.z80_wz = fetch16(s);
                s.t_states += 10;
            } else if constexpr (y == 1) {  // CB prefix (DD CB is prefix_index's)
                const uint8_t op = fetch(s);
                inc_r(s);
                kCB[op](s);
            } else if constexpr (y == 2) {  // OUT (n),A
                const uint8_t n = fetch(s);
                const uint8_t a = s.z80_a;
                port_out(s, uint16_t(a << 8 | n), a);
                s.z80_wz = uint16_t(a << 8 | ((n + 1) & 0xFF));
                s.t_states += 11;
            } else if constexpr (y == 3) {  // IN A,(n)
                const uint8_t n = fetch(s);
                const auto port = uint16_t(s.z80_a << 8 | n);
                s.z80_a = port_in(s, port);
                s.z80_wz = uint16_t(port + 1);
                s.t_states += 11;
            } else if constexpr (y == 4) {  // EX (SP),HL
                const uint16_t sp = s.z80_sp;
                const uint16_t v = rd16(s, sp);
                const uint16_t hl = get_hl<X>(s);
                wr(s, uint16_t(sp + 1), uint8_t(hl >> 8));
                wr(s, sp, uint8_t(hl));
                set_hl<X>(s, v);
                s.z80_wz = v;
                s.t_states += 19;
            } else if constexpr (y == 5) {  // EX DE,HL: never IX or IY
                const uint16_t de = get_de(s);
                set_de(s, get_hl<0>(s));
                set_hl<0>(s, de);
                s.t_states += 4;
            } else if constexpr (y == 6) {  // DI
                s.z80_iff1 = s.z80_iff2 = 0;
                s.t_states += 4;
            } else {  // EI
                s.z80_iff1 = s.z80_iff2 = 1;
                s.ei_delay = 1;
                s.t_states += 4;
            }
        } else if constexpr (z == 4) {  // CALL cc,nn
            const uint16_t nn = fetch16(s);
            s.z80_wz = nn;
            s.t_states += 10;
            if (cond<y>(s)) {
                push(s, s.z80_pc);
                s.z80_pc = nn;
                s.t_states += 7;
            }
        } else if constexpr (z == 5) {
            if constexpr (q == 0) {  // PUSH rr
                push(s, get_rp2<p, X>(s));
                s.t_states += 11;
            } else if constexpr (p == 0) {  // CALL nn
                const uint16_t nn = fetch16(s);
                push(s, s.z80_pc);
                s.z80_pc = s.z80_wz = nn;
                s.t_states += 17;
            } else if constexpr (p == 1) {
                prefix_index<1>(s);
            } else if constexpr (p == 2) {  // ED prefix; a DD or FD before it is void
                const uint8_t op = fetch(s);
                inc_r(s);
                kED[op](s);
            } else {
                prefix_index<2>(s);
            }
        } else if constexpr (z == 6) {  // ALU A,n
            alu<y>(s, fetch(s));
            s.t_states += 7;
        } else {  // RST
            push(s, s.z80_pc);
            s.z80_pc = s.z80_wz = uint16_t(y * 8);
            s.t_states += 11;
        }
    }
}

// ---------------------------------------------------------------------------
// CB opcodes

template <unsigned OP>
void op_cb(S& s) {
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
    if constexpr (z == 6) {
        const uint16_t addr = get_hl<0>(s);
        const uint8_t v = rd(s, addr);
        if constexpr (x == 1) {
            bit<y>(s, v, uint8_t(s.z80_wz >> 8));
            s.t_states += 12;
        } else {
            wr(s, addr, modify<x, y>(s, v));
            s.t_states += 15;
        }
    } else {
        uint8_t& r = reg<z, 0>(s);
        if constexpr (x == 1) {
            bit<y>(s, r, r);
        } else {
            r = modify<x, y>(s, r);
        }
        s.t_states += 8;
    }
}

// DD CB d op / FD CB d op. Besides writing memory, the rotates, RES and SET
// also copy the result into the register the z field names (H and L proper).
template <unsigned OP>
void op_index_cb(S& s, uint16_t addr) {
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
    const uint8_t v = rd(s, addr);
    if constexpr (x == 1) {
        bit<y>(s, v, uint8_t(addr >> 8));
        s.t_states += 16;
    } else {
        const uint8_t r = modify<x, y>(s, v);
        wr(s, addr, r);
        if constexpr (z != 6) reg<z, 0>(s) = r;
        s.t_states += 19;
    }
}

// ---------------------------------------------------------------------------
// ED opcodes

template <unsigned OP>
void op_ed(S& s) {
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7, p = y >> 1, q = y & 1;
    if constexpr (x == 1) {
        if constexpr (z == 0) {  // IN r,(C); y = 6 sets only the flags
            const uint16_t bc = get_bc(s);
            const uint8_t v = port_in(s, bc);
            if constexpr (y != 6) reg<y, 0>(s) = v;
            s.z80_wz = uint16_t(bc + 1);
            set_f(s, (s.z80_f & FC) | sz53p(v));
            s.t_states += 12;
        } else if constexpr (z == 1) {  // OUT (C),r; y = 6 sends 0
            const uint16_t bc = get_bc(s);
            uint8_t v = 0;
            if constexpr (y != 6) v = reg<y, 0>(s);
            port_out(s, bc, v);
            s.z80_wz = uint16_t(bc + 1);
            s.t_states += 12;
        } else if constexpr (z == 2) {  // SBC HL,rr / ADC HL,rr
            if constexpr (q == 0) sbc16(s, get_rp<p, 0>(s));
            else adc16(s, get_rp<p, 0>(s));
            s.t_states += 15;
        } else if constexpr (z == 3) {  // LD (nn),rr / LD rr,(nn)
            const uint16_t nn = fetch16(s);
            if constexpr (q == 0) wr16(s, nn, get_rp<p, 0>(s));
            else set_rp<p, 0>(s, rd16(s, nn));
            s.z80_wz = uint16_t(nn + 1);
            s.t_states += 20;
        } else if constexpr (z == 4) {  // NEG
            const uint8_t v = s.z80_a;
            s.z80_a = 0;
            alu<2>(s, v);
            s.t_states += 8;
        } else if constexpr (z == 5) {  // RETN / RETI
            s.z80_iff1 = s.z80_iff2;
            s.z80_pc = s.z80_wz = pop(s);
            s.t_states += 14;
        } else if constexpr (z == 6) {  // IM 0/1/2 (the odd slots alias mode 0)
            constexpr int m = y & 3;
            s.z80_im = uint8_t(m < 2 ? 0 : m - 1);
            s.t_states += 8;
        } else {
            if constexpr (y == 0) {  // LD I,A
                s.z80_i = s.z80_a;
                s.t_states += 9;
            } else if constexpr (y == 1) {  // LD R,A
                s.z80_r = s.z80_a;
                s.t_states += 9;
            } else if constexpr (y == 2 || y == 3) {  // LD A,I / LD A,R
                s.z80_a = y == 2 ? s.z80_i : s.z80_r;
                set_f(s, (s.z80_f & FC) | sz53(s.z80_a) | (s.z80_iff2 ? FP : 0));
                s.z80_p = 1;
                s.t_states += 9;
            } else if constexpr (y == 4 || y == 5) {  // RRD / RLD
                const uint16_t hl = get_hl<0>(s);
                const uint8_t v = rd(s, hl);
                const uint8_t a = s.z80_a;
                if constexpr (y == 4) {
                    wr(s, hl, uint8_t(a << 4 | v >> 4));
                    s.z80_a = uint8_t((a & 0xF0) | (v & 0x0F));
                } else {
                    wr(s, hl, uint8_t(v << 4 | (a & 0x0F)));
                    s.z80_a = uint8_t((a & 0xF0) | v >> 4);
                }
                s.z80_wz = uint16_t(hl + 1);
                set_f(s, (s.z80_f & FC) | sz53p(s.z80_a));
                s.t_states += 18;
            } else {  // ED 77 / ED 7F: no operation
                s.t_states += 8;
            }
        }
    } else if constexpr (x == 2 && y >= 4 && z <= 3) {
        constexpr int inc = (y & 1) ? -1 : 1;
        constexpr bool repeat = y >= 6;
        if constexpr (z == 0) block_ld<inc, repeat>(s);
        else if constexpr (z == 1) block_cp<inc, repeat>(s);
        else if constexpr (z == 2) block_in<inc, repeat>(s);
        else block_out<inc, repeat>(s);
    } else {  // every other ED opcode is an 8 T-state no-op
        s.t_states += 8;
    }
}

// ---------------------------------------------------------------------------
// Interrupts

void take_nmi(S& s) {
    s.nmi_pending = 0;
    s.halted = 0;
    s.z80_iff1 = 0;
    inc_r(s);
    push(s, s.z80_pc);
    s.z80_pc = s.z80_wz = 0x0066;
    s.t_states += 11;
}

void take_irq(S& s) {
    s.halted = 0;
    s.z80_iff1 = s.z80_iff2 = 0;
    if (s.z80_p) s.z80_f &= uint8_t(~FP);  // LD A,I / LD A,R copied the IFF2 just cleared
    inc_r(s);
    switch (s.z80_im) {
    case 1:
        push(s, s.z80_pc);
        s.z80_pc = s.z80_wz = 0x0038;
        s.t_states += 13;
        break;
    case 2: {
        push(s, s.z80_pc);
        const auto table = uint16_t(s.z80_i << 8 | s.int_vector_byte);
        s.z80_pc = s.z80_wz = rd16(s, table);
        s.t_states += 19;
        break;
    }
    default:
        // Mode 0 executes the byte on the data bus as an opcode; the
        // acknowledge cycle adds two wait states to it (RST n: 13 in all).
        s.t_states += 2;
        kMain<0>[s.int_vector_byte](s);
        break;
    }
}

bool has_callbacks(const S& s) { return s.mem_read_cb && s.mem_write_cb && s.port_in_cb && s.port_out_cb; }

// One instruction and the interrupt acceptance after it: the whole of
// z80core_step, and the body of z80core_run's loop.
[[gnu::always_inline]] inline void step_one(S& s) {
    s.step_start = s.t_states;
    s.prev_q = s.z80_q;
    s.z80_q = 0;
    s.ei_delay = 0;
    s.int_blocked = 0;
    s.z80_p = 0;
    if (s.halted) [[unlikely]] {
        // HALT keeps the CPU running NOPs, refreshing as it goes.
        inc_r(s);
        s.t_states += 4;
    } else {
        const uint8_t op = fetch(s);
        inc_r(s);
        kMain<0>[op](s);
    }

    if (!s.nmi_pending && !(s.int_request && s.z80_iff1)) [[likely]] return;
    if (s.ei_delay | s.int_blocked) return;
    if (s.nmi_pending) take_nmi(s);
    else take_irq(s);
}

// Halted with nothing to wake it, the CPU would spend every step up to
// run_until as 4 T-states and one refresh; nothing it does can change
// that, so the steps are counted out together.
void wait_halted(S& s) {
    const uint64_t steps = (s.run_until - s.t_states - 1) / 4 + 1;
    s.step_start = s.t_states + 4 * (steps - 1);
    s.t_states += 4 * steps;
    s.z80_r = uint8_t((s.z80_r & 0x80) | ((s.z80_r + steps) & 0x7F));
    // Only the first of the steps sees Q from before the HALT.
    s.prev_q = steps == 1 ? s.z80_q : 0;
    s.z80_q = 0;
    s.ei_delay = 0;
    s.int_blocked = 0;
}

}  // namespace

extern "C" void z80core_init(z80core_state* state) {
    // No page mapped: every read goes to mem_read_cb until the owner says otherwise.
    static const uint8_t* const no_pages[Z80CORE_READ_PAGES] = {};
    std::memset(state, 0, sizeof *state);
    state->read_pages = no_pages;
    state->z80_sp = 0xFFFF;
    state->z80_a = 0xFF;
    state->z80_f = 0xFF;
}

extern "C" void z80core_step(z80core_state* state) {
    if (has_callbacks(*state)) step_one(*state);
}

extern "C" void z80core_run(z80core_state* state) {
    S& s = *state;
    if (!has_callbacks(s)) return;
    while (s.t_states < s.run_until) {
        if (s.halted && !s.nmi_pending && !(s.z80_iff1 && s.int_request)) [[unlikely]] {
            wait_halted(s);
            return;
        }
        step_one(s);
    }
}

extern "C" void z80core_raise_nmi(z80core_state* state) { state->nmi_pending = 1; }
