// Everything that leaves the machine: the window (or a headless run), the
// ffmpeg recording, the WAV file and the sound routed to the audio device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/machine_types.h"
#include "common/stop_signals.h"

// Bytes of one recorded picture: the framebuffer as it lies in memory, BGRA.
constexpr uint64_t RECORD_PICTURE_BYTES = FRAMEBUFFER_PIXELS * 4;  // 286,720
constexpr uint32_t WAV_RATE = 55555;
constexpr uint32_t WAV_HEADER_BYTES = 44;
// How long the end of a run waits for the recording process to finish its
// file once its input is closed.
constexpr int RECORDER_FINISH_SECONDS = 5;

struct run_options;

// Opens /dev/null on each of standard input, output and error that is
// closed, so that no file the run opens later gets one of those numbers
// (and the messages with it). Called before anything else is opened.
void host_open_standard_streams();

// The outputs of the command line, checked before the run starts, with no
// file changed: an empty file name, two outputs that name one file (two
// screenshots may), an output that names a file the run reads (the --input
// script, one of `rom_files`), a --dump-misses path that is neither absent
// nor a regular file, a WAV file that cannot be created (judged without
// making it: the check makes no file, so no signal during it can leave one)
// or that another run is writing. Returns 0, or -1 after an "error: " line
// for each fault.
int host_check_outputs(const run_options& options, const std::vector<std::string>& rom_files);

// From now on a write to a closed pipe (standard error read by a program
// that quit, ffmpeg gone) or past the file-size limit fails like any other
// write instead of ending the process, which would leave its files unfinished.
void host_ignore_write_signals();

// Opens the outputs: the window unless `headless`, then the recording
// process when `record_path` is given, which writes a temporary file beside
// it that replaces it only when the recording is whole. Returns 0, or -1
// after an "error: " line, with nothing left open.
int host_open(const char* title, int32_t scale, bool headless, const char* record_path, bool fullscreen);

// What ends the run when the window's display goes away under it: called
// from inside the display's library, which is never returned to, after an
// "error: " line; the process then ends with status 1 (see
// sdl_on_display_lost).
void host_on_display_lost(void (*end_run)());

// Hands one picture (the framebuffer, or null for none) to the recording
// and the window, and fills `input` with the live controls. Returns 1 to go
// on, 0 when the user quit (window closed, Escape, Ctrl-C, SIGTERM, SIGHUP).
// While ffmpeg does not take the picture it waits, until a stop request;
// then ffmpeg gets a moment more before the recording is given up.
int host_frame(const uint32_t* picture, input_state& input);

// Opens the WAV file under a lock that keeps a second run out and writes
// its header, an existing file's old contents staying until the header
// stands. A pipe or a character device, which cannot be rewritten in place,
// gets the header of a stream of unknown length, and nothing after it but
// the sound. Returns 0, or -1 after "error: cannot write PATH" (with ": another
// run is writing it" when that is why); a recording process started by
// host_open is then ended before it had a picture, and its temporary file
// removed. A stop signal while a named pipe waits for its reader is reported
// the same way, but returns 0: the run then goes to its end at once and
// fails there for the WAV file.
int wav_open(const char* path);

// From now on no sound goes to the audio device; the WAV file still gets it.
void host_set_mute();

// Hands n stereo frames (left, right signed 16-bit) to the WAV file and,
// unless headless or muted, to the audio device. The first failed write to
// the WAV file is reported ("error: cannot write PATH") and ends its sound;
// so do frames that would take it past what its 32-bit sizes can state.
void host_audio(const int16_t* frames, uint64_t n);

// Completes the WAV header with the sizes of what the file holds (a
// stream's stays as it began) and closes the file; host_close does it too
// when it is still open.
void wav_close();

// Completes the WAV file, ends the recording (waiting at most
// RECORDER_FINISH_SECONDS for ffmpeg to finish the file, less when a stop
// signal comes, and collecting its exit; the file is replaced only when
// ffmpeg took every picture and exited with 0) and closes the window.
// Returns 0, or -1 when the recording or the WAV file is incomplete (the
// reason was reported: when it happened, or here for the recording's exit).
int host_close();
