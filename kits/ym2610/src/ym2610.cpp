// The chip: its four ports, the register banks and the frame loop.
#include <algorithm>

#include "units.h"

namespace ymfm {

namespace {
// How long a data write keeps the chip busy, in chip clocks.
constexpr uint32_t WRITE_BUSY_CLOCKS = 32;
// The frame loop takes the units over at most this many frames at a time.
constexpr uint32_t GENERATE_CHUNK = 256;
}  // namespace

ym2610_model::ym2610_model(ymfm_interface &intf, uint8_t fm_channel_mask) : engine_(intf, fm_channel_mask), tables_(&ym_get_tables()) {
    ym2610_reset();
}

void ym2610_model::ym2610_apply_output_mode() { active_output_mode_ = output_mode; }

void ym2610_model::ym2610_reset() {
    fm_reset(engine_.fm, engine_.channel_mask);
    engine_.intf.ym_schedule_timer(0, -1);
    engine_.intf.ym_schedule_timer(1, -1);
    ssg_reset(ssg_);
    adpcm_a_reset(adpcm_a_, *tables_);
    adpcm_b_reset(adpcm_b_);
    address_[0] = address_[1] = 0;
    end_flags_ = 0;
    flag_mask_ = 0;
    // The reset cleared the status; let the host see the interrupt line drop.
    engine_.fm.irq = true;
    engine_.fm_recheck_irq();
}

void ym2610_model::write_bank0(uint8_t reg, uint8_t value) {
    if (reg < 0x10) {
        ssg_write(ssg_, reg, value);
    } else if (reg < 0x1C) {
        adpcm_b_write(adpcm_b_, uint8_t(reg - 0x10), value);
    } else if (reg == 0x1C) {
        flag_mask_ = value & 0xBF;
        end_flags_ &= uint8_t(~flag_mask_);
    } else if (reg >= 0x20) {
        fm_write(engine_, 0, reg, value);
    }
}

void ym2610_model::write_bank1(uint8_t reg, uint8_t value) {
    if (reg < 0x30)
        adpcm_a_write(adpcm_a_, *tables_, reg, value);
    else
        fm_write(engine_, 1, reg, value);
}

void ym2610_model::ym2610_write(uint32_t port, uint8_t value) {
    switch (port & 3) {
    case 0: address_[0] = value; break;
    case 1:
        write_bank0(address_[0], value);
        engine_.intf.ym_mark_busy(WRITE_BUSY_CLOCKS);
        break;
    case 2: address_[1] = value; break;
    default:
        write_bank1(address_[1], value);
        engine_.intf.ym_mark_busy(WRITE_BUSY_CLOCKS);
        break;
    }
}

uint8_t ym2610_model::ym2610_read(uint32_t port) {
    switch (port & 3) {
    case 0: return uint8_t(engine_.fm.status | (engine_.intf.ym_query_busy() ? 0x80 : 0));
    case 1: return address_[0] < 0x10 ? ssg_.regs[address_[0]] : 0;
    case 2: return end_flags_;
    default: return 0;
    }
}

void ym2610_model::ym2610_generate(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames) {
    const ym_tables &t = *tables_;
    ymfm_interface &intf = engine_.intf;
    const bool average = active_output_mode_ != 0;
    while (frames > 0) {
        const uint32_t n = std::min(frames, GENERATE_CHUNK);
        // The FM writes the sums for the chunk; the other units run one after
        // the other over it, adding in. They meet only in the end flags, which
        // they only set.
        fm_generate(engine_.fm, t, left, right, n);
        adpcm_a_generate(adpcm_a_, intf, end_flags_, left, right, n);
        adpcm_b_generate(adpcm_b_, intf, end_flags_, left, right, n);
        ssg_generate(ssg_, t, average, ssg, n);
        // FM and ADPCM share one 16-bit DAC.
        for (uint32_t i = 0; i < n; i++) {
            left[i] = std::clamp(left[i], -32768, 32767);
            right[i] = std::clamp(right[i], -32768, 32767);
        }
        left += n;
        right += n;
        ssg += n;
        frames -= n;
    }
    // No write comes between the frames of one call, so the mask stands.
    end_flags_ &= uint8_t(~flag_mask_);
}

void ym2610_model::ym2610_generate(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames,
                                   const ym_timed_write *writes, uint32_t count) {
    uint32_t done = 0;
    for (uint32_t w = 0; w < count; w++) {
        const uint32_t at = std::min(writes[w].frame, frames);
        ym2610_generate(left + done, right + done, ssg + done, at - done);
        done = at;
        ym2610_write(writes[w].port, writes[w].value);
    }
    ym2610_generate(left + done, right + done, ssg + done, frames - done);
}

void ym2610_model::ym2610_generate(int32_t *out, uint32_t frames) {
    int32_t left[GENERATE_CHUNK], right[GENERATE_CHUNK], ssg[GENERATE_CHUNK];
    while (frames > 0) {
        const uint32_t n = std::min(frames, GENERATE_CHUNK);
        ym2610_generate(left, right, ssg, n);
        for (uint32_t i = 0; i < n; i++) {
            out[3 * i + 0] = left[i];
            out[3 * i + 1] = right[i];
            out[3 * i + 2] = ssg[i];
        }
        out += 3 * n;
        frames -= n;
    }
}

}  // namespace ymfm
