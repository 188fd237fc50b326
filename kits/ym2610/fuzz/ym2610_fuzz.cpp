// Feeds arbitrary port writes, reads and frame requests to the model.
#include <cstddef>
#include <cstdint>

#include "ymfm/ym2610.h"

namespace {

struct fuzz_bus : ymfm::ymfm_interface {
    const uint8_t *data = nullptr;
    size_t size = 0;
    uint8_t ym_fetch_byte(ymfm::ym_access_kind, uint32_t address) override {
        return size ? data[address % size] : 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_bus bus;
    bus.data = data;
    bus.size = size;
    ymfm::ym2610_model chip(bus, 0x36);
    chip.output_mode = 2;
    chip.ym2610_apply_output_mode();
    chip.ym2610_reset();
    int32_t out[3 * 64];
    // Each pair of bytes is one action: a write to one of the four ports,
    // a read, or a run of frames.
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t op = data[i], value = data[i + 1];
        if (op < 0xC0)
            chip.ym2610_write(op & 3, value);
        else if (op < 0xE0)
            chip.ym2610_read(op & 3);
        else
            chip.ym2610_generate(out, 1 + value % 64);
    }
    chip.ym2610_generate(out, 64);
    return 0;
}
