// Everything the page tables do not map: the device windows, the bank
// register and open bus, plus the logging branch that verification uses.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus/bus.h"
#include "video/io.h"
#include "video/palette.h"
#include "video/video.h"

// Non-zero between bus_begin_access_log and bus_end_access_log. It sends the slow paths to the
// logging branch and makes memory_map.cpp remap the saved tables instead of the live ones.
int access_logging;
access_log_state access_log;

namespace {

constexpr uint32_t WORD_MASK = BUS_ADDRESS_MASK & ~1u;
constexpr uint64_t FIRST_LOG_CAPACITY = 4096;

// Covers $3C0000-$3DFFFF, which lies inside the I/O window, so the functions below must test it
// first.
bool in_video_window(uint32_t address) { return (address & 0xFE0000) == 0x3C0000; }
bool in_palette_window(uint32_t address) { return address >= 0x400000 && address <= 0x7FFFFF; }
bool in_io_window(uint32_t address) { return address >= 0x300000 && address <= 0x3FFFFF; }
bool in_bank_register(uint32_t address) { return address >= 0x2FFFF0 && address <= 0x2FFFFF; }

// High byte first. Clearing bit 0 keeps both bytes inside the page: $10FFFF gives offset 0xFFFE,
// so the bytes at 0xFFFE and 0xFFFF are read.
uint16_t load_word(const uint8_t* page, uint32_t address) {
    uint32_t offset = address & 0xFFFE;
    return static_cast<uint16_t>(page[offset] << 8 | page[offset + 1]);
}

void store_word(uint8_t* page, uint32_t address, uint16_t value) {
    uint32_t offset = address & 0xFFFE;
    page[offset] = static_cast<uint8_t>(value >> 8);
    page[offset + 1] = static_cast<uint8_t>(value);
}

// The video and palette functions work in words, so a byte read fetches the word around it and
// picks a half: the high one for an even address, the low one for an odd. An unclaimed address
// reads as open bus.
uint8_t device_read8(uint32_t address) {
    if (in_video_window(address)) {
        uint16_t word = video_reg_read(address & ~1u);
        return static_cast<uint8_t>(address & 1 ? word : word >> 8);
    }
    if (in_palette_window(address)) {
        uint16_t word = palette_read(address & ~1u);
        return static_cast<uint8_t>(address & 1 ? word : word >> 8);
    }
    if (in_io_window(address)) return io_read8(address);
    return 0xFF;
}

uint16_t device_read16(uint32_t address) {
    if (in_video_window(address)) return video_reg_read(address);
    if (in_palette_window(address)) return palette_read(address);
    if (in_io_window(address)) {
        uint8_t high = io_read8(address);
        uint8_t low = io_read8(address | 1);
        return static_cast<uint16_t>(high << 8 | low);
    }
    return 0xFFFF;
}

// Looks the address up in the saved tables, because the live ones are null while the log runs. The
// record follows the access, as the value is not known before. The caller must have masked the
// address, or the page index could pass 255.
[[gnu::noinline]] uint8_t logged_read8(uint32_t address) {
    const uint8_t* page = saved_read_pages[address >> 16];
    uint8_t value = page != nullptr ? page[address & 0xFFFF] : device_read8(address);
    access_log_append(ACCESS_READ8, address, value);
    return value;
}

[[gnu::noinline]] uint16_t logged_read16(uint32_t address) {
    const uint8_t* page = saved_read_pages[address >> 16];
    uint16_t value = page != nullptr ? load_word(page, address) : device_read16(address);
    access_log_append(ACCESS_READ16, address, value);
    return value;
}

// The record goes in before the write is routed, so a write that is then dropped, such as one to
// ROM, is logged too.
[[gnu::noinline]] void logged_write8(uint32_t address, uint8_t value) {
    access_log_append(ACCESS_WRITE8, address, value);
    uint8_t* page = saved_write_pages[address >> 16];
    if (page != nullptr) {
        page[address & 0xFFFF] = value;
    } else {
        bus_device_write8(address, value);
    }
}

[[gnu::noinline]] void logged_write16(uint32_t address, uint16_t value) {
    access_log_append(ACCESS_WRITE16, address, value);
    uint8_t* page = saved_write_pages[address >> 16];
    if (page != nullptr) {
        store_word(page, address, value);
    } else {
        bus_device_write16(address, value);
    }
}

}  // namespace

uint8_t bus_read8_slow(uint32_t address) {
    address &= BUS_ADDRESS_MASK;
    if (access_logging) [[unlikely]] return logged_read8(address);
    return device_read8(address);
}

uint16_t bus_read16_slow(uint32_t address) {
    address &= WORD_MASK;
    if (access_logging) [[unlikely]] return logged_read16(address);
    return device_read16(address);
}

void bus_write8_slow(uint32_t address, uint8_t value) {
    address &= BUS_ADDRESS_MASK;
    if (access_logging) [[unlikely]] return logged_write8(address, value);
    bus_device_write8(address, value);
}

void bus_write16_slow(uint32_t address, uint16_t value) {
    address &= WORD_MASK;
    if (access_logging) [[unlikely]] return logged_write16(address, value);
    bus_device_write16(address, value);
}

void bus_device_write8(uint32_t address, uint8_t value) {
    address &= BUS_ADDRESS_MASK;
    if (in_video_window(address)) {
        // The chip sees only whole words: a byte lands in both halves.
        video_reg_write(address & ~1u, static_cast<uint16_t>(value * 0x0101));
    } else if (in_palette_window(address)) {
        // Palette entries are written as whole words, so the other half is read back first: over
        // 0x1234, byte 0xAB gives 0x12AB at the odd address and 0xAB34 at the even one.
        uint32_t even = address & ~1u;
        uint16_t old = palette_read(even);
        uint16_t word = address & 1 ? static_cast<uint16_t>((old & 0xFF00) | value)
                                    : static_cast<uint16_t>(value << 8 | (old & 0x00FF));
        palette_write(even, word);
    } else if (in_io_window(address)) {
        io_write8(address, value);
    } else if (in_bank_register(address)) {
        bus_write_bank_register(value);
    }
    // Anything else (ROM, the vector page, locked backup RAM, open bus) is dropped.
}

void bus_device_write16(uint32_t address, uint16_t value) {
    address &= WORD_MASK;
    if (in_video_window(address)) {
        video_reg_write(address, value);
    } else if (in_palette_window(address)) {
        palette_write(address, value);
    } else if (in_io_window(address)) {
        io_write8(address, static_cast<uint8_t>(value >> 8));
        io_write8(address | 1, static_cast<uint8_t>(value));
    } else if (in_bank_register(address)) {
        // The whole word is passed on, but only its low three bits select the bank, so a word
        // write takes its bank number from the low byte.
        bus_write_bank_register(value);
    }
}

// ---- Bus-access log -----------------------------------------------------------

void bus_begin_access_log() {
    // Resetting the count reuses the old array. Logs must not nest: a second begin would copy the
    // emptied live tables over the saved map.
    access_log.count = 0;
    access_logging = 1;
    std::memcpy(saved_read_pages, read_pages, sizeof read_pages);
    std::memcpy(saved_write_pages, write_pages, sizeof write_pages);
    // Null entries send each access to the slow paths, where it can be recorded; RAM and ROM would
    // otherwise be reached directly.
    std::memset(read_pages, 0, sizeof read_pages);
    std::memset(write_pages, 0, sizeof write_pages);
}

// The array handed out still belongs to the log: the caller must not free it, and the next log
// overwrites it.
uint64_t bus_end_access_log(access_record** out) {
    access_logging = 0;
    // The saved tables carry any remapping the block made.
    std::memcpy(read_pages, saved_read_pages, sizeof read_pages);
    std::memcpy(write_pages, saved_write_pages, sizeof write_pages);
    *out = access_log.records;
    return access_log.count;
}

// Reads mapped memory only, without a record and without touching a device. An unmapped page gives
// 0xFFFFFFFF, which no 16-bit word can equal, so a stored 0xFFFF stays distinct.
uint32_t bus_peek16(uint32_t address) {
    const uint8_t* const* table = access_logging ? saved_read_pages : read_pages;
    const uint8_t* page = table[(address >> 16) & 0xFF];
    if (page == nullptr) return 0xFFFFFFFF;
    return load_word(page, address);
}

int access_log_grow(access_log_state* log, uint64_t capacity) {
    // Checked before the multiplication, which could otherwise wrap and obtain too small a block.
    if (capacity > SIZE_MAX / sizeof(access_record)) return -1;
    void* grown = std::realloc(log->records, static_cast<size_t>(capacity) * sizeof(access_record));
    // A failed realloc leaves the old block valid, so the log can stay as it was.
    if (grown == nullptr) return -1;
    log->records = static_cast<access_record*>(grown);
    log->capacity = capacity;
    return 0;
}

void access_log_append(uint16_t kind, uint32_t address, uint32_t value) {
    if (access_log.count == access_log.capacity) {
        // Doubling from 4096 gives 8192, 16384 and so on, which keeps the number of copies small
        // as the log grows.
        uint64_t capacity = access_log.capacity == 0 ? FIRST_LOG_CAPACITY : 2 * access_log.count;
        if (access_log_grow(&access_log, capacity) != 0) {
            std::fprintf(stderr, "error: out of memory for the bus-access log (%llu records)\n",
                         static_cast<unsigned long long>(capacity));
            std::exit(1);
        }
    }
    access_log.records[access_log.count++] = access_record{kind, address, value};
}
