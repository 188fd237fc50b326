/*
 * Answers device reads from in-memory word maps or, for I/O ports, from the address alone, and
 * logs each read and write in device_calls in the order it arrives. The log and the maps are
 * globals shared by the tests, so they carry over until reset_fake_devices empties them.
 */
#include "bus/tests/fake_devices.h"

#include "video/io.h"
#include "video/palette.h"
#include "video/video.h"

std::vector<device_call> device_calls;
std::map<uint32_t, uint16_t> fake_video_words;
std::map<uint32_t, uint16_t> fake_palette_words;

void PrintTo(const device_call& call, std::ostream* out) {
    // Indexed by the numeric value of device_op, so the order here must follow the enum's.
    static const char* const names[] = {"video_reg_read", "video_reg_write", "palette_read",
                                        "palette_write",  "io_read8",        "io_write8"};
    *out << names[static_cast<int>(call.op)] << "($" << std::hex << call.address << ") = 0x" << call.value
         << std::dec;
}

void reset_fake_devices() {
    device_calls.clear();
    fake_video_words.clear();
    fake_palette_words.clear();
}

uint16_t video_reg_read(uint32_t address) {
    // operator[] adds a zero entry for an address not yet present, which is how an unset register
    // reads 0.
    uint16_t value = fake_video_words[address];
    device_calls.push_back({device_op::video_read, address, value});
    return value;
}

void video_reg_write(uint32_t address, uint16_t value) {
    fake_video_words[address] = value;
    device_calls.push_back({device_op::video_write, address, value});
}

uint16_t palette_read(uint32_t address) {
    uint16_t value = fake_palette_words[address];
    device_calls.push_back({device_op::palette_read, address, value});
    return value;
}

void palette_write(uint32_t address, uint16_t value) {
    fake_palette_words[address] = value;
    device_calls.push_back({device_op::palette_write, address, value});
}

uint8_t io_read8(uint32_t address) {
    uint8_t value = fake_io_reply(address);
    device_calls.push_back({device_op::io_read, address, value});
    return value;
}

void io_write8(uint32_t address, uint8_t value) { device_calls.push_back({device_op::io_write, address, value}); }
