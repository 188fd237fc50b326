// The generate with timed writes against the plain sequence it stands for:
// generate up to each write's frame, make the write, generate the rest. Two
// models run the same programs side by side, one through each path, and must
// agree on every output value, every port read and every call they make on
// their host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ymfm/ym2610.h"

namespace {

using ymfm::ym_timed_write;

// The YM2610's FM channels are the OPN's 1, 2, 4 and 5; 0 and 3 stay silent.
constexpr uint8_t CHIP_CHANNELS = 0x36;
constexpr uint32_t ROM_SIZE = 1u << 20;

// A plain LCG so the programs are the same on every platform.
struct lcg {
    // Each step computes state * 1664525 + 1013904223 modulo 2^32, with the unsigned wrap doing
    // the modulo. The same start value gives the same run of numbers.
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        // The multiplier and the increment are both odd, so bit 0 of the state merely alternates.
        // Dropping the low 8 bits keeps such short cycles out of below() and leaves a 24-bit
        // result.
        return state >> 8;
    }
    // n must not be zero. The result runs from 0 to n - 1, which is why callers that want a closed
    // range pass one more, as write_frames() does with frames + 1.
    uint32_t below(uint32_t n) { return next() % n; }
    uint8_t byte() { return uint8_t(next()); }
    bool chance(uint32_t percent) { return below(100) < percent; }
};

// 1 MB of noise behind both ADPCM units: any sample placed in it is loud.
const std::vector<uint8_t> &sample_rom() {
    // Built once, on first use, and shared by the buses of both models. The fixed seed means the
    // two chips fetch identical bytes, so a difference in sound can't come from the ROM.
    static const std::vector<uint8_t> rom = [] {
        std::vector<uint8_t> bytes(ROM_SIZE);
        lcg g{0x5EED};
        for (uint8_t &b : bytes) b = g.byte();
        return bytes;
    }();
    return rom;
}

// Serves the ROM and logs every other call the chip makes on its host, in
// order. Timers are not clocked; the harness fires the armed ones between calls.
struct rom_bus : ymfm::ymfm_interface {
    // Each entry holds the kind of call from bit 40 up (1 timer, 2 busy, 3 irq) and its arguments
    // below. Nothing clears the log, so a comparison covers all calls since the twins were built.
    std::vector<int64_t> log;
    // Set while the chip's last request for that timer had a duration of zero or more. A negative
    // duration disarms it.
    bool armed[2] = {false, false};

    uint8_t ym_fetch_byte(ymfm::ym_access_kind kind, uint32_t address) override {
        if (kind == ymfm::YM_ACCESS_IO) return 0;
        // Random register writes can point a sample past the 1 MB, so addresses out of range read
        // as 0 instead of running off the vector.
        return address < ROM_SIZE ? sample_rom()[address] : 0;
    }
    void ym_schedule_timer(uint32_t timer, int32_t duration) override {
        armed[timer & 1] = duration >= 0;
        // The cast to uint32_t matters for a negative duration: -1 must become 0xFFFFFFFF in the
        // low half. Sign-extended to 64 bits it would set all the upper bits and wipe out the call
        // kind and the timer number.
        log.push_back(int64_t(1) << 40 | int64_t(timer) << 32 | uint32_t(duration));
    }
    void ym_mark_busy(uint32_t clocks) override { log.push_back(int64_t(2) << 40 | clocks); }
    void ym_irq_changed(bool asserted) override { log.push_back(int64_t(3) << 40 | asserted); }
};

// Gathered by twin_chips::call() alone; frames made by plain_run() are not counted. The tests
// check these sums at the end, so that a program which fell silent can't pass by comparing zeros
// with zeros.
struct call_stats {
    uint64_t frames = 0;
    uint64_t loud_frames = 0;  // FM + ADPCM non-zero on either side
    uint64_t ssg_frames = 0;   // SSG non-zero
    uint32_t flag_calls = 0;   // calls after which some end flag was up
};

// One model driven through the timed generate, one through the plain sequence.
class twin_chips {
public:
    // Both models get the same channel mask, mode and reset in the same order, so any later
    // difference comes from the two generate paths.
    twin_chips(uint8_t output_mode, uint8_t channels) : timed_(timed_bus_, channels), plain_(plain_bus_, channels) {
        for (ymfm::ym2610_model *m : {&timed_, &plain_}) {
            m->output_mode = output_mode;
            m->ym2610_apply_output_mode();
            m->ym2610_reset();
        }
    }

    // For writes made outside a timed call. They must reach both models, or the twins part before
    // the comparison starts.
    void write_both(uint32_t port, uint8_t value) {
        timed_.ym2610_write(port, value);
        plain_.ym2610_write(port, value);
    }

    // One call on both models; then the reads, the host logs, and the armed
    // timers fired on both.
    testing::AssertionResult call(uint32_t frames, const std::vector<ym_timed_write> &writes, call_stats &stats) {
        // Fills the buffers before the calls. They are 4 values longer than asked for and are
        // compared over their full size, so a path that alone writes past `frames`, or alone
        // leaves a frame unwritten, shows up as a difference.
        constexpr int32_t GUARD = 0x7EADBEEF;
        const size_t size = frames + 4;
        // 0 to 2 are left, right and SSG from the timed model, 3 to 5 the same from the plain one,
        // so out[k] is compared with out[k + 3].
        std::vector<int32_t> out[6];
        for (auto &o : out) o.assign(size, GUARD);
        // With no writes the count is 0 and the data pointer of the empty vector may be null.
        timed_.ym2610_generate(out[0].data(), out[1].data(), out[2].data(), frames, writes.data(),
                               uint32_t(writes.size()));
        uint32_t done = 0;
        // Writes must be sorted by frame and lie within 0 to `frames`, or the unsigned w.frame -
        // done wraps to a huge length. For 600 frames with writes at 100, 100 and 300, the plain
        // model generates 100, 0, 200 and finally 300 frames, with one write after each of the
        // first three.
        for (const ym_timed_write &w : writes) {
            plain_.ym2610_generate(out[3].data() + done, out[4].data() + done, out[5].data() + done, w.frame - done);
            done = w.frame;
            plain_.ym2610_write(w.port, w.value);
        }
        // The rest of the call. It is 0 frames long when the last write sits at `frames`, and such
        // a write is first heard in the next call.
        plain_.ym2610_generate(out[3].data() + done, out[4].data() + done, out[5].data() + done, frames - done);

        static const char *const NAMES[3] = {"left", "right", "ssg"};
        for (size_t i = 0; i < size; i++) {
            for (int k = 0; k < 3; k++) {
                if (out[k][i] != out[k + 3][i])
                    return testing::AssertionFailure() << NAMES[k] << " differs at frame " << i << " of " << frames
                                                       << ": timed " << out[k][i] << ", sequence " << out[k + 3][i];
            }
        }
        // Stops at `frames`, as the guard values behind it are not zero and would count as sound.
        // The outputs have been found equal by now, so counting one side is enough.
        for (size_t i = 0; i < frames; i++) {
            stats.loud_frames += out[3][i] != 0 || out[4][i] != 0;
            stats.ssg_frames += out[5][i] != 0;
        }
        stats.frames += frames;
        if (auto r = same_state(); !r) return r;
        // This extra read goes to the plain model alone, so it relies on a read of port 2 leaving
        // the chip's state as it was.
        stats.flag_calls += plain_.ym2610_read(2) != 0;
        // Fired after the comparison, so whatever the timers change is checked by the next call's
        // or plain run's same_state().
        fire_timers();
        return testing::AssertionSuccess();
    }

    // Frames made plainly on both, as a host does between timed calls.
    testing::AssertionResult plain_run(uint32_t frames) {
        // This form of generate puts left, right and SSG of a frame next to each other, three
        // values per frame. Index 7 is therefore frame 2, value 1.
        std::vector<int32_t> a(3 * size_t(frames)), b(3 * size_t(frames));
        timed_.ym2610_generate(a.data(), frames);
        plain_.ym2610_generate(b.data(), frames);
        for (size_t i = 0; i < a.size(); i++)
            if (a[i] != b[i])
                return testing::AssertionFailure() << "plain frame " << i / 3 << " value " << i % 3 << " differs: "
                                                   << a[i] << " after timed calls, " << b[i] << " after the sequence";
        return same_state();
    }

private:
    // The ports are read before the logs are compared, so a host call caused by a read is compared
    // as well.
    testing::AssertionResult same_state() {
        for (uint32_t port = 0; port < 4; port++) {
            uint8_t t = timed_.ym2610_read(port), p = plain_.ym2610_read(port);
            if (t != p)
                return testing::AssertionFailure() << "read of port " << port << ": timed " << int(t) << ", sequence "
                                                   << int(p);
        }
        if (timed_bus_.log != plain_bus_.log) {
            // Finds the first entry that differs. If one log is just the beginning of the other, i
            // ends at the length of the shorter one.
            size_t i = 0;
            while (i < timed_bus_.log.size() && i < plain_bus_.log.size() && timed_bus_.log[i] == plain_bus_.log[i]) i++;
            return testing::AssertionFailure() << "host calls differ from call " << i << " on (" << timed_bus_.log.size()
                                               << " against " << plain_bus_.log.size() << ")";
        }
        return testing::AssertionSuccess();
    }

    // Call it after same_state() has passed: the armed flags follow from the logged timer calls,
    // so equal logs mean equal flags and both models get the same timers. The flags are not
    // cleared here; they change only when the chip schedules or cancels a timer.
    void fire_timers() {
        for (uint32_t t = 0; t < 2; t++) {
            if (timed_bus_.armed[t]) timed_bus_.engine_callbacks->fm_timer_fired(t);
            if (plain_bus_.armed[t]) plain_bus_.engine_callbacks->fm_timer_fired(t);
        }
    }

    // The buses stand before the models because members are built in this order and destroyed in
    // reverse: each model is handed its bus in the constructor and must not outlive it.
    rom_bus timed_bus_, plain_bus_;
    ymfm::ym2610_model timed_, plain_;
};

// A register write as the pair of port writes it takes.
using port_write = std::pair<uint8_t, uint8_t>;

// Bank 0 uses port 0 for the address and port 1 for the data, bank 1 ports 2 and 3. So reg(ops, 1,
// 0xB4, 0xC0) appends {2, 0xB4} and {3, 0xC0}. The address has to come first.
void reg(std::vector<port_write> &ops, int bank, uint8_t r, uint8_t v) {
    ops.push_back({uint8_t(2 * bank), r});
    ops.push_back({uint8_t(2 * bank + 1), v});
}

// Not in rising order, because the OPN's registers place S3 (offset 4) before S2 (offset 8).
constexpr uint8_t OP_OFFSETS[4] = {0, 8, 4, 12};  // S1, S2, S3, S4

// Channel 0-5: an audible voice at its own pitch, keyed on. S1, S3 and S4
// sound (algorithm 7), so the special mode's separate pitches are heard too.
void voice(std::vector<port_write> &ops, int channel, uint8_t tl = 0x08) {
    const int bank = channel / 3;
    const uint8_t slot = uint8_t(channel % 3);
    for (int op = 0; op < 4; op++) {
        const uint8_t o = uint8_t(OP_OFFSETS[op] + slot);
        reg(ops, bank, uint8_t(0x30 + o), uint8_t(0x01 + op));
        // 0x7F is the greatest attenuation, so S2 (op 1) is silent while the others take the
        // requested level.
        reg(ops, bank, uint8_t(0x40 + o), op == 1 ? 0x7F : tl);
        reg(ops, bank, uint8_t(0x50 + o), 0x1F);
        // With no decay in 0x60 and 0x70 the note holds its level after the fast attack until it
        // is keyed off, which keeps long programs audible.
        reg(ops, bank, uint8_t(0x60 + o), 0x00);
        reg(ops, bank, uint8_t(0x70 + o), 0x00);
        reg(ops, bank, uint8_t(0x80 + o), 0x0F);
        reg(ops, bank, uint8_t(0x90 + o), 0x00);
    }
    // The high byte goes first because it is only latched; the pitch changes when the low byte in
    // 0xA0 is written. Channels 0 and 4 both get 0x20 here but differ in the low byte, 0x40
    // against 0xC4.
    reg(ops, bank, uint8_t(0xA4 + slot), uint8_t(0x20 | channel % 4));
    reg(ops, bank, uint8_t(0xA0 + slot), uint8_t(0x40 + 0x21 * channel));
    reg(ops, bank, uint8_t(0xB0 + slot), 0x07);
    reg(ops, bank, uint8_t(0xB4 + slot), 0xC0);
    // Key on comes last, when the voice is complete. The channel code puts the bank in bit 2:
    // channel 4 is bank 1, slot 1, giving 0xF5, with the upper four bits keying all operators.
    reg(ops, 0, 0x28, uint8_t(0xF0 | (bank << 2) | slot));
}

// ADPCM-A channel c plays `units` 256-byte blocks from block `start`.
void adpcm_a_sample(std::vector<port_write> &ops, int c, uint32_t start, uint32_t units, uint8_t level = 0xDF) {
    // The end block is inclusive, so units must be at least 1. Start 0x60 with 4 units ends at
    // block 0x63.
    const uint32_t end = start + units - 1;
    reg(ops, 1, uint8_t(0x10 + c), uint8_t(start));
    reg(ops, 1, uint8_t(0x18 + c), uint8_t(start >> 8));
    reg(ops, 1, uint8_t(0x20 + c), uint8_t(end));
    reg(ops, 1, uint8_t(0x28 + c), uint8_t(end >> 8));
    reg(ops, 1, uint8_t(0x08 + c), level);
    // Starting the channel comes last, after its addresses and level are in place.
    reg(ops, 1, 0x00, uint8_t(1u << c));
}

void adpcm_b_sample(std::vector<port_write> &ops, uint32_t start, uint32_t units, uint16_t delta_n, uint8_t control) {
    const uint32_t end = start + units - 1;
    reg(ops, 0, 0x11, 0xC0);
    reg(ops, 0, 0x12, uint8_t(start));
    reg(ops, 0, 0x13, uint8_t(start >> 8));
    reg(ops, 0, 0x14, uint8_t(end));
    reg(ops, 0, 0x15, uint8_t(end >> 8));
    reg(ops, 0, 0x19, uint8_t(delta_n));
    reg(ops, 0, 0x1A, uint8_t(delta_n >> 8));
    reg(ops, 0, 0x1B, 0xC0);
    // The control byte carries the start bit, so it follows the addresses, rate and level.
    reg(ops, 0, 0x10, control);
}

// Everything sounding: six FM voices, short ADPCM-A samples, ADPCM-B, SSG tone A.
std::vector<port_write> sounding_setup() {
    std::vector<port_write> ops;
    // Channels 0 and 3 are programmed too. They make no sound under CHIP_CHANNELS, but their
    // writes still pass through both paths.
    for (int c = 0; c < 6; c++) voice(ops, c);
    reg(ops, 1, 0x01, 0x3F);
    for (int c = 0; c < 6; c++) adpcm_a_sample(ops, c, uint32_t(0x20 * c), uint32_t(1 + c));
    adpcm_b_sample(ops, 0x200, 8, 0x8000, 0x80);
    reg(ops, 0, 0x00, 0x40);
    // The mixer bits are active low: 0x3E clears just bit 0 and so enables tone A alone.
    reg(ops, 0, 0x07, 0x3E);
    reg(ops, 0, 0x08, 0x0F);
    return ops;
}

// ---- Random programs ------------------------------------------------------------

// An endless stream of port writes, FM channel registers most of all, with
// address writes split from their data and interleaved with the other bank.
class write_stream {
public:
    explicit write_stream(uint32_t seed) : rng_{seed} {}

    // Hands out one port write at a time and refills from action() when empty. An address and its
    // data can therefore land on different frames, or in different calls, while their order stays
    // intact.
    port_write next() {
        while (pending_.empty()) action();
        port_write w = pending_.front();
        pending_.erase(pending_.begin());
        return w;
    }

private:
    // One FM channel register, either bank, the ignored slot 3 now and then.
    void fm_channel_reg(std::vector<port_write> &ops) {
        const int bank = int(rng_.below(2));
        const uint8_t slot = uint8_t(rng_.chance(8) ? 3 : rng_.below(3));
        const uint32_t kind = rng_.below(10);
        if (kind < 6) {
            const uint8_t base = uint8_t(0x30 + 0x10 * rng_.below(7));
            // Base, operator and slot add up to the register: 0x40 with offset 8 and slot 2 is
            // 0x4A, the level of S2 on the bank's third channel.
            const uint8_t r = uint8_t(base + OP_OFFSETS[rng_.below(4)] + slot);
            uint8_t v = rng_.byte();
            // Mostly levels that can be heard, with full attenuation as the exception. Evenly
            // spread levels would leave much of the program too quiet to reveal a misplaced write.
            if (base == 0x40) v = rng_.chance(85) ? uint8_t(rng_.below(0x30)) : 0x7F;
            if (base == 0x50) v |= 0x10;  // attacks quick enough to be heard
            if (base == 0x90 && rng_.chance(60)) v = 0;
            reg(ops, bank, r, v);
        } else if (kind < 8) {
            // Latch and low byte, often for different channels or banks.
            reg(ops, bank, uint8_t(0xA4 + slot), uint8_t(rng_.below(0x40)));
            // In the other 30 percent the latched high byte is left waiting, to be picked up by
            // whichever low byte comes later in the stream.
            if (rng_.chance(70)) {
                const int bank2 = rng_.chance(70) ? bank : 1 - bank;
                reg(ops, bank2, uint8_t(0xA0 + (rng_.chance(70) ? slot : rng_.below(4))), rng_.byte());
            }
        } else {
            reg(ops, bank, uint8_t((kind == 8 ? 0xB0 : 0xB4) + slot), rng_.byte());
        }
    }

    void key(std::vector<port_write> &ops) {
        // Three times in four all operators are keyed on; otherwise the upper four bits are
        // random, and 0 keys the channel off. Bit 2 picks the bank, and the low two bits may be 3,
        // which names no channel.
        uint8_t v = uint8_t((rng_.below(4) == 0 ? rng_.byte() & 0xF0 : 0xF0) | (rng_.byte() & 4) | rng_.below(4));
        reg(ops, 0, 0x28, v);
    }

    void fm_global(std::vector<port_write> &ops) {
        switch (rng_.below(6)) {
        case 0: reg(ops, 0, 0x22, uint8_t(rng_.byte() & 0x0F)); break;
        case 1: reg(ops, 0, 0x27, uint8_t((rng_.byte() & 0xC0) | (rng_.byte() & 0x3F))); break;
        case 2: reg(ops, 0, uint8_t(0x24 + rng_.below(3)), rng_.byte()); break;
        case 3:
        case 4: {
            // Special-mode pitches: latch and low byte, bank 1 ignored.
            const int bank = rng_.chance(80) ? 0 : 1;
            reg(ops, bank, uint8_t(0xAC + rng_.below(3)), uint8_t(rng_.below(0x40)));
            reg(ops, rng_.chance(85) ? 0 : 1, uint8_t(0xA8 + rng_.below(3)), rng_.byte());
            break;
        }
        // Any address from 0x20 to 0x2F in either bank, including ones without a function there.
        default: reg(ops, int(rng_.below(2)), uint8_t(0x20 + rng_.below(16)), rng_.byte()); break;
        }
    }

    void adpcm_a(std::vector<port_write> &ops) {
        const int c = int(rng_.below(6));
        switch (rng_.below(7)) {
        case 0:
        case 1:
        // The level has bit 4 forced on, so it lies in the louder half, 0x10 to 0x1F, and 0xC0
        // sends it to both sides.
        case 2: adpcm_a_sample(ops, c, rng_.below(0x0FF0), 1 + rng_.below(3), uint8_t(0xC0 | rng_.below(32) | 0x10)); break;
        // Bit 7 turns the same mask from a start into a stop, one time in five. A start here
        // replays whatever addresses the channels hold.
        case 3: reg(ops, 1, 0x00, uint8_t((rng_.chance(20) ? 0x80 : 0) | (rng_.byte() & 0x3F))); break;
        case 4: reg(ops, 1, 0x01, uint8_t(rng_.chance(80) ? 0x20 | rng_.below(0x20) : rng_.byte())); break;
        case 5: reg(ops, 1, uint8_t(0x08 + c), rng_.byte()); break;
        default: {
            const uint8_t r = uint8_t(0x10 + 8 * rng_.below(4) + c);
            // r & 8 picks out the high address bytes, 0x18 and 0x28 plus the channel. Kept below
            // 16 they give blocks up to 0x0FFF, whose last byte is the last one of the 1 MB ROM.
            reg(ops, 1, r, (r & 8) ? uint8_t(rng_.below(16)) : rng_.byte());
            break;
        }
        }
    }

    void adpcm_b(std::vector<port_write> &ops) {
        if (rng_.chance(40)) {
            static constexpr uint8_t CONTROLS[3] = {0x80, 0x90, 0x80};
            // The rate runs from 0x2000 to 0xFFFF, so it fits 16 bits. Samples of one or two
            // blocks end soon, and those without the repeat bit (0x10) can raise the end flag.
            adpcm_b_sample(ops, rng_.below(0x0FF0), 1 + rng_.below(2), uint16_t(0x2000 + rng_.below(0xE000)),
                           CONTROLS[rng_.below(3)]);
            return;
        }
        const uint8_t r = uint8_t(0x10 + rng_.below(12));
        static constexpr uint8_t CONTROLS[5] = {0x00, 0x01, 0x80, 0x90, 0x81};
        uint8_t v = rng_.byte();
        if (r == 0x10) v = CONTROLS[rng_.below(5)];
        if (r == 0x13 || r == 0x15) v &= 0x0F;
        reg(ops, 0, r, v);
    }

    void ssg(std::vector<port_write> &ops) {
        // Registers 0 to 13 only; 14 and 15 are the SSG's I/O ports.
        const uint8_t r = uint8_t(rng_.below(14));
        uint8_t v = rng_.byte();
        // Levels are mostly 10 to 15 so that the SSG stays audible. The rest may set bit 4, which
        // hands the level to the envelope.
        if (r >= 0x08 && r <= 0x0A) v = rng_.chance(80) ? uint8_t(0x0A + rng_.below(6)) : uint8_t(v & 0x1F);
        reg(ops, 0, r, v);
    }

    void action() {
        std::vector<port_write> ops;
        // The limits below are cumulative: under 40 is an FM channel register, 40 to 49 a key
        // write, 50 to 52 a whole voice, and so on up to 98 and 99, a single write to a random
        // port.
        const uint32_t pick = rng_.below(100);
        if (pick < 40) fm_channel_reg(ops);
        else if (pick < 50) key(ops);
        else if (pick < 53) voice(ops, int(rng_.below(6)), uint8_t(rng_.below(0x20)));
        else if (pick < 58) fm_global(ops);
        else if (pick < 68) adpcm_a(ops);
        else if (pick < 76) adpcm_b(ops);
        else if (pick < 84) ssg(ops);
        else if (pick < 88) reg(ops, 0, 0x1C, rng_.chance(50) ? 0 : rng_.byte());
        else if (pick < 96) {
            // The address of one bank, a whole write to the other, then the data.
            std::vector<port_write> first, second;
            fm_channel_reg(first);
            if (rng_.chance(50)) adpcm_a(second);
            else fm_channel_reg(second);
            // Both use the same address port, so a second address would replace the first before
            // its data arrived. They are put one after the other instead.
            if (first[0].first == second[0].first) {
                ops = first;
                ops.insert(ops.end(), second.begin(), second.end());
            } else {
                // Each group holds at least one address and data pair, so the indices are valid.
                // With {0, 0x4A}, {1, 0x10} and {2, 0x08}, {3, 0xDF} the order becomes 0x4A, 0x08,
                // 0xDF, 0x10. What is left of either group follows.
                ops.push_back(first[0]);
                ops.insert(ops.end(), second.begin(), second.begin() + 2);
                ops.push_back(first[1]);
                ops.insert(ops.end(), first.begin() + 2, first.end());
                ops.insert(ops.end(), second.begin() + 2, second.end());
            }
        } else if (pick < 98) {
            // A second data write to whatever address a bank holds.
            ops.push_back({uint8_t(1 + 2 * rng_.below(2)), rng_.byte()});
        } else {
            ops.push_back({uint8_t(rng_.below(4)), rng_.byte()});
        }
        pending_.insert(pending_.end(), ops.begin(), ops.end());
    }

    lcg rng_;
    std::vector<port_write> pending_;
};

// From 0 to 2524 frames, with the empty and one-frame calls given a share of their own because
// they are the edge cases.
uint32_t call_length(lcg &rng) {
    const uint32_t pick = rng.below(100);
    if (pick < 8) return 0;
    if (pick < 15) return 1;
    if (pick < 45) return 2 + rng.below(40);
    if (pick < 72) return 42 + rng.below(360);
    if (pick < 88) return 250 + rng.below(850);
    return 1025 + rng.below(1500);
}

uint32_t write_count(lcg &rng) {
    const uint32_t pick = rng.below(100);
    if (pick < 15) return 0;
    if (pick < 50) return 1 + rng.below(4);
    if (pick < 88) return 5 + rng.below(26);
    return 31 + rng.below(100);
}

// Frames for `count` writes in order: many at 0 or at the end, runs on one frame.
std::vector<uint32_t> write_frames(lcg &rng, uint32_t frames, uint32_t count) {
    // The caller pairs these with writes taken in stream order, so sorting the frames alone keeps
    // the order of the port writes.
    std::vector<uint32_t> at(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t pick = rng.below(100);
        if (pick < 10) at[i] = 0;
        else if (pick < 20) at[i] = frames;
        else if (pick < 40 && i > 0) at[i] = at[i - 1];
        else at[i] = rng.below(frames + 1);
    }
    std::sort(at.begin(), at.end());
    return at;
}

// The parameters are the seed of the program and the output mode of both chips.
class TimedGenerateRandom : public testing::TestWithParam<std::tuple<uint32_t, uint8_t>> {};

TEST_P(TimedGenerateRandom, MatchesTheSequenceOfCalls) {
    const auto [seed, mode] = GetParam();
    twin_chips chips(mode, CHIP_CHANNELS);
    lcg rng{seed};
    // The seed is altered so that the writes don't draw the same numbers as the lengths and
    // frames.
    write_stream stream(seed ^ 0xA5A5A5A5u);
    call_stats stats;

    // The setup itself goes in as the first call's writes, spread over it.
    {
        std::vector<ym_timed_write> writes;
        const auto setup = sounding_setup();
        // The setup is 494 port writes, more than there are frames, so many of them share a frame.
        const std::vector<uint32_t> at = write_frames(rng, 300, uint32_t(setup.size()));
        for (size_t i = 0; i < setup.size(); i++) writes.push_back({at[i], setup[i].first, setup[i].second});
        ASSERT_TRUE(chips.call(300, writes, stats)) << "setup call";
    }
    for (int c = 0; c < 80; c++) {
        // Now and then both models run on without writes, which shows state that a timed call left
        // wrong although its own output matched.
        if (rng.chance(8)) {
            ASSERT_TRUE(chips.plain_run(1 + rng.below(600))) << "after call " << c;
            continue;
        }
        const uint32_t frames = call_length(rng);
        const std::vector<uint32_t> at = write_frames(rng, frames, write_count(rng));
        std::vector<ym_timed_write> writes;
        for (uint32_t f : at) {
            const port_write w = stream.next();
            writes.push_back({f, w.first, w.second});
        }
        // Stops at the first mismatch, since models that have parted would go on differing and
        // hide where it began.
        ASSERT_TRUE(chips.call(frames, writes, stats)) << "call " << c << " (" << frames << " frames, " << writes.size()
                                                       << " writes)";
    }
    // Longer than any timed call, to give a hidden difference time to become audible.
    ASSERT_TRUE(chips.plain_run(3000)) << "after the last call";

    // The program has to be heard for a misplaced write to show.
    EXPECT_GT(stats.loud_frames, stats.frames * 7 / 10) << stats.loud_frames << " of " << stats.frames;
    EXPECT_GT(stats.ssg_frames, stats.frames / 4) << stats.ssg_frames << " of " << stats.frames;
    EXPECT_GE(stats.flag_calls, 5u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TimedGenerateRandom,
                         testing::Combine(testing::Values(1u, 2024u, 77001u, 0xC0FFEEu), testing::Values(uint8_t(0), uint8_t(2))),
                         [](const auto &info) {
                             // Gives names such as seed2024_mode0. They must be unique and hold
                             // only letters, digits and underscores.
                             return "seed" + std::to_string(std::get<0>(info.param)) + "_mode" +
                                    std::to_string(int(std::get<1>(info.param)));
                         });

// ---- Hand-written traps ----------------------------------------------------------

struct timed_call {
    // The writes of a call must be in frame order and no later than this count, as
    // twin_chips::call() requires.
    uint32_t frames;
    std::vector<ym_timed_write> writes;
};

struct trap_case {
    const char *name;
    // Run in order on one pair of chips, so latched addresses and masks carry over from call to
    // call.
    std::vector<timed_call> calls;
};

TEST(TimedGenerateTraps, LatchesFlagsAndEdges) {
    // Port shorthands: address and data of bank 0 and bank 1.
    constexpr uint8_t A0 = 0, D0 = 1, A1 = 2, D1 = 3;
    // Each write is {frame, port, value}. In the first case channel 1 takes 0x2A with 0x55 at
    // frame 300, and the 0x11 latched at 400 stays unused for want of a low byte. Data entries
    // without an address before them reuse the one last written.
    const trap_case cases[] = {
        {"a latch written for absent channel 0 feeds channel 1, a later latch does not",
         {{600, {{100, A0, 0xA4}, {100, D0, 0x2A}, {300, A0, 0xA1}, {300, D0, 0x55}, {400, A0, 0xA5}, {400, D0, 0x11}}}}},
        {"two latches on one frame: the low byte takes the second",
         {{500, {{50, A0, 0xA5}, {50, D0, 0x1B}, {50, A0, 0xA6}, {50, D0, 0x33}, {50, A0, 0xA1}, {50, D0, 0x80}}}}},
        {"a bank-1 latch feeds a bank-0 low byte and back",
         {{700, {{20, A1, 0xA5}, {20, D1, 0x2C}, {200, A0, 0xA2}, {200, D0, 0x10}, {201, A0, 0xA4},
                 {201, D0, 0x13}, {450, A1, 0xA2}, {450, D1, 0x70}}}}},
        {"special-mode latches are their own and shared by the three operators",
         {{900, {{0, A0, 0x27}, {0, D0, 0x40}, {50, A0, 0xAC}, {50, D0, 0x22}, {60, A0, 0xAD}, {60, D0, 0x1A},
                 {70, A0, 0xA6}, {70, D0, 0x05}, {200, A0, 0xA8}, {200, D0, 0x90}, {240, A0, 0xAE}, {240, D0, 0x2F},
                 {250, A0, 0xA9}, {250, D0, 0x44}, {300, A0, 0xA2}, {300, D0, 0x66}, {600, A0, 0xAA},
                 {600, D0, 0x01}, {800, A0, 0x27}, {800, D0, 0x00}}}}},
        {"bank-1 special-mode registers and slot 3 are ignored",
         {{500, {{0, A0, 0x27}, {0, D0, 0x40}, {50, A1, 0xAC}, {50, D1, 0x3F}, {60, A1, 0xA8}, {60, D1, 0x12},
                 {100, A0, 0xA8}, {100, D0, 0xC3}, {150, A0, 0xA7}, {150, D0, 0x3F}, {160, A0, 0xA3},
                 {160, D0, 0x00}, {170, A1, 0xB3}, {170, D1, 0x00}}}}},
        {"an address at one frame, the other bank in between, the data much later",
         {{400, {{5, A0, 0x28}, {7, A1, 0xB5}, {7, D1, 0x80}, {30, D0, 0x02}, {31, A1, 0x41}, {200, A0, 0xB1},
                 {399, D1, 0x7F}, {400, D0, 0x00}}}}},
        {"an address at the end of one call, its data at the start of the next",
         {{300, {{300, A0, 0xB2}, {300, A1, 0x4D}}}, {300, {{0, D0, 0x04}, {150, D1, 0x00}}}, {0, {{0, A0, 0x28}}},
          {300, {{0, D0, 0x01}}}}},
        {"every channel keyed off and on at one frame",
         {{600, {{100, A0, 0x28}, {100, D0, 0x00}, {100, D0, 0x01}, {100, D0, 0x02}, {100, D0, 0x04}, {100, D0, 0x05},
                 {100, D0, 0x06}, {100, D0, 0xF1}, {350, D0, 0xF0}, {350, D0, 0x92}, {350, D0, 0xF5},
                 {350, D0, 0x66}, {350, D0, 0xF3}}}}},
        {"LFO, rates and feedback changed mid-call for every channel",
         {{1300, {{0, A0, 0x22}, {0, D0, 0x0F}, {0, A0, 0xB5}, {0, D0, 0xF7}, {0, A1, 0xB6}, {0, D1, 0x37},
                  {400, A0, 0x22}, {400, D0, 0x0A}, {700, A1, 0xB5}, {700, D1, 0x7F}, {900, A0, 0x22},
                  {900, D0, 0x00}, {1000, A0, 0xB1}, {1000, D0, 0x3C}}}}},
        {"an end flag raised while masked stays clear after the mask lifts",
         {{2000, {{10, A0, 0x1C}, {10, D0, 0x01}, {1800, D0, 0x00}}}}},
        {"a mask written at the call's last frame, and in a call of no frames",
         {{2500, {{2500, A0, 0x1C}, {2500, D0, 0x01}}}, {0, {{0, D0, 0x00}, {0, D0, 0x84}}},
          {1200, {{0, A0, 0x1C}, {0, D0, 0x00}}}}},
        {"ADPCM-A total level, pan, dump and restart mid-call",
         {{1500, {{40, A1, 0x01}, {40, D1, 0x10}, {90, A1, 0x09}, {90, D1, 0x5F}, {300, A1, 0x00}, {300, D1, 0x83},
                  {600, A1, 0x12}, {600, D1, 0x40}, {600, A1, 0x1A}, {600, D1, 0x00}, {601, A1, 0x22},
                  {601, D1, 0x41}, {601, A1, 0x2A}, {601, D1, 0x00}, {1100, A1, 0x00}, {1100, D1, 0x04}}}}},
        {"ADPCM-B rate, level, stop and restart mid-call",
         {{1400, {{100, A0, 0x1A}, {100, D0, 0xF0}, {300, A0, 0x1B}, {300, D0, 0x40}, {500, A0, 0x10},
                  {500, D0, 0x01}, {700, D0, 0x90}, {900, A0, 0x19}, {900, D0, 0x33}}}}},
        {"SSG tone, noise and envelope mid-call",
         {{1100, {{0, A0, 0x07}, {0, D0, 0x36}, {100, A0, 0x06}, {100, D0, 0x07}, {300, A0, 0x09}, {300, D0, 0x10},
                  {300, A0, 0x0B}, {300, D0, 0x20}, {300, A0, 0x0D}, {300, D0, 0x0E}, {700, A0, 0x01},
                  {700, D0, 0x01}, {1099, A0, 0x08}, {1099, D0, 0x00}}}}},
    };

    for (uint8_t mode : {uint8_t(0), uint8_t(2)}) {
        for (const trap_case &tc : cases) {
            twin_chips chips(mode, CHIP_CHANNELS);
            // Here the setup goes in through plain writes before the first frame, so each trap
            // starts on fresh chips with everything sounding.
            for (const port_write &w : sounding_setup()) chips.write_both(w.first, w.second);
            call_stats stats;
            for (size_t i = 0; i < tc.calls.size(); i++)
                ASSERT_TRUE(chips.call(tc.calls[i].frames, tc.calls[i].writes, stats))
                    << tc.name << ", mode " << int(mode) << ", call " << i;
            // Shows the effect of writes made at the very end of the last call, and of latches
            // that only matter later.
            ASSERT_TRUE(chips.plain_run(500)) << tc.name << ", mode " << int(mode);
            EXPECT_GT(stats.loud_frames, stats.frames * 9 / 10) << tc.name;
        }
    }
}

}  // namespace
