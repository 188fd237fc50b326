// Verified runs of hand-written routines against the assembled blocks of
// programs/blocks.s: a correct routine prints nothing; deliberately wrong
// ones print each kind of report.
#include <gtest/gtest.h>

#include <string>

#include "bus/bus.h"
#include "cpu/exec.h"
#include "m68k/m68k.h"
#include "cpu/verify.h"
#include "test_machine.h"
#include "test_routines.h"

namespace {

// Where the blocks end up: the JMP target of most of them, and the return address that SetUp puts
// on the stack for RTS.
constexpr uint32_t IDLE_PC = 0x001000;
constexpr uint32_t RAM = 0x100000;

// Which fault the routines below build in.
enum class fault { none, register_value, high_pc_and_t, extra_write, many_extra_writes, skipped_read, byte_read,
                   write_for_read, skipped_write, low_half_only, wrong_write_value, skipped_first_read,
                   wrong_first_write };
// SetUp sets this back to none, so a test must choose its fault after SetUp has run.
fault injected;
// Changes the native result of word_then_long after its last instruction.
void (*tamper)();

// Flags as MOVE.W leaves them: N is bit 15, Z looks at the low word only, V and C are cleared and
// X is not touched. Callers may therefore pass a whole register, whatever its upper half holds.
void set_nz_move16(uint32_t v) {
    flag_n = (v >> 15) & 1;
    flag_z = (v & 0xFFFF) == 0;
    flag_v = flag_c = 0;
}

void set_nz_move32(uint32_t v) {
    flag_n = v >> 31;
    flag_z = v == 0;
    flag_v = flag_c = 0;
}

void exit_to(uint32_t pc) { cpu_pc = pc; }

// $000400: MOVE.W D0,(A0) / MOVE.L 4(A0),D1 / ADDQ.L #1,D1 / RTS
void word_then_long() {
    // The entry check comes before the first charge, so a wrong PC is reported before any cycle or
    // instruction is counted.
    if (cpu_pc != 0x000400) exec_report_bad_entry(cpu_pc);
    charge(8);
    // The flags below still come from the unchanged D0, so this fault shows up first in the bus
    // log and not in a register.
    cpu_bus_write16(cpu_a[0], injected == fault::wrong_first_write ? cpu_d[0] + 1 : cpu_d[0]);
    set_nz_move16(cpu_d[0]);
    charge(16);
    cpu_d[1] = cpu_bus_read32(cpu_a[0] + 4);
    set_nz_move32(cpu_d[1]);
    charge(8);
    const uint32_t before = cpu_d[1];
    cpu_d[1] += injected == fault::register_value ? 2 : 1;
    set_nz_move32(cpu_d[1]);
    // These tests fit an addition of exactly 1: only $FFFFFFFF carries, and only $7FFFFFFF
    // overflows into the sign bit. X takes the same value as C.
    flag_c = flag_x = before == 0xFFFFFFFF;
    flag_v = before == 0x7FFFFFFF;
    charge(16);
    const uint32_t pc = cpu_bus_read32(cpu_a[7]);
    cpu_a[7] += 4;
    // T is set beside the wrong D1 as well, which shows that the report prints the whole SR once
    // there is a mismatch, although T alone does not cause one.
    if (injected == fault::register_value || injected == fault::high_pc_and_t) flag_t = 1;
    exit_to(injected == fault::high_pc_and_t ? pc | 0xFF000000 : pc);
    // Comes after the last instruction, so it changes the native result without affecting any bus
    // access or count.
    if (tamper) tamper();
}

// $000420: four MOVE.W D0,n(A0), then JMP idle
void four_writes() {
    if (cpu_pc != 0x000420) exec_report_bad_entry(cpu_pc);
    for (uint32_t offset = 0; offset < 8; offset += 2) {
        // The first store uses (A0) and costs 8 cycles; the other three carry a displacement and
        // cost 12.
        charge(offset ? 12 : 8);
        cpu_bus_write16(cpu_a[0] + offset, cpu_d[0]);
        set_nz_move16(cpu_d[0]);
    }
    // The extra writes are not charged, so the block still claims five instructions and the replay
    // stops after the JMP. Only the number of bus accesses differs.
    if (injected == fault::extra_write) cpu_bus_write16(cpu_a[0] + 8, cpu_d[0]);
    if (injected == fault::many_extra_writes)
        for (uint32_t offset = 8; offset < 8 + 2 * 70; offset += 2) cpu_bus_write16(cpu_a[0] + offset, cpu_d[0]);
    charge(12);
    exit_to(IDLE_PC);
}

// $000440: MOVE.W (A0),D1 / MOVE.W 2(A0),D2 / JMP idle
void two_reads() {
    if (cpu_pc != 0x000440) exec_report_bad_entry(cpu_pc);
    charge(8);
    // $5555 is what SetUp stores at RAM, so D1 comes out right and only the bus log lacks the
    // read. The $6666 below does the same for RAM + 2.
    const uint32_t first = injected == fault::skipped_first_read ? 0x5555 : cpu_bus_read16(cpu_a[0]);
    // A word move into a data register replaces the low half and keeps the high half: $11111111
    // becomes $11115555.
    cpu_d[1] = (cpu_d[1] & 0xFFFF0000) | first;
    set_nz_move16(cpu_d[1]);
    charge(12);
    const uint32_t value = injected == fault::skipped_read ? 0x6666 : cpu_bus_read16(cpu_a[0] + 2);
    cpu_d[2] = (cpu_d[2] & 0xFFFF0000) | value;
    set_nz_move16(cpu_d[2]);
    charge(12);
    exit_to(IDLE_PC);
}

// $000460: MOVE.W (A0),D1 / JMP idle
void one_read() {
    if (cpu_pc != 0x000460) exec_report_bad_entry(cpu_pc);
    charge(8);
    if (injected == fault::byte_read) {
        // Memory is big-endian, so the byte at A0 is the high byte of the word there: $5555 gives
        // $55 and D1 becomes $11111155.
        cpu_d[1] = (cpu_d[1] & 0xFFFFFF00) | cpu_bus_read8(cpu_a[0]);
        set_nz_move16(cpu_d[1] & 0xFF);
    } else if (injected == fault::write_for_read) {
        // Writes the word it should read, so the registers are as a read would leave them.
        cpu_bus_write16(cpu_a[0], 0x5555);
        cpu_d[1] = (cpu_d[1] & 0xFFFF0000) | 0x5555;
        set_nz_move16(cpu_d[1]);
    } else {
        cpu_d[1] = (cpu_d[1] & 0xFFFF0000) | cpu_bus_read16(cpu_a[0]);
        set_nz_move16(cpu_d[1]);
    }
    charge(12);
    exit_to(IDLE_PC);
}

// $000480: MOVE.W D0,(A0) / MOVE.W D1,2(A0) / JMP idle
void two_writes() {
    if (cpu_pc != 0x000480) exec_report_bad_entry(cpu_pc);
    charge(8);
    cpu_bus_write16(cpu_a[0], cpu_d[0]);
    set_nz_move16(cpu_d[0]);
    charge(12);
    // Both faults leave the registers correct, because the flags are taken from D1 and not from
    // what was written. Only the comparison of bus accesses can catch them.
    if (injected != fault::skipped_write)
        cpu_bus_write16(cpu_a[0] + 2, injected == fault::wrong_write_value ? cpu_d[1] + 1 : cpu_d[1]);
    set_nz_move16(cpu_d[1]);
    charge(12);
    exit_to(IDLE_PC);
}

// $0004A0: MOVE.L D0,-(A0) / MOVEQ #2,D2 / 1: DBRA D2,1b / JMP idle; entries $0004A0 and $0004A4 (the loop head)
void long_predecrement() {
    // The second entry is where the loop resumes after leaving at its budget check. It skips the
    // store and the MOVEQ, which must not be repeated: A0 would move again and D2 would start
    // over.
    switch (cpu_pc) {
        case 0x0004A0: break;
        case 0x0004A4: goto loop;
        default: exec_report_bad_entry(cpu_pc);
    }
    charge(14);
    cpu_a[0] -= 4;
    // The order matters because the replay is compared access by access. With A0 = $100010 and D0
    // = $A1B2C3D4, $C3D4 goes to $10000E and then $A1B2 to $10000C.
    cpu_bus_write16(cpu_a[0] + 2, cpu_d[0] & 0xFFFF);  // the low word first
    cpu_bus_write16(cpu_a[0], cpu_d[0] >> 16);
    set_nz_move32(cpu_d[0]);
    charge(4);
    cpu_d[2] = 2;
    set_nz_move32(2);
loop:
    for (;;) {
        // DBRA counts in the low word only and ends on $FFFF, not on 0. From 2 it goes to 1 and 0,
        // branching each time for 10 cycles, then to $FFFF, where it falls through for 14. The
        // flags stay as MOVEQ left them.
        const uint16_t count = static_cast<uint16_t>(cpu_d[2] - 1);
        cpu_d[2] = (cpu_d[2] & 0xFFFF0000) | count;
        if (count == 0xFFFF) {
            charge(14);
            break;
        }
        charge(10);
        // D2 is already stored, so the registers hold everything needed to continue from the loop
        // head.
        if (cycle_count >= cycle_target) return exit_to(0x0004A4);
    }
    charge(12);
    exit_to(IDLE_PC);
}

// $0004C0: MOVE.L D0,(A0) / JMP idle
void long_write() {
    if (cpu_pc != 0x0004C0) exec_report_bad_entry(cpu_pc);
    charge(12);
    // Dropping the high half leaves a native log whose only record is at A0 + 2, while the replay
    // first writes at A0.
    if (injected != fault::low_half_only) cpu_bus_write16(cpu_a[0], cpu_d[0] >> 16);
    cpu_bus_write16(cpu_a[0] + 2, cpu_d[0] & 0xFFFF);
    set_nz_move32(cpu_d[0]);
    charge(12);
    exit_to(IDLE_PC);
}

// $000500 holds STOP, which no routine translates; this wrong one claims three instructions.
void claims_past_stop() {
    if (cpu_pc != 0x000500) exec_report_bad_entry(cpu_pc);
    // Three instructions are claimed but the replay can run just one. The exit PC is the address
    // after the four-byte STOP, so the PC agrees and does not add a line to the report.
    for (int i = 0; i < 3; i++) charge(4);
    exit_to(0x000504);
}

// $000600: 52 ADDQ.L #1,D3 / JMP idle; this wrong one adds 53.
void long_run_off_by_one() {
    if (cpu_pc != 0x000600) exec_report_bad_entry(cpu_pc);
    // Only the result at the end of the block is compared, so the additions can be done in one
    // step after the charges. With the JMP the block counts 53 instructions.
    for (int i = 0; i < 52; i++) charge(8);
    cpu_d[3] += 53;
    set_nz_move32(cpu_d[3]);
    charge(12);
    exit_to(IDLE_PC);
}

void idle() {
    if (cpu_pc != IDLE_PC) exec_report_bad_entry(cpu_pc);
    idle_loop(IDLE_PC);
}

// Builds one expected history line: the address in six hex digits, then the kit's own disassembly.
// The tests thus do not spell out the disassembler's text.
std::string disassembly(uint32_t pc) {
    char text[INTERP_DISASM_SIZE] = "";
    interp_disassemble(text, pc, 1);
    return "    " + [pc] {
        char address[8];
        std::snprintf(address, sizeof address, "%06X", pc);
        return std::string(address);
    }() + "  " + text + "\n";
}

std::string history(std::initializer_list<uint32_t> pcs) {
    std::string lines;
    for (uint32_t pc : pcs) lines += disassembly(pc);
    return lines;
}

// Pads the native side to 24 characters so that the interp column lines up. An entry such as "W16
// $100000=1234" takes 16, so nothing is cut off, and an empty string leaves a blank column where
// one side has no access.
std::string bus_row(std::string native, const std::string& interp) {
    native.resize(24, ' ');
    return "    native " + native + " interp " + interp + "\n";
}

class Verify : public ::testing::Test {
protected:
    // The order matters: the reset sizes and zeroes the ROM before the program is loaded, and
    // poke16 needs the page tables that test_machine_start builds. Tests that loop over rows call
    // this again for each row, since the machine keeps the native result of the row before.
    void SetUp() override {
        test_machine_reset();
        load_program("blocks");
        test_machine_start();
        // long_predecrement is listed once for each of its two entries. The routines at $000500
        // and $000600 are not listed, because their tests pass them straight to run_block.
        const entry_record table[] = {
            {0x000400, word_then_long}, {0x000420, four_writes},       {0x000440, two_reads},
            {0x000460, one_read},       {0x000480, two_writes},        {0x0004A0, long_predecrement},
            {0x0004A4, long_predecrement}, {0x0004C0, long_write},     {IDLE_PC, idle},
        };
        exec_init(table, std::size(table), 0);
        verify_set_enabled(1);
        verified_block_count = mismatch_count = 0;
        injected = fault::none;
        tamper = nullptr;
        flag_s = 1;
        // A7 points at a long of $00001000, so RTS pops IDLE_PC and leaves A7 at TEST_STACK.
        cpu_a[7] = TEST_STACK - 4;
        poke16(TEST_STACK - 4, 0x0000);  // return address for RTS
        poke16(TEST_STACK - 2, IDLE_PC);
        cpu_a[0] = RAM;
        cpu_d[0] = 0x1234;
        cpu_d[1] = 0x11111111;
        cpu_d[2] = 0x22222222;
        poke16(RAM, 0x5555);
        poke16(RAM + 2, 0x6666);
        // The long at RAM + 4 is $0000FFFF, so adding 1 carries into the high word and gives
        // $00010000 with all five condition codes clear.
        poke16(RAM + 4, 0x0000);
        poke16(RAM + 6, 0xFFFF);
    }

    // Runs one verified block entered at pc and returns what it printed.
    std::string run_block(uint32_t pc, recompiled_routine* routine) {
        cpu_pc = pc;
        // No budget check can be reached with this target, so a block ends only where its code
        // does.
        cycle_target = INT64_MAX;
        testing::internal::CaptureStderr();
        // The routine runs first and its bus accesses are recorded. The interpreter then replays
        // as many instructions as were charged, taking its reads from that record, and the two
        // results are compared.
        verify_run_block(routine);
        return testing::internal::GetCapturedStderr();
    }
};

// The cycles are the four charges of the routine: 8 + 16 + 8 + 16 = 48.
TEST_F(Verify, ACorrectBlockPrintsNothingAndLeavesTheNativeResult) {
    cycle_count = 100;
    native_instruction_count = 0;
    EXPECT_EQ(run_block(0x000400, word_then_long), "");
    EXPECT_EQ(verified_block_count, 1u);
    EXPECT_EQ(mismatch_count, 0u);
    EXPECT_EQ(cpu_d[1], 0x00010000u);
    EXPECT_EQ(cpu_pc, IDLE_PC);
    EXPECT_EQ(cpu_a[7], TEST_STACK);
    EXPECT_EQ(cycle_count, 100 + 48);  // the native cycles; the replay's are discarded
    EXPECT_EQ(native_instruction_count, 4u);
    EXPECT_EQ(peek16(RAM), 0x1234);  // written once, by the native run
}

// The writes go to $3C0000 through $3C0006, below the acknowledge register. A replay that also
// reached the device would leave eight entries in the log.
TEST_F(Verify, OnlyTheNativeRunReachesTheDevices) {
    cpu_a[0] = 0x3C0000;  // the video chip
    EXPECT_EQ(run_block(0x000420, four_writes), "");
    ASSERT_EQ(device_log.size(), 4u);
    for (const device_access& access : device_log) EXPECT_EQ(access.value, 0x1234u);
}

// The native PC ends as $FF001000 against $001000 and T differs, yet neither counts. The machine
// keeps the native PC with its high bits.
TEST_F(Verify, HighPcBitsAndTraceAreNotCompared) {
    injected = fault::high_pc_and_t;
    EXPECT_EQ(run_block(0x000400, word_then_long), "");
    EXPECT_EQ(mismatch_count, 0u);
    EXPECT_EQ(cpu_pc, 0xFF001000u);
}

// D1 is $0000FFFF + 2 = $00010001 where the replay has $00010000. SR $A000 is S plus T.
TEST_F(Verify, RegisterDifference) {
    injected = fault::register_value;
    EXPECT_EQ(run_block(0x000400, word_then_long),
              "[verify] MISMATCH in block entered at $000400 (4 instructions)\n"
              "  D1 native 00010001 interp 00010000\n"
              "  SR native A000 interp 2000 (XNZVC)\n" +
                  history({0x400, 0x402, 0x406, 0x408}));
    EXPECT_EQ(mismatch_count, 1u);
    EXPECT_EQ(cpu_d[1], 0x00010001u);  // the machine goes on with the native result
}

// An untampered run ends with SR $2000, so each row's report contains just what its tamper
// function changed.
TEST_F(Verify, EveryComparedRegisterHasItsReportLine) {
    struct row {
        const char* what;
        void (*tamper)();
        std::string lines;
    };
    const row rows[] = {
        {"X", [] { flag_x = 1; }, "  SR native 2010 interp 2000 (XNZVC)\n"},
        {"N", [] { flag_n = 1; }, "  SR native 2008 interp 2000 (XNZVC)\n"},
        {"Z", [] { flag_z = 1; }, "  SR native 2004 interp 2000 (XNZVC)\n"},
        {"V", [] { flag_v = 1; }, "  SR native 2002 interp 2000 (XNZVC)\n"},
        {"C", [] { flag_c = 1; }, "  SR native 2001 interp 2000 (XNZVC)\n"},
        {"S", [] { flag_s = 0; }, "  SR native 0000 interp 2000 (XNZVC)\n"},
        {"other SP", [] { cpu_other_sp = 0x10E000; }, "  other SP native 0010E000 interp 00000000\n"},
        {"A register", [] { cpu_a[2] = 0x200; }, "  A2 native 00000200 interp 00000000\n"},
        {"D and A registers in turn",
         [] {
             // Changed in a different order from the report, which goes by register number with D
             // before A: A0, then D1, then A1.
             cpu_a[1] = 5;
             cpu_d[1] += 1;
             cpu_a[0] += 2;
         },
         "  A0 native 00100002 interp 00100000\n"
         "  D1 native 00010001 interp 00010000\n"
         "  A1 native 00000005 interp 00000000\n"},
        {"PC", [] { cpu_pc += 2; }, "  PC native 001002 interp 001000\n"},
        // Bits 24-31 alone are no mismatch, but the line shows them once there is one.
        {"PC bits 24-31 beside another difference",
         [] {
             cpu_pc |= 0x01000000;
             flag_z = 1;
         },
         "  PC native 1001000 interp 001000\n"
         "  SR native 2004 interp 2000 (XNZVC)\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        // Set after SetUp, which clears it.
        tamper = r.tamper;
        EXPECT_EQ(run_block(0x000400, word_then_long),
                  "[verify] MISMATCH in block entered at $000400 (4 instructions)\n" + r.lines +
                      history({0x400, 0x402, 0x406, 0x408}));
        EXPECT_EQ(mismatch_count, 1u);
    }
}

TEST_F(Verify, TheHistoryShowsTheLast48InstructionsOldestFirst) {
    std::string last_48;
    // The block runs from $000600 to the JMP at $000668, two bytes per step, 53 instructions in
    // all. The oldest five, $000600 to $000608, drop out, so the list begins at $00060A.
    for (uint32_t pc = 0x00060A; pc <= 0x000668; pc += 2) last_48 += disassembly(pc);
    EXPECT_EQ(run_block(0x000600, long_run_off_by_one),
              "[verify] MISMATCH in block entered at $000600 (53 instructions)\n"
              "  D3 native 00000035 interp 00000034\n" +
                  last_48);
}

TEST_F(Verify, ExtraNativeAccess) {
    injected = fault::extra_write;
    EXPECT_EQ(run_block(0x000420, four_writes),
              "[verify] MISMATCH in block entered at $000420 (5 instructions)\n"
              "  bus: interpreter made 4 accesses, native 5\n" +
                  bus_row("W16 $100000=1234", "W16 $100000=1234") + bus_row("W16 $100002=1234", "W16 $100002=1234") +
                  bus_row("W16 $100004=1234", "W16 $100004=1234") + bus_row("W16 $100006=1234", "W16 $100006=1234") +
                  bus_row("W16 $100008=1234", "") + history({0x420, 0x422, 0x426, 0x42A, 0x42E}));
}

TEST_F(Verify, AtMost64BusRowsArePrinted) {
    injected = fault::many_extra_writes;
    const std::string report = run_block(0x000420, four_writes);
    EXPECT_NE(report.find("  bus: interpreter made 4 accesses, native 74\n"), std::string::npos);
    size_t rows = 0;
    // The four leading spaces make this match the rows only and not the summary line, where
    // "native 74" follows a single space.
    for (size_t at = report.find("    native "); at != std::string::npos; at = report.find("    native ", at + 1)) rows++;
    EXPECT_EQ(rows, 64u);
}

// With no record left, the second read is answered with 0, which clears the low half of D2 and
// sets Z. The interp column lists a read as 0 even when it was answered from the record: the first
// row shows 0, yet D1 agrees.
TEST_F(Verify, MissingNativeRead) {
    injected = fault::skipped_read;
    EXPECT_EQ(run_block(0x000440, two_reads),
              "[verify] MISMATCH in block entered at $000440 (3 instructions)\n"
              "  bus: interpreter read16 $100002 after native's last access\n" +
                  bus_row("R16 $100000=5555", "R16 $100000=0") + bus_row("", "R16 $100002=0") +
                  "  D2 native 22226666 interp 22220000\n"
                  "  SR native 2000 interp 2004 (XNZVC)\n" +
                  history({0x440, 0x442, 0x446}));
}

// Only the first bus difference gets a line of its own; the rows then pair the two logs by index.
// In the second case D1 is 0 + 1 = 1 in the replay, and the popped PC is 0.
TEST_F(Verify, AMismatchedAccessLeavesThePositionForTheNextAccess) {
    struct row {
        const char* what;
        fault injected;
        uint32_t pc;
        recompiled_routine* routine;
        std::string report;
    };
    const row rows[] = {
        {"a read: the replay's second read matches the native run's only record, so D2 agrees",
         fault::skipped_first_read, 0x000440, two_reads,
         "[verify] MISMATCH in block entered at $000440 (3 instructions)\n"
         "  bus: interpreter read16 $100000 where native did read16 $100002\n" +
             bus_row("R16 $100002=6666", "R16 $100000=0") + bus_row("", "R16 $100002=0") +
             "  D1 native 11115555 interp 11110000\n" + history({0x440, 0x442, 0x446})},
        {"a write: the reads after it meet the native write still at the position and are answered "
         "with 0, so D1 and the PC that RTS pops differ",
         fault::wrong_first_write, 0x000400, word_then_long,
         "[verify] MISMATCH in block entered at $000400 (4 instructions)\n"
         "  bus: interpreter write16 $100000=1234 where native did write16 $100000=1235\n" +
             bus_row("W16 $100000=1235", "W16 $100000=1234") + bus_row("R16 $100004=0", "R16 $100004=0") +
             bus_row("R16 $100006=FFFF", "R16 $100006=0") + bus_row("R16 $10EFFC=0", "R16 $10EFFC=0") +
             bus_row("R16 $10EFFE=1000", "R16 $10EFFE=0") +
             "  D1 native 00010000 interp 00000001\n"
             "  PC native 001000 interp 000000\n" +
             history({0x400, 0x402, 0x406, 0x408})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        injected = r.injected;
        EXPECT_EQ(run_block(r.pc, r.routine), r.report);
    }
}

// A native record at the replay's address that is not a read of its size:
// the replay's read is answered with 0.
TEST_F(Verify, AReadMeetsAnotherKindOfRecordAtItsAddress) {
    struct row {
        const char* what;
        fault injected;
        std::string report;
    };
    // In both rows the replay gets 0 for its read, so the low half of D1 is 0 and Z is set, giving
    // SR $2004 against $2000.
    const row rows[] = {
        {"a byte read against a word read", fault::byte_read,
         "[verify] MISMATCH in block entered at $000460 (2 instructions)\n"
         "  bus: interpreter read16 $100000 where native did read8 $100000\n" +
             bus_row("R8 $100000=55", "R16 $100000=0") +
             "  D1 native 11111155 interp 11110000\n"
             "  SR native 2000 interp 2004 (XNZVC)\n" +
             history({0x460, 0x462})},
        {"a write of the same size, with the registers a read would leave", fault::write_for_read,
         "[verify] MISMATCH in block entered at $000460 (2 instructions)\n"
         "  bus: interpreter read16 $100000 where native did write16 $100000\n" +
             bus_row("W16 $100000=5555", "R16 $100000=0") +
             "  D1 native 11115555 interp 11110000\n"
             "  SR native 2000 interp 2004 (XNZVC)\n" +
             history({0x460, 0x462})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        injected = r.injected;
        EXPECT_EQ(run_block(0x000460, one_read), r.report);
        EXPECT_EQ(mismatch_count, 1u);
    }
}

// The registers agree, since a write leaves no trace in them, so the report has bus lines but no
// register lines.
TEST_F(Verify, WriteAfterTheNativeLogEnds) {
    injected = fault::skipped_write;
    EXPECT_EQ(run_block(0x000480, two_writes),
              "[verify] MISMATCH in block entered at $000480 (3 instructions)\n"
              "  bus: interpreter write16 $100002=1111 after native's last access\n" +
                  bus_row("W16 $100000=1234", "W16 $100000=1234") + bus_row("", "W16 $100002=1111") +
                  history({0x480, 0x482, 0x486}));
    EXPECT_EQ(peek16(RAM + 2), 0x6666);  // the replay's write never reaches memory
}

TEST_F(Verify, AWriteOfAnotherValue) {
    injected = fault::wrong_write_value;
    EXPECT_EQ(run_block(0x000480, two_writes),
              "[verify] MISMATCH in block entered at $000480 (3 instructions)\n"
              "  bus: interpreter write16 $100002=1111 where native did write16 $100002=1112\n" +
                  bus_row("W16 $100000=1234", "W16 $100000=1234") + bus_row("W16 $100002=1112", "W16 $100002=1111") +
                  history({0x480, 0x482, 0x486}));
}

// The replay's write to $100000 does not match and leaves the position alone, so its second write
// meets the native record at $100002 and agrees. In memory the high word keeps the $5555 from
// SetUp.
TEST_F(Verify, TheLowHalfOfALongWriteIsMatchedOnItsOwn) {
    injected = fault::low_half_only;
    cpu_d[0] = 0x12345678;
    EXPECT_EQ(run_block(0x0004C0, long_write),
              "[verify] MISMATCH in block entered at $0004C0 (2 instructions)\n"
              "  bus: interpreter write16 $100000=1234 where native did write16 $100002=5678\n" +
                  bus_row("W16 $100002=5678", "W16 $100000=1234") + bus_row("", "W16 $100002=5678") +
                  history({0x4C0, 0x4C2}));
    EXPECT_EQ(peek32(RAM), 0x55555678u);
}

// STOP loads SR with $2000 in the replay while the native side keeps mask 7, so the report also
// shows that the interrupt mask is compared. The heading gives the three claimed instructions, the
// history only the one that ran.
TEST_F(Verify, AReplayEndsAtStop) {
    irq_mask = 7;
    EXPECT_EQ(run_block(0x000500, claims_past_stop),
              "[verify] MISMATCH in block entered at $000500 (3 instructions)\n"
              "  SR native 2700 interp 2000 (XNZVC)\n" +
                  history({0x500}));
    EXPECT_EQ(cpu_stopped, 0);  // the native result, not the replay's STOP
    EXPECT_EQ(irq_mask, 7);
}

TEST_F(Verify, ReportsAfterTheTwentiethAreCountedOnly) {
    injected = fault::register_value;
    // Stands for twenty mismatches already reported, so the next one is counted without printing.
    mismatch_count = 20;
    EXPECT_EQ(run_block(0x000400, word_then_long), "");
    EXPECT_EQ(mismatch_count, 21u);
}

TEST_F(Verify, TheExecutorVerifiesEveryNativeCall) {
    cpu_a[0] = RAM + 0x10;
    cpu_d[0] = 0xA1B2C3D4;
    cpu_pc = 0x0004A0;
    testing::internal::CaptureStderr();
    // From a count of 0, the store and MOVEQ take 18 cycles and two taken branches bring it to 38,
    // past 32, so the block exits at $0004A4. The second call finishes the loop there and then
    // idles, which makes at least three native calls.
    exec_run_until(32);  // leaves the DBRA loop at its budget check, then resumes it
    exec_run_until(400);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(mismatch_count, 0u);
    EXPECT_GE(native_block_count, 3u);
    EXPECT_EQ(verified_block_count, native_block_count);
    EXPECT_EQ(peek32(RAM + 0x0C), 0xA1B2C3D4u);
    EXPECT_EQ(cpu_d[2], 0x0000FFFFu);
    EXPECT_EQ(cpu_pc, IDLE_PC);
    // Instructions run by the replay do not add to this count.
    EXPECT_EQ(interpreted_instruction_count, 0u);
}

}  // namespace
