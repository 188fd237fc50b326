/* A Zilog Z80 core: the full instruction set (documented and the undocumented
 * forms real programs rely on), exact flags including bits 3 and 5, MEMPTR,
 * R, interrupt modes 0-2, NMI and the EI delay, counted in T-states.
 *
 * The owner fills in the four callbacks after z80core_init and then calls
 * z80core_step once per instruction, or z80core_run for as many instructions
 * as fit before a given T-state. Everything the core does to the outside
 * world goes through those callbacks. */
#ifndef Z80_Z80CORE_H
#define Z80_Z80CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct z80core_state z80core_state;

#define Z80CORE_READ_PAGE_SHIFT 11
#define Z80CORE_READ_PAGES (0x10000 >> Z80CORE_READ_PAGE_SHIFT)

typedef uint8_t (*z80core_mem_read_fn)(void *context, uint16_t address);
typedef void (*z80core_mem_write_fn)(void *context, uint16_t address, uint8_t value);
/* Port callbacks see only the low byte of the port address; the full 16-bit
 * address the Z80 drives is in state->port_address while they run. */
typedef uint8_t (*z80core_port_in_fn)(z80core_state *state, uint8_t port);
typedef void (*z80core_port_out_fn)(z80core_state *state, uint8_t port, uint8_t value);

struct z80core_state {
    z80core_mem_read_fn mem_read_cb;
    z80core_mem_write_fn mem_write_cb;
    z80core_port_in_fn port_in_cb;
    z80core_port_out_fn port_out_cb;
    void *cb_context; /* passed to the memory callbacks */

    /* One pointer per 2 KB page of the address space (Z80CORE_READ_PAGES of
     * them), never null itself; z80core_init points it at a map with every
     * page null. A non-null page is read straight from memory instead of
     * through mem_read_cb, which saves a call on every fetch; a null page
     * still goes through the callback. The owner keeps each page showing
     * exactly what mem_read_cb would return, so it only suits memory whose
     * reads have no side effects. */
    const uint8_t *const *read_pages;

    uint64_t t_states; /* clock cycles run so far */

    /* z80core_run keeps starting instructions while t_states is below this.
     * A callback may lower it (to 0, say) to end the run once the
     * instruction in progress, with its interrupt acceptance, is done.
     * z80core_step ignores it. */
    uint64_t run_until;

    /* t_states when the instruction in progress began, set by z80core_step
     * and z80core_run alike; a callback reads it to learn when its
     * instruction started (t_states itself is part-way through). */
    uint64_t step_start;

    /* Upper byte: A for IN A,(n) / OUT (n),A, B for the (C) forms and the
     * block instructions. Valid during a port callback. */
    uint16_t port_address;

    uint16_t z80_pc;
    uint16_t z80_sp;
    uint16_t z80_wz; /* MEMPTR: leaks into flag bits 3 and 5 of some instructions */
    uint16_t z80_af_alt, z80_bc_alt, z80_de_alt, z80_hl_alt;

    uint8_t z80_a, z80_f, z80_b, z80_c, z80_d, z80_e, z80_h, z80_l;
    uint8_t z80_ixh, z80_ixl, z80_iyh, z80_iyl;
    uint8_t z80_i, z80_r;
    uint8_t z80_iff1, z80_iff2;
    uint8_t z80_im; /* interrupt mode 0, 1 or 2 */

    /* F as the last instruction left it if that instruction computed flags,
     * else 0; SCF and CCF take bits 3 and 5 from it. */
    uint8_t z80_q;

    uint8_t int_request;     /* maskable interrupt line, 1 = asserted */
    uint8_t int_vector_byte; /* data bus during the interrupt acknowledge */
    uint8_t halted;          /* set by HALT until an interrupt is taken */
    uint8_t nmi_pending;     /* set by z80core_raise_nmi until the NMI is taken */
    uint8_t prev_q;          /* Q as the previous instruction left it */

    /* Either keeps the instruction just run from being followed by an
     * interrupt; both are cleared as each instruction starts. */
    uint8_t ei_delay;        /* the instruction just run was EI */
    uint8_t int_blocked;     /* it was a DD or FD prefix followed by another */

    /* The instruction just run was LD A,I or LD A,R (cleared as each
     * instruction starts). Those copy IFF2 into P/V late: a maskable
     * interrupt accepted straight after them clears IFF2 first, so P/V
     * reads 0. */
    uint8_t z80_p;
};

/* Clears the whole record, callbacks included, maps no read page, then sets the power-on values:
 * PC 0, SP 0xFFFF, A and F 0xFF, interrupt mode 0, interrupts disabled. */
void z80core_init(z80core_state *state);

/* Runs one instruction (4 T-states of waiting while halted), then takes a
 * pending NMI or an enabled maskable interrupt unless the instruction was EI
 * (or a prefix byte standing alone). Adds every T-state to t_states.
 * Does nothing until all four callbacks are installed. */
void z80core_step(z80core_state *state);

/* Runs instructions while t_states < run_until, each exactly as
 * z80core_step runs one: the run ends at the first instruction boundary at
 * or past run_until, or after the instruction whose callback lowered
 * run_until. Runs nothing if t_states is already there. A CPU halted with no
 * interrupt to take is moved on to that boundary in one go, with t_states
 * and R as the 4 T-state steps would leave them.
 * Does nothing until all four callbacks are installed. */
void z80core_run(z80core_state *state);

/* An NMI edge: taken after the next instruction. */
void z80core_raise_nmi(z80core_state *state);

#ifdef __cplusplus
}
#endif

#endif
