/*
 * Backs the CPU tests with ROM images, device handlers that log every access with the current
 * cycle_count, and direct views of memory. A test calls test_machine_reset, fills the ROM vectors,
 * then calls test_machine_start, which builds the page tables over those vectors' storage. Device
 * reads return 0, so a test learns about them from device_log alone. One helper times the first
 * read of page 0 by letting it fault.
 */
#include "test_machine.h"

#include <sys/mman.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "bus/bus.h"
#include "common/cpu_state.h"
#include "cpu/exec.h"
#include "video/io.h"
#include "video/palette.h"
#include "video/video.h"

std::vector<device_access> device_log;
std::function<void(uint32_t, uint16_t)> on_video_write;
std::vector<uint8_t> program_rom;
std::vector<uint8_t> system_rom;

uint16_t video_reg_read(uint32_t address) {
    device_log.push_back({'v', false, address, 0, cycle_count});
    return 0;
}

void video_reg_write(uint32_t address, uint16_t value) {
    device_log.push_back({'v', true, address, value, cycle_count});
    if (address == TEST_ACK_REGISTER) {
        // Each set bit in value clears that pending bit: pending 6 acknowledged with 2 leaves 4.
        // The sync comes after the clear so that it sees only what is left.
        pending_irqs &= static_cast<uint8_t>(~value);
        interp_sync_irq();  // as the video chip does after an acknowledge
    }
    if (on_video_write) on_video_write(address, value);
}

uint16_t palette_read(uint32_t address) {
    device_log.push_back({'p', false, address, 0, cycle_count});
    return 0;
}

void palette_write(uint32_t address, uint16_t value) { device_log.push_back({'p', true, address, value, cycle_count}); }

uint8_t io_read8(uint32_t address) {
    device_log.push_back({'i', false, address, 0, cycle_count});
    return 0;
}

void io_write8(uint32_t address, uint8_t value) { device_log.push_back({'i', true, address, value, cycle_count}); }

void test_machine_reset(uint64_t program_rom_size) {
    program_rom.assign(program_rom_size, 0);
    system_rom.assign(0x20000, 0);
    device_log.clear();
    on_video_write = nullptr;
    std::memset(&cpu_state, 0, sizeof cpu_state);
    pending_irqs = 0;
}

void test_machine_start() {
    // Static, so the pointer given to the bus stays valid after this function returns.
    static memory_map_config config;
    config = {program_rom.data(), program_rom.size(), system_rom.data(), 1};
    bus_init_memory_map(&config);
    bus_reset_memory_map();
    bus_select_vector_page(0);
    std::memset(write_pages[0x10], 0, 0x10000);  // work RAM outlives machine resets
}

// High byte first: 0x1234 is stored as 0x12, 0x34. The at() calls throw std::out_of_range past the
// end of the image.
void rom_write16(std::vector<uint8_t>& rom, uint32_t offset, uint16_t value) {
    rom.at(offset) = static_cast<uint8_t>(value >> 8);
    rom.at(offset + 1) = static_cast<uint8_t>(value);
}

void rom_write32(std::vector<uint8_t>& rom, uint32_t offset, uint32_t value) {
    rom_write16(rom, offset, static_cast<uint16_t>(value >> 16));
    rom_write16(rom, offset + 2, static_cast<uint16_t>(value));
}

std::vector<uint8_t> read_program(const std::string& name) {
#ifdef CPU_PROGRAM_DIR
    const std::string path = std::string(CPU_PROGRAM_DIR) + "/" + name + ".bin";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
#else
    throw std::runtime_error("no programs in this build: " + name);
#endif
}

void load_program(const std::string& name) {
    const std::vector<uint8_t> bytes = read_program(name);
    // The image must already have its size from test_machine_reset, since the copy does not grow
    // it.
    if (bytes.size() > program_rom.size()) throw std::runtime_error(name + " does not fit the program ROM");
    std::memcpy(program_rom.data(), bytes.data(), bytes.size());
}

namespace {

uint8_t* watched_page;
int64_t cycle_at_first_read;
struct sigaction handler_before_watch;

// Runs on a fault. Opening the page for reading lets the faulting instruction succeed when it is
// retried on return, so later reads pass without a fault and the recorded cycle stays that of the
// first.
void open_watched_page(int, siginfo_t* info, void*) {
    const auto* at = static_cast<const uint8_t*>(info->si_addr);
    const bool watched = at >= watched_page && at < watched_page + BUS_PAGE_SIZE;
    if (watched && cycle_at_first_read < 0) cycle_at_first_read = cycle_count;
    // Any other fault is a real one: the previous handler meets it when the access is retried.
    if (!watched || mprotect(watched_page, BUS_PAGE_SIZE, PROT_READ) != 0)
        sigaction(SIGSEGV, &handler_before_watch, nullptr);
}

}  // namespace

int64_t cycle_count_at_first_page0_read(const std::function<void()>& body) {
    void* copy = mmap(nullptr, BUS_PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) throw std::runtime_error("cannot map a page to watch");
    watched_page = static_cast<uint8_t*>(copy);
    std::memcpy(watched_page, read_pages[0], BUS_PAGE_SIZE);
    // Protected only after the copy is filled. The bus is then pointed at this copy, so the real
    // page 0 memory keeps its access rights.
    mprotect(copy, BUS_PAGE_SIZE, PROT_NONE);
    cycle_at_first_read = -1;
    struct sigaction action {};
    action.sa_sigaction = open_watched_page;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &handler_before_watch);
    uint8_t* const page0 = read_pages[0];
    read_pages[0] = watched_page;
    body();
    read_pages[0] = page0;
    sigaction(SIGSEGV, &handler_before_watch, nullptr);
    munmap(copy, BUS_PAGE_SIZE);
    return cycle_at_first_read;
}

uint16_t peek16(uint32_t address) { return static_cast<uint16_t>(bus_peek16(address)); }

// The low word is masked so that bits above 15 in the peeked value cannot alter the high half.
uint32_t peek32(uint32_t address) { return bus_peek16(address) << 16 | (bus_peek16(address + 2) & 0xFFFF); }

void poke16(uint32_t address, uint16_t value) {
    // Address bits 16-23 pick the page and bit 0 is dropped: 0x100003 writes bytes 2 and 3 of page
    // 0x10. A page without a write pointer throws.
    uint8_t* page = write_pages[(address >> 16) & 0xFF];
    if (!page) throw std::runtime_error("poke16 outside writable memory");
    page[address & 0xFFFE] = static_cast<uint8_t>(value >> 8);
    page[(address & 0xFFFE) + 1] = static_cast<uint8_t>(value);
}
