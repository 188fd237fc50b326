#include "sound/sound_chip.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int32_t MAX_SAMPLE_REGIONS = 8;
// The YM2610's four FM channels are the OPN's channels 1, 2, 4 and 5.
constexpr uint8_t YM2610_FM_CHANNELS = 0x36;

class korvane_ym final : public ymfm::ymfm_interface {
public:
    korvane_ym() : ym_chip(*this, YM2610_FM_CHANNELS) {}

    // Timers, busy and the interrupt line keep the interface's defaults: the
    // sound board runs its own timer model from the register writes it sees.
    uint8_t ym_fetch_byte(ymfm::ym_access_kind kind, uint32_t address) override;

    ymfm::ym2610_model ym_chip;
    const uint8_t *sample_regions[MAX_SAMPLE_REGIONS];
    uint64_t sample_region_sizes[MAX_SAMPLE_REGIONS];
    int32_t sample_region_count;
};

uint8_t korvane_ym::ym_fetch_byte(ymfm::ym_access_kind kind, uint32_t address) {
    if (kind != ymfm::YM_ACCESS_ADPCM_A && kind != ymfm::YM_ACCESS_ADPCM_B) return 0;
    // Most boards have one sample ROM: its bytes come first, without the walk.
    if (sample_region_count > 0 && address < sample_region_sizes[0] && sample_regions[0]) return sample_regions[0][address];
    // The regions lie end to end with no mirroring; past the last one reads 0.
    for (int32_t i = 0; i < sample_region_count; i++) {
        if (address < sample_region_sizes[i]) return sample_regions[i] ? sample_regions[i][address] : 0;
        address -= static_cast<uint32_t>(sample_region_sizes[i]);
    }
    return 0;
}

korvane_ym *chip() { return static_cast<korvane_ym *>(sound_chip); }

}  // namespace

ymfm::ymfm_interface *sound_chip = nullptr;

void sound_chip_create(const uint8_t *const *regions, const uint64_t *sizes, int32_t n) {
    if (!sound_chip) {
        korvane_ym *made = new korvane_ym;
        sound_chip = made;
        made->sample_region_count = 0;
        std::fill(std::begin(made->sample_regions), std::end(made->sample_regions), nullptr);
        std::fill(std::begin(made->sample_region_sizes), std::end(made->sample_region_sizes), 0);
    }
    korvane_ym &ym = *chip();
    // Missing arrays can only mean no regions.
    if (!regions || !sizes) n = std::min(n, 0);
    ym.sample_region_count = std::min(n, MAX_SAMPLE_REGIONS);
    for (int32_t i = 0; i < ym.sample_region_count; i++) {
        ym.sample_regions[i] = regions[i];
        ym.sample_region_sizes[i] = sizes[i];
    }
    ym.ym_chip.output_mode = 2;
    ym.ym_chip.ym2610_apply_output_mode();
    ym.ym_chip.ym2610_reset();
}

void sound_chip_reset() {
    if (sound_chip) chip()->ym_chip.ym2610_reset();
}

void sound_chip_write(uint32_t port, uint8_t value) {
    if (sound_chip) chip()->ym_chip.ym2610_write(port, value);
}

uint8_t sound_chip_read(uint32_t port) { return sound_chip ? chip()->ym_chip.ym2610_read(port) : 0; }

int16_t sound_chip_mix(int32_t fm_adpcm, int32_t ssg) {
    // Clamped, never wrapped; summed wide so no pair of inputs can overflow.
    int64_t sum = int64_t(fm_adpcm) + ssg;
    return static_cast<int16_t>(std::clamp<int64_t>(sum, -32768, 32767));
}

void sound_chip_generate_timed(sound_frame *out, uint64_t n, const sound_chip_timed_write *writes, uint64_t count) {
    if (!sound_chip) {
        std::fill(out, out + n, sound_frame{0, 0});
        return;
    }
    ymfm::ym2610_model &model = chip()->ym_chip;
    // The model makes the frames of a batch in one call, its writes made at
    // their frames inside it.
    constexpr uint64_t BATCH = 1024;
    constexpr uint64_t WRITES_AT_ONCE = 256;
    int32_t left[BATCH], right[BATCH], ssg[BATCH];
    ymfm::ym_timed_write batch_writes[WRITES_AT_ONCE];
    uint64_t done = 0, w = 0;
    do {
        // The batch ends at its size, or at the frame of the last write it can take.
        uint64_t end = std::min(n, done + BATCH);
        uint64_t taken = 0;
        while (w + taken < count && taken < WRITES_AT_ONCE && std::clamp(writes[w + taken].frame, done, n) <= end)
            taken++;
        if (taken == WRITES_AT_ONCE && w + taken < count) end = std::clamp(writes[w + taken - 1].frame, done, end);
        for (uint64_t i = 0; i < taken; i++) {
            const sound_chip_timed_write &x = writes[w + i];
            batch_writes[i] = {static_cast<uint32_t>(std::clamp(x.frame, done, end) - done), x.port, x.value};
        }
        const uint64_t frames = end - done;
        model.ym2610_generate(left, right, ssg, static_cast<uint32_t>(frames), batch_writes, static_cast<uint32_t>(taken));
        for (uint64_t i = 0; i < frames; i++)
            out[done + i] = {sound_chip_mix(left[i], ssg[i]), sound_chip_mix(right[i], ssg[i])};
        done = end;
        w += taken;
    } while (done < n || w < count);
}

void sound_chip_generate(sound_frame *out, uint64_t n) { sound_chip_generate_timed(out, n, nullptr, 0); }
