#include "host/outputs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/sdl_front_end.h"

extern char** environ;

volatile std::sig_atomic_t host_stop_requested = 0;

namespace {

struct output_state {
    bool headless_mode = false;
    bool audio_muted = false;
    int record_pipe = -1;  // write end into ffmpeg's standard input
    pid_t record_pid = -1;
    std::FILE* wav_file = nullptr;
    const char* wav_path = nullptr;
    uint32_t wav_data_bytes = 0;
};

output_state outputs;

void request_stop(int) { host_stop_requested = 1; }

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: if the run does not come to its end, a second Ctrl-C still ends it.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Starts ffmpeg with the path as one argument of its own (no shell sees it)
// and keeps the write end of a pipe into its standard input.
int start_recording(const char* path) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;

    // An ffmpeg that quits early must not take the run with it; the failed
    // write reports it instead.
    std::signal(SIGPIPE, SIG_IGN);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own process group: Ctrl-C stops the run, which then closes the
    // pipe so that ffmpeg finishes the file, instead of killing ffmpeg too.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const char* argv[] = {"ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra",
                          "-s", "320x224", "-r", "59.185606", "-i", "-",
                          "-vf", "scale=640:448:flags=neighbor", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                          "-crf", "18", path, nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, "ffmpeg", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        return -1;
    }
    outputs.record_pipe = fds[1];
    outputs.record_pid = pid;
    return 0;
}

void stop_recording() {
    close(outputs.record_pipe);
    outputs.record_pipe = -1;
    int status = 0;
    while (waitpid(outputs.record_pid, &status, 0) < 0 && errno == EINTR) {
    }
    outputs.record_pid = -1;
}

void record_picture(const uint32_t* picture) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(picture);
    uint64_t left = RECORD_PICTURE_BYTES;
    while (left > 0) {
        const ssize_t n = write(outputs.record_pipe, bytes, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "warning: recording stopped: ffmpeg no longer takes pictures (%s)\n",
                         std::strerror(errno));
            stop_recording();
            return;
        }
        bytes += n;
        left -= static_cast<uint64_t>(n);
    }
}

bool write_le16(std::FILE* file, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return std::fwrite(bytes, 1, 2, file) == 2;
}

bool write_le32(std::FILE* file, uint32_t value) {
    return write_le16(file, static_cast<uint16_t>(value)) && write_le16(file, static_cast<uint16_t>(value >> 16));
}

bool write_wav_header(std::FILE* file, uint32_t data_bytes) {
    return std::fwrite("RIFF", 1, 4, file) == 4 && write_le32(file, data_bytes + 36) &&
           std::fwrite("WAVEfmt ", 1, 8, file) == 8 && write_le32(file, 16) && write_le16(file, 1) &&
           write_le16(file, 2) && write_le32(file, WAV_RATE) && write_le32(file, WAV_RATE * 4) &&
           write_le16(file, 4) && write_le16(file, 16) && std::fwrite("data", 1, 4, file) == 4 &&
           write_le32(file, data_bytes);
}

}  // namespace

int host_open(const char* title, int32_t scale, bool headless, const char* record_path, bool fullscreen) {
    outputs.headless_mode = headless;
    host_stop_requested = 0;
    catch_stop_signals();
    if (record_path != nullptr && start_recording(record_path) != 0) {
        std::fprintf(stderr, "error: cannot start ffmpeg for --record\n");
        return -1;
    }
    if (headless) return 0;
    return sdl_open(title, scale, fullscreen);
}

int host_frame(const uint32_t* picture, input_state& input) {
    if (picture != nullptr && outputs.record_pipe >= 0) record_picture(picture);
    if (host_stop_requested) return 0;
    if (outputs.headless_mode) return 1;
    return sdl_poll_present(picture, input);
}

int wav_open(const char* path) {
    outputs.wav_file = std::fopen(path, "wb");
    if (outputs.wav_file == nullptr || !write_wav_header(outputs.wav_file, 0)) {
        std::fprintf(stderr, "error: cannot write %s\n", path);
        if (outputs.wav_file != nullptr) std::fclose(outputs.wav_file);
        outputs.wav_file = nullptr;
        return -1;
    }
    outputs.wav_path = path;
    outputs.wav_data_bytes = 0;
    return 0;
}

void host_set_mute() { outputs.audio_muted = true; }

void host_audio(const int16_t* frames, uint64_t n) {
    if (outputs.wav_file != nullptr) {
        uint8_t bytes[4096];
        uint64_t filled = 0;
        for (uint64_t i = 0; i < 2 * n; ++i) {
            const uint16_t sample = static_cast<uint16_t>(frames[i]);
            bytes[filled++] = static_cast<uint8_t>(sample);
            bytes[filled++] = static_cast<uint8_t>(sample >> 8);
            if (filled == sizeof bytes || i + 1 == 2 * n) {
                std::fwrite(bytes, 1, filled, outputs.wav_file);
                filled = 0;
            }
        }
        outputs.wav_data_bytes += static_cast<uint32_t>(4 * n);
    }
    if (!outputs.headless_mode && !outputs.audio_muted) sdl_queue_audio(frames, n);
}

void host_close() {
    if (outputs.record_pipe >= 0) stop_recording();
    if (outputs.wav_file != nullptr) {
        std::FILE* file = outputs.wav_file;
        // Sound lost to a full disk is reported; the header is completed either way.
        bool written = !std::ferror(file);
        written &= std::fseek(file, 0, SEEK_SET) == 0 && write_wav_header(file, outputs.wav_data_bytes);
        written &= std::fclose(file) == 0;
        if (!written) std::fprintf(stderr, "error: cannot write %s\n", outputs.wav_path);
        outputs.wav_file = nullptr;
    }
    if (!outputs.headless_mode) sdl_close();
    outputs = output_state{};
}
