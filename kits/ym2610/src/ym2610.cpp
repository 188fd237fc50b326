// The chip: its four ports, the register banks and the frame loop.
#include <algorithm>

#include "units.h"

namespace ymfm {

namespace {
// How long a data write keeps the chip busy, in chip clocks.
constexpr uint32_t WRITE_BUSY_CLOCKS = 32;
// The three-value generate goes through the arrays this many frames at a time.
constexpr uint32_t GENERATE_CHUNK = 256;

// A write every unit shares, which ends a span of a timed generate.
struct shared_write {
    uint32_t frame;
    uint8_t reg;
    uint8_t value;
    uint16_t data_writes_before;  // in the piece, for the host's busy marks
};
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

void ym2610_model::generate_span(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames,
                                 const fm_channel_write *fm_writes, uint32_t fm_count, const unit_write *writes,
                                 uint32_t count) {
    const ym_tables &t = *tables_;
    ymfm_interface &intf = engine_.intf;
    const bool average = active_output_mode_ != 0;
    // The FM writes the sums; the other units run one after the other over
    // the span, adding in, each stopping only at its own writes. They meet
    // only in the end flags, which they only set.
    fm_generate(engine_, t, left, right, frames, fm_writes, fm_count);
    // Runs one unit over the span, stopping at each of its writes to make it.
    auto run_unit = [&](unit_kind unit, auto generate, auto write) {
        uint32_t done = 0;
        for (uint32_t w = 0; w <= count; w++) {
            if (w < count && writes[w].unit != unit) continue;
            const uint32_t at = w < count ? writes[w].frame : frames;
            if (at > done) generate(done, at - done);
            done = at;
            if (w < count) write(writes[w]);
        }
    };
    run_unit(
        UNIT_ADPCM_A,
        [&](uint32_t from, uint32_t n) { adpcm_a_generate(adpcm_a_, intf, end_flags_, left + from, right + from, n); },
        [&](const unit_write &w) { adpcm_a_write(adpcm_a_, t, w.reg, w.value); });
    run_unit(
        UNIT_ADPCM_B,
        [&](uint32_t from, uint32_t n) { adpcm_b_generate(adpcm_b_, intf, end_flags_, left + from, right + from, n); },
        [&](const unit_write &w) { adpcm_b_write(adpcm_b_, uint8_t(w.reg - 0x10), w.value); });
    run_unit(
        UNIT_SSG, [&](uint32_t from, uint32_t n) { ssg_generate(ssg_, t, average, ssg + from, n); },
        [&](const unit_write &w) { ssg_write(ssg_, w.reg, w.value); });
    // FM and ADPCM share one 16-bit DAC.
    for (uint32_t i = 0; i < frames; i++) {
        left[i] = std::clamp(left[i], -32768, 32767);
        right[i] = std::clamp(right[i], -32768, 32767);
    }
    // The flag mask changes only between spans, so it stood for the whole span.
    end_flags_ &= uint8_t(~flag_mask_);
}

void ym2610_model::ym2610_generate(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames) {
    generate_span(left, right, ssg, frames, nullptr, 0, nullptr, 0);
}

void ym2610_model::ym2610_generate(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames,
                                   const ym_timed_write *writes, uint32_t count) {
    // In pieces of at most FM_TIMED_WRITES writes, each piece ending at the
    // frame of its last write (the last piece at the end of the call).
    uint32_t done = 0;
    uint32_t w = 0;
    do {
        const uint32_t take = std::min(count - w, FM_TIMED_WRITES);
        const uint32_t end = w + take == count ? frames : std::clamp(writes[w + take - 1].frame, done, frames);
        generate_piece(left + done, right + done, ssg + done, end - done, writes + w, take, done);
        done = end;
        w += take;
    } while (w < count);
}

void ym2610_model::generate_piece(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames,
                                  const ym_timed_write *writes, uint32_t count, uint32_t first_frame) {
    fm_state &fm = engine_.fm;
    // Each write goes to the one unit (or FM channel) it changes, at its
    // frame within the piece, and to the span that ends at the next write
    // every unit shares (flag control, the FM's LFO, mode and timers).
    // Address writes and the F-number latches change nothing that sounds, so
    // they are made at once; the channel writes that read a latch carry the
    // value it had.
    fm_channel_write fm_writes[FM_TIMED_WRITES];
    uint16_t fm_span[FM_TIMED_WRITES];
    unit_write unit_writes[FM_TIMED_WRITES];
    shared_write shared[FM_TIMED_WRITES];
    uint32_t fm_count = 0, unit_count = 0, shared_count = 0;
    uint32_t data_writes = 0;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; i++) {
        // A frame before the one of the write before counts as that one.
        const uint32_t frame = std::clamp(writes[i].frame - std::min(writes[i].frame, first_frame), previous, frames);
        previous = frame;
        const uint32_t port = writes[i].port & 3;
        const uint8_t value = writes[i].value;
        if (!(port & 1)) {
            address_[port >> 1] = value;
            continue;
        }
        const uint32_t bank = port >> 1;
        const uint8_t reg = address_[bank];
        const auto span = uint16_t(shared_count);
        data_writes++;
        unit_kind unit = UNIT_NONE;
        if (bank == 0 && reg < 0x20) {
            unit = reg < 0x10 ? UNIT_SSG : reg < 0x1C ? UNIT_ADPCM_B : reg == 0x1C ? UNIT_SHARED : UNIT_NONE;
        } else if (bank == 1 && reg < 0x30) {
            unit = UNIT_ADPCM_A;
        } else {
            const int channel = fm_write_channel(bank, reg, value);
            if (channel >= 0) {
                fm_span[fm_count] = span;
                fm_writes[fm_count++] = {frame, uint8_t(channel), uint8_t(bank), reg, value, fm.fnum_latch,
                                         fm.special_fnum_latch};
            } else if (channel == FM_WRITE_SHARED) {
                unit = UNIT_SHARED;
            } else {
                fm_write(engine_, bank, reg, value);
            }
        }
        if (unit == UNIT_SHARED)
            shared[shared_count++] = {frame, reg, value, uint16_t(data_writes - 1)};
        else if (unit != UNIT_NONE)
            unit_writes[unit_count++] = {frame, unit, reg, value, span};
    }
    const uint8_t fnum_latch = fm.fnum_latch, special_fnum_latch = fm.special_fnum_latch;

    uint32_t span_start = 0, fm_first = 0, unit_first = 0, marks = 0;
    for (uint32_t s = 0; s <= shared_count; s++) {
        const uint32_t span_end = s < shared_count ? shared[s].frame : frames;
        // The span's writes, their frames counted from its start.
        uint32_t fm_last = fm_first, unit_last = unit_first;
        for (; fm_last < fm_count && fm_span[fm_last] == s; fm_last++) fm_writes[fm_last].sample -= span_start;
        for (; unit_last < unit_count && unit_writes[unit_last].span == s; unit_last++)
            unit_writes[unit_last].frame -= span_start;
        generate_span(left + span_start, right + span_start, ssg + span_start, span_end - span_start,
                      fm_writes + fm_first, fm_last - fm_first, unit_writes + unit_first, unit_last - unit_first);
        if (s < shared_count) {
            // The host sees the busy marks and what the shared write asks of it in the order of the writes.
            for (; marks < shared[s].data_writes_before; marks++) engine_.intf.ym_mark_busy(WRITE_BUSY_CLOCKS);
            write_bank0(shared[s].reg, shared[s].value);
        }
        span_start = span_end;
        fm_first = fm_last;
        unit_first = unit_last;
    }
    for (; marks < data_writes; marks++) engine_.intf.ym_mark_busy(WRITE_BUSY_CLOCKS);
    fm.fnum_latch = fnum_latch;
    fm.special_fnum_latch = special_fnum_latch;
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
