// Recording stand-ins for the device operations that the slow paths call.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

enum class device_op { video_read, video_write, palette_read, palette_write, io_read, io_write };

struct device_call {
    device_op op;
    uint32_t address;
    uint32_t value;  // returned for reads, passed for writes
    bool operator==(const device_call&) const = default;
};

void PrintTo(const device_call& call, std::ostream* out);

// Every device call since the last reset, in order.
extern std::vector<device_call> device_calls;
// Register and palette words the fakes answer (0 where absent); writes store here.
extern std::map<uint32_t, uint16_t> fake_video_words;
extern std::map<uint32_t, uint16_t> fake_palette_words;

// The I/O fake answers address ^ 0xA5, so each port reads differently.
constexpr uint8_t fake_io_reply(uint32_t address) { return static_cast<uint8_t>(address ^ 0xA5); }

void reset_fake_devices();
