// What the end-to-end tests of the outputs share: the real program run
// headless on the demo ROM set within a time limit, and stand-ins for
// ffmpeg that tell the test what the run did with them.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "common/machine_types.h"  // CYCLES_PER_FRAME

constexpr size_t PICTURE_BYTES = 320 * 224 * 4;
constexpr size_t PNG_BYTES = 215347;

// The program (by default the shipped one) on the demo set, headless, with
// `args` after it.
std::vector<std::string> demo(const std::vector<std::string>& args, const char* binary = QUORVELL_BINARY);

// The shipped program on the demo set in a window (no --headless), with
// `args` after it.
std::vector<std::string> windowed(const std::vector<std::string>& args);

// Runs the demo to its end: a run of a few hundred frames takes well under
// a second. `limits` are (RLIMIT_..., soft limit) pairs it starts with.
child_result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 std::vector<std::pair<int, rlim_t>> limits = {});

// Waits until `path` exists; false at the limit.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit);

double seconds_since(std::chrono::steady_clock::time_point start);

// A stand-in `ffmpeg` first on PATH: a shell script that knows its output
// path as $out (the file after ffmpeg's "file:" prefix) and the folder of
// its marks as $marks, where `note NAME` writes the moment into the mark
// NAME (see moment). It notes its process
// (the leader of its own group) so the test can end it whatever happens,
// and holds none of the run's outputs, so the test sees when the run ends.
struct stand_in {
    std::filesystem::path bin;
    std::string path_entry;  // "PATH=..." with the stand-in's folder first
    stand_in(const std::filesystem::path& dir, const std::string& body);
    stand_in(const stand_in&) = delete;
    stand_in& operator=(const stand_in&) = delete;
    ~stand_in();
    std::filesystem::path mark(const char* name) const { return bin / name; }
    // The moment (in boot_seconds) that the stand-in wrote into its mark
    // `name` when something happened to it; NaN, with a test failure, when
    // the mark is not there within `limit`.
    double moment(const char* name, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
};

// Checks that the stand-in and the process it noted as its mark "child"
// have ended (within 2 s): nothing of the recording is left running.
void expect_recorder_ended(const stand_in& recorder);

// Whether a process runs whose command line names something in `folder`:
// a stand-in's script there, or a recorder given its output there. One
// that a run left behind shows until it has ended.
bool running_with_files_in(const std::filesystem::path& folder);

// Seconds since boot, on the clock that /proc/uptime reads. A stand-in
// notes the moment of an event itself (`note` reads /proc/uptime without
// starting a process), so a test times the event, not its own later notice
// of it.
double boot_seconds();

// The recording that a stand-in copied to its output, in pictures.
size_t pictures_in(const std::filesystem::path& path);

// Settings for a windowed run under the leak checker of a sanitizer build,
// whose suppressions file goes into `dir`: SDL's X11 video starts libdbus,
// which keeps a buffer to the end of the process, and Mesa's GL driver
// leaks where no suppression can name it, so the window is drawn by SDL's
// software renderer there.
std::vector<std::string> window_leak_settings(const std::filesystem::path& dir);

// Reads a named pipe on a thread of its own from its making on, so that a
// program can open the pipe for writing at once, until the first writer
// has closed it again (or 10 s have passed).
struct pipe_reader {
    explicit pipe_reader(const std::filesystem::path& fifo);
    pipe_reader(const pipe_reader&) = delete;
    pipe_reader& operator=(const pipe_reader&) = delete;
    ~pipe_reader();
    // Everything the writer wrote, once it is done.
    const std::string& received();

private:
    int fd = -1;
    std::string bytes;
    std::thread thread;
};
