/*
 * Defines the shared call log and appends one entry to it per call, holding the operation's name
 * and argument, so a test can compare a whole sequence of port effects in order.
 */
#include "video/tests/io_fakes.h"

#include "bus/bus.h"
#include "sound/sound.h"
#include "video/palette.h"
#include "video/video.h"

std::vector<fake_call> fake_calls;
uint8_t fake_sound_reply;

// Also zeroes the sound reply, so a test must set fake_sound_reply after clearing, not before.
void fake_clear() {
    fake_calls.clear();
    fake_sound_reply = 0;
}

void watchdog_kick() { fake_calls.push_back({"watchdog_kick", -1}); }
void bus_select_vector_page(int on) { fake_calls.push_back({"bus_select_vector_page", on}); }
void bus_set_backup_ram_lock(int locked) { fake_calls.push_back({"bus_set_backup_ram_lock", locked}); }
void sound_write_command(uint8_t value) { fake_calls.push_back({"sound_write_command", value}); }
void sound_select_rom(int32_t select) { fake_calls.push_back({"sound_select_rom", select}); }
void palette_set_bank(int value) { fake_calls.push_back({"palette_set_bank", value}); }
void video_select_system_fix(int value) { fake_calls.push_back({"video_select_system_fix", value}); }

uint8_t sound_read_reply() {
    fake_calls.push_back({"sound_read_reply", -1});
    return fake_sound_reply;
}
