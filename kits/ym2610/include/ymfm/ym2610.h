// A model of the Yamaha YM2610 (OPNB): four-operator FM, the SSG (three
// square-wave tones, noise and the envelope), six ADPCM-A channels and the
// ADPCM-B (delta-T) channel, with the chip's four ports and its timers.
//
// The model is clocked in output frames of 144 chip clocks, the FM sample
// period; the host tells it nothing about the clock itself. Everything it
// needs from outside (sample ROM bytes, timer scheduling, the busy flag and
// the interrupt line) goes through a ymfm_interface that the host derives.
#pragma once

#include <cstdint>

namespace ymfm {

// What an external access of the chip is for.
enum ym_access_kind : uint8_t {
    YM_ACCESS_IO = 0,       // the SSG's I/O ports
    YM_ACCESS_ADPCM_A = 1,  // ADPCM-A sample data
    YM_ACCESS_ADPCM_B = 2,  // ADPCM-B sample data
};

// The chip engine's side of the scheduling protocol: the host's interface
// calls these back, at once or later, to carry out what the engine asked for.
class ymfm_engine_callbacks {
public:
    // Carries out a write of the mode register 0x27 (timer control).
    virtual void fm_apply_mode(uint8_t value) = 0;
    // Re-evaluates the interrupt output after the status flags changed.
    virtual void fm_recheck_irq() = 0;
    // Timer 0 (A) or 1 (B) has run out.
    virtual void fm_timer_fired(uint32_t timer) = 0;

protected:
    ~ymfm_engine_callbacks() = default;
};

// What the chip needs from its host. The defaults give a chip without timers,
// never busy, with no interrupt line and nothing behind its external bus.
class ymfm_interface {
public:
    virtual ~ymfm_interface() = default;

    // The engine wants a mode-register write carried out; the default does it at once.
    virtual void ym_schedule_mode_write(uint8_t value) { engine_callbacks->fm_apply_mode(value); }
    // The engine wants its interrupt output re-evaluated; the default does it at once.
    virtual void ym_schedule_irq_check() { engine_callbacks->fm_recheck_irq(); }
    // Timer 0 (A) or 1 (B) should fire after `duration` chip clocks; a negative duration stops it.
    virtual void ym_schedule_timer(uint32_t timer, int32_t duration) { (void)timer; (void)duration; }
    // The chip is busy for the next `clocks` chip clocks.
    virtual void ym_mark_busy(uint32_t clocks) { (void)clocks; }
    virtual bool ym_query_busy() { return false; }
    // The interrupt output changed.
    virtual void ym_irq_changed(bool asserted) { (void)asserted; }
    // Reads one byte of the chip's external memory.
    virtual uint8_t ym_fetch_byte(ym_access_kind kind, uint32_t address) { (void)kind; (void)address; return 0; }
    // Writes one byte to the chip's external bus.
    virtual void ym_store_byte(ym_access_kind kind, uint32_t address, uint8_t value) { (void)kind; (void)address; (void)value; }

    // Set by the chip engine when it is constructed over this interface.
    ymfm_engine_callbacks *engine_callbacks = nullptr;
};

// ---- ADPCM decoders ----------------------------------------------------------
// One decoding step each, exposed because their arithmetic is the chip's own
// and worth checking on its own.

// ADPCM-A: a 12-bit accumulator that wraps, stepped through the 49-entry step table.
struct adpcm_a_decoder {
    int32_t accumulator = 0;  // -2048 .. 2047
    int32_t step_index = 0;   // 0 .. 48
};
// Decodes one 4-bit code and returns the new accumulator.
int32_t adpcm_a_decode(adpcm_a_decoder &decoder, uint8_t nibble);

// ADPCM-B (delta-T): a 16-bit saturating accumulator with an adaptive step.
struct adpcm_b_decoder {
    int32_t accumulator = 0;  // -32768 .. 32767
    int32_t step = 127;       // 127 .. 24576
};
int32_t adpcm_b_decode(adpcm_b_decoder &decoder, uint8_t nibble);

// ---- Unit state records -------------------------------------------------------

struct fm_operator {
    // Register fields.
    uint8_t detune = 0;         // 0-7; 4-7 lower the pitch
    uint8_t multiple = 0;       // 0-15; 0 means one half
    uint8_t total_level = 0;    // 0-127, 0.75 dB steps
    uint8_t key_scale = 0;      // 0-3
    uint8_t attack_rate = 0;    // 0-31
    uint8_t decay_rate = 0;     // 0-31
    uint8_t sustain_rate = 0;   // 0-31
    uint8_t sustain_level = 0;  // 0-15
    uint8_t release_rate = 0;   // 0-15
    uint8_t am_enable = 0;
    uint8_t ssg_eg = 0;         // bit 3 on, bit 2 attack, bit 1 alternate, bit 0 hold

    // Running state.
    uint32_t phase_step = 0;  // per sample, from the unmodulated pitch
    int32_t attenuation = 0x3FF;  // envelope, 10 bits of 3/32 dB
    uint8_t env_state = 3;        // attack, decay, sustain, release
    uint8_t keycode = 0;          // from this operator's own pitch
    uint8_t rates[4] = {0, 0, 0, 0};  // effective rate of each envelope state, key scaling applied
    bool keyed = false;
    bool ssg_inverted = false;
    bool ssg_held = false;
};

struct fm_channel {
    fm_operator op[4];  // S1, S2, S3, S4 (register offsets 0, 8, 4, 12)
    // The operators' phase accumulators: the low 20 bits are the chip's
    // counter, the bits above are free to wrap.
    uint32_t phase[4] = {0, 0, 0, 0};
    uint16_t fnum = 0;  // 11 bits
    uint8_t block = 0;  // 3 bits
    uint8_t keycode = 0;
    uint8_t algorithm = 0;
    uint8_t feedback = 0;
    uint8_t ams = 0;
    uint8_t pms = 0;
    bool left = true;
    bool right = true;
    bool present = false;  // channels outside the chip's mask stay silent
    int32_t feedback_history[2] = {0, 0};  // the last two outputs of S1
    int32_t s2_previous = 0;  // S2's output one sample ago
    // Per-operator attenuation (envelope, total level, tremolo) and phase
    // step (with vibrato), refreshed only when an input to them changes.
    uint16_t cached_env[4] = {0xFFC, 0xFFC, 0xFFC, 0xFFC};  // 4 per envelope step
    uint32_t cached_step[4] = {0, 0, 0, 0};
    bool silent = true;  // every operator fully attenuated
    bool dirty = true;          // any input of the cached values changed
    bool pitch_dirty = false;   // only the phase steps' inputs changed
    // Envelope cycles whose counter has any of these bits set change no
    // operator of the channel (the narrowest of the operators' update masks).
    uint16_t eg_gate = 0;
};

struct fm_state {
    fm_channel channel[6];
    // Channel index 2's per-operator pitches in special mode (for S3, S1, S2 as registers 0xA8-0xAA).
    uint16_t special_fnum[3] = {0, 0, 0};
    uint8_t special_block[3] = {0, 0, 0};
    uint8_t fnum_latch = 0;          // high byte written to 0xA4-0xA6, taken on the low write
    uint8_t special_fnum_latch = 0;  // the same for 0xAC-0xAE
    uint8_t lfo_control = 0;         // register 0x22
    uint32_t lfo_divider = 0;
    uint8_t lfo_counter = 0;         // 7 bits, one step per divider period
    uint32_t eg_counter = 0;         // 15 bits
    uint8_t eg_divider = 0;          // the envelope runs once every three samples
    uint8_t mode = 0;                // register 0x27
    uint16_t timer_a = 0;            // 10 bits
    uint8_t timer_b = 0;
    uint8_t status = 0;              // bit 0 timer A, bit 1 timer B
    bool irq = false;
};

struct ssg_state {
    uint8_t regs[16] = {};
    // Periods decoded from the registers, zero taken as one.
    uint16_t tone_period[3] = {1, 1, 1};
    uint8_t noise_period = 1;
    uint32_t env_period = 1;
    uint16_t tone_count[3] = {0, 0, 0};
    uint8_t tone_out[3] = {0, 0, 0};
    uint8_t noise_count = 0;
    uint8_t noise_prescale = 0;  // noise runs at half the tone clock
    uint32_t noise_lfsr = 1;     // 17 bits
    uint16_t env_count = 0;
    uint8_t env_pos = 0;         // 0-31 within one slope
    bool env_rising = false;
    bool env_holding = false;
    uint8_t env_level = 0;       // 0-31
    int32_t output = 0;          // the mixed level since the last tick
    uint32_t clocks_to_tick = 32;  // chip clocks until the next SSG tick
    uint32_t quiet_ticks = 0;      // ticks until the next one that may change the output
    uint32_t unsettled_ticks = 0;  // ticks taken but not yet counted into the units
};

struct adpcm_a_channel {
    uint32_t start = 0;   // byte addresses
    uint32_t end = 0;
    uint32_t address = 0;
    adpcm_a_decoder decoder;
    uint8_t current_byte = 0;
    bool low_nibble = false;
    bool end_played = false;  // the byte at the end address has been played
    uint8_t level = 0;  // instrument level, 5 bits
    bool left = false;
    bool right = false;
    int32_t gain = 0;   // from both levels, in 1/4096
};

struct adpcm_a_state {
    uint8_t regs[0x30] = {};
    adpcm_a_channel channel[6];
    uint8_t playing = 0;  // bit c: channel c is playing
    uint8_t total_level = 0;
    uint8_t divider = 0;  // one sample every three FM samples
    int32_t out_left = 0;   // all channels, since the last sample
    int32_t out_right = 0;
};

struct adpcm_b_state {
    uint8_t regs[0x10] = {};  // bank-0 registers 0x10-0x1F
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t address = 0;
    adpcm_b_decoder decoder;
    int32_t previous = 0;   // sample before the current one, for interpolation
    uint32_t position = 0;  // 16-bit fraction between previous and current
    uint8_t current_byte = 0;
    bool low_nibble = false;
    bool playing = false;
};

// ---- The chip --------------------------------------------------------------

struct ym_tables;

// The FM engine: FM channels, LFO, timers and status, and the engine side of
// the scheduling protocol.
class ym2610_engine final : public ymfm_engine_callbacks {
public:
    ym2610_engine(ymfm_interface &intf, uint8_t fm_channel_mask);
    ym2610_engine(const ym2610_engine &) = delete;
    ym2610_engine &operator=(const ym2610_engine &) = delete;

    void fm_apply_mode(uint8_t value) override;
    void fm_recheck_irq() override;
    void fm_timer_fired(uint32_t timer) override;

    ymfm_interface &intf;
    uint8_t channel_mask;
    fm_state fm;
};

struct fm_channel_write;

// A register write that a timed generate makes between two frames.
struct ym_timed_write {
    uint32_t frame;  // made after this many of the call's frames, 0 .. frames
    uint8_t port;    // as for ym2610_write
    uint8_t value;
};

class ym2610_model {
public:
    // The model records its engine in intf.engine_callbacks. FM channel
    // mask bit n makes channel n (counted from 0) present.
    ym2610_model(ymfm_interface &intf, uint8_t fm_channel_mask);
    // The interface knows this chip's engine; a copy would not be known to it.
    ym2610_model(const ym2610_model &) = delete;
    ym2610_model &operator=(const ym2610_model &) = delete;

    // How the SSG reaches the output rate, taken by ym2610_apply_output_mode:
    // 0: its level at the end of each frame; any other value (the host uses 2):
    // its level averaged over the frame's 144 chip clocks.
    uint8_t output_mode = 0;
    void ym2610_apply_output_mode();

    void ym2610_reset();
    // Ports: 0 bank-0 address, 1 bank-0 data, 2 bank-1 address, 3 bank-1 data.
    void ym2610_write(uint32_t port, uint8_t value);
    // Port 0: status (bit 7 busy, bits 0-1 timer flags); port 1: the selected
    // SSG register; port 2: ADPCM end flags (A in bits 0-5, B in bit 7); port 3: 0.
    uint8_t ym2610_read(uint32_t port);
    // Makes `frames` output frames of 144 chip clocks, three values each:
    // FM + ADPCM left, FM + ADPCM right, SSG mono.
    void ym2610_generate(int32_t *out, uint32_t frames);
    // The same frames as three arrays of `frames` values each: FM + ADPCM
    // left, FM + ADPCM right, SSG mono.
    void ym2610_generate(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames);
    // The same frames with `count` register writes made in between, in order
    // of their frame (those of one frame in array order): exactly what
    // generating up to each write's frame, making the write and going on
    // gives, at the cost of one call where the writes touch few channels.
    void ym2610_generate(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames, const ym_timed_write *writes,
                         uint32_t count);

private:
    void write_bank0(uint8_t reg, uint8_t value);
    void write_bank1(uint8_t reg, uint8_t value);

    // What a timed generate does with one write of a unit other than the FM.
    enum unit_kind : uint8_t { UNIT_NONE, UNIT_SSG, UNIT_ADPCM_A, UNIT_ADPCM_B, UNIT_SHARED };
    struct unit_write {
        uint32_t frame;
        unit_kind unit;
        uint8_t reg;
        uint8_t value;
        uint16_t span;  // which span of the piece it falls in
    };
    void generate_piece(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames, const ym_timed_write *writes,
                        uint32_t count, uint32_t first_frame);
    void generate_span(int32_t *left, int32_t *right, int32_t *ssg, uint32_t frames, const fm_channel_write *fm_writes,
                       uint32_t fm_count, const unit_write *writes, uint32_t count);

    ym2610_engine engine_;
    const ym_tables *tables_;
    uint8_t active_output_mode_ = 0;
    uint8_t address_[2] = {0, 0};
    ssg_state ssg_;
    adpcm_a_state adpcm_a_;
    adpcm_b_state adpcm_b_;
    uint8_t end_flags_ = 0;   // bits 0-5 ADPCM-A, bit 7 ADPCM-B
    uint8_t flag_mask_ = 0;   // register 0x1C: set bits hold their flag clear
};

}  // namespace ymfm
