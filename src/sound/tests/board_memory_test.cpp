// The sound CPU's memory map, bank switching and ports, driven through the
// four callbacks as the Z80 core calls them.
#include "common/machine_types.h"
#include "sound/tests/board_fixture.h"

namespace {

using SoundMemory = SoundBoard;

uint8_t read(uint16_t address) { return sound_mem_read(nullptr, address); }

TEST_F(SoundMemory, AfterResetEveryWindowShowsTheRomAtItsOwnAddress) {
    start(board_rom::pattern);
    for (uint32_t address : {0x0000u, 0x1234u, 0x7FFFu, 0x8000u, 0xBFFFu, 0xC000u, 0xDFFFu, 0xE000u,
                             0xEFFFu, 0xF000u, 0xF7FFu})
        EXPECT_EQ(read(uint16_t(address)), pattern_byte(address, false)) << std::hex << address;
}

TEST_F(SoundMemory, RamAtTheTopIsTheOnlyWritableMemory) {
    start(board_rom::pattern);
    for (uint16_t address : {0x1234, 0x8000, 0xF000, 0xF7FF}) {
        sound_mem_write(nullptr, address, 0x99);
        EXPECT_EQ(read(address), pattern_byte(address, false)) << std::hex << address;
    }
    for (uint32_t address = 0xF800; address <= 0xFFFF; address++)
        ASSERT_EQ(read(uint16_t(address)), 0) << std::hex << address;  // cleared by the reset, untouched

    sound_mem_write(nullptr, 0xF800, 0x55);
    sound_mem_write(nullptr, 0xFFFF, 0xAA);
    EXPECT_EQ(read(0xF800), 0x55);
    EXPECT_EQ(read(0xFFFF), 0xAA);
    EXPECT_EQ(sound_ram[0x7FF], 0xAA);
}

TEST_F(SoundMemory, AGameRomSmallerThanTheFixedWindowRepeatsInIt) {
    start(board_rom::pattern);
    sound_init(game_rom.data(), 0x6000, system_rom.data(), nullptr, nullptr, 0);
    EXPECT_EQ(read(0x5FFF), pattern_byte(0x5FFF, false));
    EXPECT_EQ(read(0x6000), pattern_byte(0x0000, false));
    EXPECT_EQ(read(0x7123), pattern_byte(0x1123, false));
    EXPECT_EQ(read(0x8000), pattern_byte(0x8000 % 0x6000, false));
}

TEST_F(SoundMemory, AnEmptyOrMissingRomReadsAsOpenBus) {
    start(board_rom::pattern);
    sound_init(game_rom.data(), 0, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(read(0x0000), 0xFF);
    EXPECT_EQ(read(0xF7FF), 0xFF);
    sound_select_rom(1);
    EXPECT_EQ(read(0x8000), 0xFF);
    sound_mem_write(nullptr, 0xF800, 0x12);  // RAM works all the same
    EXPECT_EQ(read(0xF800), 0x12);
}

// A bank switch as the Z80 makes it: the opcode lies two bytes before the PC,
// here in RAM; the upper port byte comes from A after IN A,(n) and from B otherwise.
struct bank_case {
    const char *what;
    int32_t select;
    uint8_t port;
    uint8_t opcode;  // 0xDB = IN A,(n); 0xED = IN r,(C) and the block inputs
    uint8_t a, b;
    uint16_t address;
    uint32_t rom_offset;  // what that address shows afterwards
};

const bank_case BANK_CASES[] = {
    {"IN A,(0x0B) with A = 3", 0, 0x0B, 0xDB, 3, 0x77, 0x8000, 0xC000},
    {"... to the window's end", 0, 0x0B, 0xDB, 3, 0x77, 0xBFFF, 0xFFFF},
    {"IN E,(C) with B = 5, C = 0x08", 0, 0x08, 0xED, 0x77, 5, 0xF000, 0x2800},
    {"... to the window's end", 0, 0x08, 0xED, 0x77, 5, 0xF7FF, 0x2FFF},
    {"port 9, 4 KB units", 0, 0x09, 0xDB, 2, 0x77, 0xE000, 0x2000},
    {"port 10, 8 KB units, from B", 0, 0x0A, 0xED, 0x77, 3, 0xDFFF, 0x7FFF},
    {"only the low four port bits decode", 0, 0x1B, 0xDB, 1, 0x77, 0x8000, 0x4000},
    {"a bank reaching past the ROM's end", 0, 0x0B, 0xDB, 5, 0x77, 0x83FF, 0x143FF},
    {"... wraps to the ROM's start", 0, 0x0B, 0xDB, 5, 0x77, 0x8400, 0x0000},
    {"... and goes on from there", 0, 0x0B, 0xDB, 5, 0x77, 0x8401, 0x0001},
    {"a bank wholly beyond the ROM", 0, 0x0B, 0xDB, 6, 0x77, 0x8000, 0x18000 % GAME_ROM_SIZE},
    {"bank 0xFF of 2 KB", 0, 0x08, 0xED, 0x77, 0xFF, 0xF000, (0xFF * 0x800) % GAME_ROM_SIZE},
    {"system ROM: 0x20000 wraps to 0", 1, 0x0B, 0xDB, 8, 0x77, 0x8000, 0x0000},
    {"system ROM: bank 9 of 16 KB", 1, 0x0B, 0xDB, 9, 0x77, 0x8123, 0x4123},
    {"system ROM: bank 0x41 of 2 KB", 1, 0x08, 0xED, 0x77, 0x41, 0xF010, 0x0810},
};

TEST_F(SoundMemory, BankSwitchesTakeTheUpperPortByteAndWrapModuloTheRom) {
    for (const bank_case &c : BANK_CASES) {
        SCOPED_TRACE(c.what);
        start(board_rom::pattern, c.select);
        sound_mem_write(nullptr, 0xF800, c.opcode);
        sound_mem_write(nullptr, 0xF801, c.port);
        sound_cpu.z80_pc = 0xF802;
        sound_cpu.z80_a = c.a;
        sound_cpu.z80_b = c.b;
        EXPECT_EQ(in(c.port), 0);
        EXPECT_EQ(read(c.address), pattern_byte(c.rom_offset, c.select != 0));
        // The fixed window stays where it was.
        EXPECT_EQ(read(0x4000), pattern_byte(0x4000, c.select != 0));
    }
}

TEST_F(SoundMemory, TheOpcodeBeforeThePcIsReadWithTheAddressWrapping) {
    start(board_rom::pattern);
    sound_mem_write(nullptr, 0xFFFF, 0xDB);
    sound_cpu.z80_pc = 0x0001;
    sound_cpu.z80_a = 1;
    sound_cpu.z80_b = 2;
    in(0x0B);
    EXPECT_EQ(read(0x8000), pattern_byte(0x4000, false));
}

TEST_F(SoundMemory, PortReadsDecodeTheLowFourBits) {
    start(board_rom::pattern);
    command_latch = 0x42;
    chip_shadow.ym_timer_status = 0x03;
    for (uint8_t port : {0x01, 0x02, 0x03, 0x07, 0x0C, 0x0D, 0x0E, 0x0F, 0x1C, 0x27, 0xFF})
        EXPECT_EQ(in(port), 0) << std::hex << int(port);
    EXPECT_EQ(in(0x04), 0x03);
    EXPECT_EQ(in(0x14), 0x03);
    EXPECT_EQ(in(0xF4), 0x03);
    EXPECT_EQ(in(0x10), 0x42);
}

TEST_F(SoundMemory, PortFourShowsOnlyTheTwoTimerFlags) {
    start(board_rom::pattern);
    ym_write(0, 0x08, 0x0F);
    EXPECT_EQ(in(0x04), 0);  // no busy bit right after a data write
    chip_shadow.ym_timer_status = 0x02;
    EXPECT_EQ(in(0x04), 0x02);
}

TEST_F(SoundMemory, PortFiveReadsTheShadowOfTheSelectedBankZeroRegister) {
    start(board_rom::pattern);
    EXPECT_EQ(in(0x05), 0);  // never written since the reset
    ym_write(0, 0x07, 0x3F);
    ym_write(1, 0x07, 0x11);  // bank 1 has a shadow of its own
    EXPECT_EQ(in(0x05), 0x3F);
    out(0x04, 0x30);
    EXPECT_EQ(in(0x05), 0);
    ym_write(0, 0x30, 0x71);  // an FM register, which the chip would not read back
    EXPECT_EQ(in(0x15), 0x71);
    EXPECT_EQ(chip_shadow.ym_registers[1][0x07], 0x11);
}

TEST_F(SoundMemory, EveryChipPortWriteReachesTheChip) {
    start(board_rom::pattern);
    // The writes wait with the frames they fall between until a flush.
    ym_write(0, 0x08, 0x0C);
    sound_flush_frames();
    EXPECT_EQ(sound_chip_read(1), 0x0C);  // the chip's SSG register read-back
    out(0x14, 0x09);                       // address writes pass on too, on any mirror
    out(0x15, 0x0B);
    sound_flush_frames();
    EXPECT_EQ(sound_chip_read(1), 0x0B);
}

TEST_F(SoundMemory, PortWritesOfTheLatches) {
    start(board_rom::pattern);
    command_latch = 0x42;
    out(0x10, 0x99);  // port 0 clears the command latch, whatever the value
    EXPECT_EQ(command_latch, 0);
    out(0x0C, 0x5A);
    EXPECT_EQ(reply_latch, 0x5A);
    out(0x1C, 0x6B);
    EXPECT_EQ(reply_latch, 0x6B);
    for (uint8_t port : {0x01, 0x03, 0x09, 0x0B, 0x0D, 0x0F}) out(port, 0xEE);
    EXPECT_EQ(reply_latch, 0x6B);
    EXPECT_EQ(command_latch, 0);
    EXPECT_EQ(nmi_enabled, 0);
}

// ---- NMI ---------------------------------------------------------------------------

TEST_F(SoundMemory, EnablingNmisWithACommandWaitingRaisesItOnce) {
    start(board_rom::pattern);
    sound_write_command(0x21);  // NMIs are off after the reset
    EXPECT_EQ(sound_cpu.nmi_pending, 0);
    EXPECT_EQ(nmi_asserted, 0);

    out(0x08, 0);
    EXPECT_EQ(nmi_enabled, 1);
    EXPECT_EQ(sound_cpu.nmi_pending, 1);
    EXPECT_EQ(nmi_asserted, 1);

    sound_cpu.nmi_pending = 0;  // as if the CPU had taken it
    out(0x08, 0);
    EXPECT_EQ(sound_cpu.nmi_pending, 0);

    // Only reading the command and a new one bring the next NMI.
    EXPECT_EQ(in(0x00), 0x21);
    EXPECT_EQ(command_pending, 0);
    EXPECT_EQ(nmi_asserted, 0);
    out(0x08, 0);
    EXPECT_EQ(sound_cpu.nmi_pending, 0);
    sound_write_command(0x22);
    EXPECT_EQ(sound_cpu.nmi_pending, 1);
}

TEST_F(SoundMemory, TwoCommandsBeforePortZeroIsReadRaiseOneNmi) {
    start(board_rom::pattern);
    out(0x08, 0);
    sound_write_command(0x01);
    EXPECT_EQ(sound_cpu.nmi_pending, 1);
    sound_cpu.nmi_pending = 0;
    sound_write_command(0x02);
    EXPECT_EQ(sound_cpu.nmi_pending, 0);
    EXPECT_EQ(in(0x00), 0x02);
}

TEST_F(SoundMemory, DisablingNmisWithACommandPendingRaisesNone) {
    start(board_rom::pattern);
    out(0x08, 0);
    sound_write_command(0x01);
    sound_cpu.nmi_pending = 0;
    out(0x18, 0);
    EXPECT_EQ(nmi_enabled, 0);
    EXPECT_EQ(nmi_asserted, 0);
    sound_write_command(0x02);  // disabled: latched, no NMI
    EXPECT_EQ(sound_cpu.nmi_pending, 0);
    EXPECT_EQ(command_pending, 1);
    out(0x08, 0);  // enabled again with it still waiting: now it comes
    EXPECT_EQ(sound_cpu.nmi_pending, 1);
}

}  // namespace
