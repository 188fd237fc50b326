/*
 * Takes the place of the outputs the frame loop calls and shows, plays and writes nothing. Calls
 * leave their traces in the shared `fake`, which a test reads after the run. host_frame also
 * answers from it, so a test's settings must follow the reset of `fake` at set-up.
 */
#include "host/tests/frame_fake_outputs.h"

#include <cstring>

#include "common/cpu_state.h"
#include "host/outputs.h"
#include "host/png_writer.h"
#include "video/io.h"

fake_outputs fake;

uint64_t picture_checksum(const uint32_t* pixels) {
    uint64_t sum = 1469598103934665603ull;  // FNV-1a over the pixels
    for (size_t i = 0; i < FRAMEBUFFER_PIXELS; ++i) sum = (sum ^ pixels[i]) * 1099511628211ull;
    return sum;
}

int host_open(const char* title, int32_t scale, bool headless, const char* record_path, bool fullscreen) {
    fake.opened = {title, scale, headless, record_path != nullptr ? record_path : "", fullscreen, false};
    return 0;
}

int host_frame(const uint32_t* picture, input_state& input) {
    // Taken before the push, so the first call is 0.
    const int64_t call = static_cast<int64_t>(fake.pictures.size());
    handed_picture handed;
    handed.present = picture != nullptr;
    handed.checksum = picture != nullptr ? picture_checksum(picture) : 0;
    handed.cycle = cycle_count;
    handed.start = frame_start;
    handed.latched = io_inputs;
    fake.pictures.push_back(handed);
    // Past the end of the list, `input` stays as the caller passed it.
    if (call < static_cast<int64_t>(fake.live_input.size())) input = fake.live_input[call];
    if (fake.on_hand_over != nullptr) fake.on_hand_over(call);
    return call == fake.quit_at_call ? 0 : 1;
}

void host_on_display_lost(void (*)()) {}
int wav_open(const char*) { return 0; }
void host_set_mute() { fake.opened.muted = true; }
void host_audio(const int16_t*, uint64_t n) { fake.audio_counts.push_back(n); }
void wav_close() {}
int host_close() {
    ++fake.closes;
    return 0;
}

// Paths under /unwritable/ cannot be created.
int png_write(const char* path, const uint32_t* pixels, int, int) {
    // Recorded before the result is decided, so refused paths appear in the list too.
    fake.pngs.push_back({path, picture_checksum(pixels)});
    return std::strncmp(path, "/unwritable/", 12) == 0 ? -1 : 0;
}
