#include "host/outputs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_replace.h"
#include "common/owned_fd.h"
#include "host/options.h"
#include "host/sdl_front_end.h"

extern char** environ;

// The largest count of sample bytes whose sizes the 32-bit fields of the
// header can state (the RIFF size adds 36), in whole 4-byte frames. A test
// build may lower it.
#ifndef KV_WAV_DATA_LIMIT
#define KV_WAV_DATA_LIMIT 0xFFFFFFD8ull
#endif
static_assert(KV_WAV_DATA_LIMIT % 4 == 0 && KV_WAV_DATA_LIMIT + 36 <= 0xFFFFFFFFull);
constexpr uint64_t WAV_DATA_LIMIT = KV_WAV_DATA_LIMIT;

namespace {

// A run that is stopping waits this long for a recording process that takes
// no more of a picture, and again for it to end once its pipe is closed.
constexpr std::chrono::milliseconds RECORDER_GRACE{500};
// How long a recording that took every picture may take to finish its file.
constexpr std::chrono::seconds RECORDER_FINISH_LIMIT{RECORDER_FINISH_SECONDS};
constexpr int POLL_SLICE_MS = 100;  // a stop request is seen within this, whatever poll misses

struct output_state {
    bool headless_mode = false;
    bool audio_muted = false;
    owned_fd record_pipe;  // write end into ffmpeg's standard input, non-blocking
    pid_t record_pid = -1;  // also the recording's process group
    std::string record_path;  // a copy: the caller's text need not outlive the call
    file_replacement record_file;  // the temporary file ffmpeg writes, unless the path is a pipe or a device
    bool record_done = false;      // ffmpeg exited with status 0
    bool record_lost = false;    // pictures were lost: ffmpeg quit or stopped taking them
    bool record_failed = false;  // ffmpeg did not finish the file (reported)
    bool record_fed = false;     // a byte went into the pipe
    owned_fd wav_file;
    bool wav_streamed = false;  // a pipe or a character device: its header is never rewritten
    std::string wav_path;
    uint64_t wav_data_bytes = 0;  // sample bytes in the file behind the header
    bool wav_failed = false;      // a write failed and was reported; nothing more is written
};

output_state outputs;

// The extension of the last name of a path (".mp4"), from which ffmpeg
// takes the format of the video; empty when it has none.
std::string extension_of(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// What posix_spawn is given besides the arguments: ffmpeg's standard input
// and its signal and process-group settings, destroyed with their owner.
struct spawn_settings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;  // both were initialised, so both are destroyed

    spawn_settings() {
        if (posix_spawn_file_actions_init(&actions) != 0) return;
        if (posix_spawnattr_init(&attributes) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        ready = true;
    }
    spawn_settings(const spawn_settings&) = delete;
    spawn_settings& operator=(const spawn_settings&) = delete;
    ~spawn_settings() {
        if (!ready) return;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
};

// Starts ffmpeg with the path as one argument of its own (no shell sees it)
// and keeps the write end of a pipe into its standard input. A regular file
// (or none yet) is recorded into a temporary file beside it, which keeps
// its extension so that ffmpeg chooses the format the name asks for, and
// which replaces the file only when the recording is whole; a pipe or a
// device is ffmpeg's to open. Returns 0, or -1 after an "error: " line.
int start_recording(const char* path) {
    std::string output = path;
    struct stat st {};
    if (stat(path, &st) != 0 || S_ISREG(st.st_mode)) {
        if (file_replace_open(path, outputs.record_file, extension_of(path)) != 0) {
            std::fprintf(stderr, "error: cannot write %s\n", path);
            return -1;
        }
        if (!outputs.record_file.temporary.empty()) {
            output = outputs.record_file.temporary;
            // A second stop signal ends the run before the end could remove it.
            stop_signals_remove_file(output.c_str());
        }
    }
    // Whatever the name holds ("-x.mp4", "run-20:15.mp4", "pipe:1.mkv"), it
    // is a file to ffmpeg, never an option or a protocol.
    output = "file:" + output;

    int fds[2];
    spawn_settings settings;
    if (!settings.ready || pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "error: cannot start ffmpeg for --record\n");
        return -1;
    }
    owned_fd read_end(fds[0]), write_end(fds[1]);
    // Only the run's end of the pipe: a recording process that stops
    // reading must not hold the run where no stop request can reach it.
    fcntl(write_end.get(), F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_adddup2(&settings.actions, read_end.get(), STDIN_FILENO);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
    // Its own process group: Ctrl-C stops the run, which then closes the
    // pipe so that ffmpeg finishes the file, instead of killing ffmpeg too.
    posix_spawnattr_setpgroup(&settings.attributes, 0);
    // Held from the start to the note of its group, so that a second stop
    // signal cannot fall between them and leave it to write its file after
    // the run; it starts with the mask from before.
    stop_signals_held hold;
    posix_spawnattr_setsigmask(&settings.attributes, &hold.outside);
    posix_spawnattr_setflags(&settings.attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

    // -xerror: a file that cannot be finished (a full disk at the trailer)
    // is a failing exit, not a status 0 beside an unplayable video.
    const char* argv[] = {"ffmpeg", "-loglevel", "error", "-xerror", "-y", "-f", "rawvideo", "-pix_fmt", "bgra",
                          "-s", "320x224", "-r", "59.185606", "-i", "-",
                          "-vf", "scale=640:448:flags=neighbor", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                          "-crf", "18", output.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", &settings.actions, &settings.attributes, const_cast<char* const*>(argv),
                     environ) != 0) {
        std::fprintf(stderr, "error: cannot start ffmpeg for --record\n");
        return -1;
    }
    outputs.record_pipe = std::move(write_end);
    outputs.record_pid = pid;
    stop_signals_end_group(pid);
    outputs.record_path = path;
    return 0;
}

// Ends the recording process and its group without waiting for it.
void end_recorder(int signal_number) {
    kill(-outputs.record_pid, signal_number);
    outputs.record_pid = -1;
}

// Closing the pipe tells ffmpeg to finish the file; its exit tells whether
// it did. One that took every picture gets RECORDER_FINISH_LIMIT, one that
// lost pictures (and may be past reading at all) a moment; a stop signal
// during the wait ends it at once. A recorder that is not done by then is
// sent SIGTERM (ffmpeg then closes what it has) and left to itself.
void stop_recording() {
    outputs.record_pipe.close();
    if (outputs.record_pid < 0) return;
    const std::chrono::steady_clock::duration limit = outputs.record_lost
                                                          ? std::chrono::steady_clock::duration(RECORDER_GRACE)
                                                          : std::chrono::steady_clock::duration(RECORDER_FINISH_LIMIT);
    const auto give_up = std::chrono::steady_clock::now() + limit;
    const std::sig_atomic_t signals_before = stop_signal_count;
    int status = 0;
    for (;;) {
        // Seen without being collected: a second stop signal must not end
        // a group whose number may be another one's once it is collected.
        siginfo_t ended{};
        const int seen = waitid(P_PID, static_cast<id_t>(outputs.record_pid), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (seen == 0 && ended.si_pid == outputs.record_pid) {
            stop_signals_end_group(-1);
            while (waitpid(outputs.record_pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (seen < 0 && errno == EINTR) continue;
        if (seen < 0) {  // not ours to collect: nothing can be told
            outputs.record_pid = -1;
            return;
        }
        const bool stopped = stop_signal_count != signals_before;
        if (stopped || std::chrono::steady_clock::now() >= give_up) {
            // A lost recording was reported when it was lost.
            if (!outputs.record_lost) {
                const char* path = outputs.record_path.c_str();
                if (stopped)
                    std::fprintf(stderr,
                                 "warning: recording stopped: the run was stopped before ffmpeg finished %s; "
                                 "it was ended\n",
                                 path);
                else
                    std::fprintf(stderr,
                                 "warning: recording stopped: ffmpeg did not finish %s within %d s; it was ended\n", path,
                                 RECORDER_FINISH_SECONDS);
                outputs.record_failed = true;
            }
            end_recorder(SIGTERM);
            return;
        }
        usleep(10000);  // a signal cuts it short
    }
    outputs.record_pid = -1;
    outputs.record_done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "error: recording of %s failed: ffmpeg exited with status %d\n",
                     outputs.record_path.c_str(), WEXITSTATUS(status));
        outputs.record_failed = true;
    } else if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "error: recording of %s failed: ffmpeg was ended by signal %d (%s)\n",
                     outputs.record_path.c_str(), WTERMSIG(status), strsignal(WTERMSIG(status)));
        outputs.record_failed = true;
    }
}

// Ends the recording where it stands: the rest of the run goes unrecorded.
void lose_recording(const char* why) {
    std::fprintf(stderr, "warning: recording stopped: %s\n", why);
    outputs.record_lost = true;
    outputs.record_pipe.close();
}

// The recording replaces its file only when it is whole: ffmpeg took
// every picture and exited with status 0. Otherwise the old file stays.
void finish_record_file() {
    if (outputs.record_file.temporary.empty()) return;
    // Renamed or removed first: a second stop signal in between removes
    // only a name that is gone.
    const bool whole = outputs.record_done && !outputs.record_lost;
    bool replaced = false;
    if (whole) replaced = file_replace_commit(outputs.record_file, false) == 0;
    else file_replace_abort(outputs.record_file);
    stop_signals_remove_file(nullptr);
    if (replaced) return;
    // Reported already, unless ffmpeg's exit was never seen, which cannot
    // tell that the file is whole either.
    if (!whole && (outputs.record_lost || outputs.record_failed)) return;
    std::fprintf(stderr, "error: cannot write %s\n", outputs.record_path.c_str());
    outputs.record_failed = true;
}

// A start-up that fails after ffmpeg was started: a recording process that
// has not had a byte has not opened its file yet; it is ended, so it writes
// no empty video anywhere. (Its temporary file goes with the outputs'
// record at the exit.)
void end_unfed_recording() {
    if (outputs.record_pid < 0 || outputs.record_fed) return;
    outputs.record_pipe.close();
    const pid_t pid = outputs.record_pid;
    end_recorder(SIGKILL);
    stop_signals_end_group(-1);  // ended already; collected next
    waitpid(pid, nullptr, 0);
}

void record_picture(const uint32_t* picture) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(picture);
    uint64_t left = RECORD_PICTURE_BYTES;
    // Once the run is stopping, how long ffmpeg may go without taking a byte.
    std::chrono::steady_clock::time_point give_up{};
    while (left > 0) {
        const ssize_t n = write(outputs.record_pipe.get(), bytes, left);
        if (n > 0) {
            outputs.record_fed = true;
            bytes += n;
            left -= static_cast<uint64_t>(n);
            give_up = {};
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            char why[160];
            std::snprintf(why, sizeof why, "ffmpeg no longer takes pictures (%s)", std::strerror(errno));
            lose_recording(why);
            return;
        }
        if (host_stop_requested) {
            const auto now = std::chrono::steady_clock::now();
            if (give_up == std::chrono::steady_clock::time_point{}) {
                give_up = now + RECORDER_GRACE;
            } else if (now >= give_up) {
                lose_recording("ffmpeg takes no more pictures; the pictures left are dropped");
                return;
            }
        }
        pollfd ready = {outputs.record_pipe.get(), POLLOUT, 0};
        poll(&ready, 1, POLL_SLICE_MS);
    }
}

void put_le16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void put_le32(uint8_t* out, uint32_t value) {
    put_le16(out, static_cast<uint16_t>(value));
    put_le16(out + 2, static_cast<uint16_t>(value >> 16));
}

// The sizes that a stream of unknown length states, the largest there are:
// its readers read on to its end.
constexpr uint32_t WAV_UNKNOWN_SIZE = 0xFFFFFFFF;

// With the sizes of `data_bytes` of sound, or those of a stream.
void make_wav_header(uint8_t (&header)[WAV_HEADER_BYTES], uint32_t data_bytes, bool streamed = false) {
    std::memcpy(header, "RIFF", 4);
    // WAV_DATA_LIMIT keeps this within 32 bits.
    put_le32(header + 4, streamed ? WAV_UNKNOWN_SIZE : data_bytes + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, 16);  // format block size
    put_le16(header + 20, 1);   // PCM
    put_le16(header + 22, 2);   // channels
    put_le32(header + 24, WAV_RATE);
    put_le32(header + 28, WAV_RATE * 4);
    put_le16(header + 32, 4);   // bytes per frame
    put_le16(header + 34, 16);  // bits per sample
    std::memcpy(header + 36, "data", 4);
    put_le32(header + 40, streamed ? WAV_UNKNOWN_SIZE : data_bytes);
}

// A pipe, a socket or a character device: written once from start to end,
// never rewritten in place.
bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode); }

void report_wav_failure() {
    if (!outputs.wav_failed) std::fprintf(stderr, "error: cannot write %s\n", outputs.wav_path.c_str());
    outputs.wav_failed = true;
}

void append_wav(const uint8_t* bytes, uint64_t size) {
    const uint64_t written = file_write(outputs.wav_file.get(), bytes, size);
    outputs.wav_data_bytes += written;
    if (written < size) report_wav_failure();
}

// Gives the header the sizes of what the file holds. After a failed write
// the file may end inside a frame; that part is cut off, so a player reads
// exactly the frames that are there. A stream keeps the header it began
// with: what it carried is in its reader's hands.
void finish_wav() {
    const int file = outputs.wav_file.get();
    if (!outputs.wav_streamed) {
        if (outputs.wav_failed && outputs.wav_data_bytes % 4 != 0) {
            outputs.wav_data_bytes -= outputs.wav_data_bytes % 4;
            if (ftruncate(file, WAV_HEADER_BYTES + outputs.wav_data_bytes) != 0) report_wav_failure();
        }
        uint8_t header[WAV_HEADER_BYTES];
        make_wav_header(header, static_cast<uint32_t>(outputs.wav_data_bytes));
        if (file_write(file, header, sizeof header, 0) != sizeof header) report_wav_failure();
    }
    if (outputs.wav_file.close() != 0) report_wav_failure();
}

// An existing regular file, opened for writing as it is.
owned_fd open_existing_wav(const std::string& target) {
    // Read too: the bytes the header covers are kept until it stands.
    owned_fd fd(open(target.c_str(), O_RDWR | O_CLOEXEC));
    // A file that may be written but not read is written as before.
    if (!fd.is_open() && errno == EACCES) fd = owned_fd(open(target.c_str(), O_WRONLY | O_CLOEXEC));
    return fd;
}

// An exclusive lock on the open file itself, which a second run writing it
// at the same time cannot get: -1 with EWOULDBLOCK, and `fd` closed, then.
// The lock goes with the descriptor, so nothing stays behind.
int lock_wav(owned_fd& fd) {
    // A file system without locks: written as before.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return 0;
    fd.close();
    errno = EWOULDBLOCK;
    return -1;
}

// The WAV file, opened for writing as it is: nothing is cut yet. A regular
// file (made here when there is none; `created` says so) is locked as
// above. A pipe or a device is opened as it is (a pipe waited for until a
// program reads it, or the run is stopped), and several runs may share it.
owned_fd open_wav(const char* path, std::string& target, bool& created) {
    created = false;
    struct stat st {};
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        target = path;
        return owned_fd(file_open_direct(path));
    }
    // Where its links lead, so that a file made for a link to nothing yet is
    // known as made here and can be removed again.
    target = file_link_target(path);
    owned_fd fd(open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.is_open()) created = true;
    else if (errno == EEXIST) fd = open_existing_wav(target);
    // Not removed, even if made here: the run that holds it writes it.
    if (fd.is_open()) lock_wav(fd);
    return fd;
}

void report_wav_open_failure(const char* path) {
    if (errno == EWOULDBLOCK) std::fprintf(stderr, "error: cannot write %s: another run is writing it\n", path);
    else std::fprintf(stderr, "error: cannot write %s\n", path);
}

// Writes the header of a run that holds no sound yet; a stream's header
// states the sizes of a stream. An existing file's old contents stay until
// the header stands in their place; when it cannot be written (a full disk,
// a file-size limit), the bytes it covered are put back, so the old file is
// left as it was.
int start_wav_file(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    outputs.wav_streamed = is_stream(st.st_mode);
    uint8_t header[WAV_HEADER_BYTES];
    make_wav_header(header, 0, outputs.wav_streamed);
    if (!S_ISREG(st.st_mode)) return file_write_all(fd, header, sizeof header);
    // A file-size limit that the header does not fit would cut it short,
    // also over the old bytes of a file opened for writing only, which
    // cannot be put back: refused before anything is written.
    rlimit size_limit{};
    if (getrlimit(RLIMIT_FSIZE, &size_limit) == 0 && size_limit.rlim_cur != RLIM_INFINITY &&
        size_limit.rlim_cur < WAV_HEADER_BYTES) {
        errno = EFBIG;
        return -1;
    }
    uint8_t old[WAV_HEADER_BYTES];
    ssize_t had = pread(fd, old, sizeof old, 0);
    if (had < 0 && errno != EBADF) return -1;
    if (had < 0) had = 0;  // opened for writing only: nothing can be put back
    const uint64_t written = file_write(fd, header, sizeof header, 0);
    if (written < sizeof header) {
        const int saved = errno;
        // Within what the header just took, so this needs no more room.
        file_write(fd, old, std::min(written, static_cast<uint64_t>(had)), 0);
        if (static_cast<uint64_t>(st.st_size) < written) (void)ftruncate(fd, st.st_size);
        errno = saved;
        return -1;
    }
    return ftruncate(fd, WAV_HEADER_BYTES) == 0 && lseek(fd, WAV_HEADER_BYTES, SEEK_SET) >= 0 ? 0 : -1;
}

}  // namespace

void host_ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int host_open(const char* title, int32_t scale, bool headless, const char* record_path, bool fullscreen) {
    outputs.headless_mode = headless;
    host_stop_requested = 0;
    catch_stop_signals();
    // The recording's exit is collected: a SIGCHLD ignored by whoever
    // started the program would have it reaped unseen.
    std::signal(SIGCHLD, SIG_DFL);
    // Also here for the pipe to ffmpeg, whoever opens the outputs.
    host_ignore_write_signals();
    // The window first: the recording process, once started, would replace
    // the --record file even when the start-up fails after it.
    if (!headless && sdl_open(title, scale, fullscreen) != 0) return -1;
    if (record_path != nullptr && start_recording(record_path) != 0) {
        if (!headless) sdl_close();
        return -1;
    }
    return 0;
}

void host_on_display_lost(void (*end_run)()) { sdl_on_display_lost(end_run); }

int host_frame(const uint32_t* picture, input_state& input) {
    if (picture != nullptr && outputs.record_pipe.is_open()) record_picture(picture);
    if (host_stop_requested) return 0;
    if (outputs.headless_mode) return 1;
    return sdl_poll_present(picture, input);
}

int wav_open(const char* path) {
    outputs.wav_path = path;
    outputs.wav_data_bytes = 0;
    outputs.wav_failed = false;
    outputs.wav_streamed = false;
    std::string target;
    bool created = false;
    outputs.wav_file = open_wav(path, target, created);
    if (!outputs.wav_file.is_open() && errno == EINTR) {
        // Stopped while a pipe had no reader: the run goes on to its end,
        // which the stop makes come at once, and fails for the WAV file.
        std::fprintf(stderr, "error: cannot write %s\n", path);
        outputs.wav_failed = true;
        return 0;
    }
    if (!outputs.wav_file.is_open() || start_wav_file(outputs.wav_file.get()) != 0) {
        report_wav_open_failure(path);
        // A file this run made is removed again when the start-up fails.
        if (outputs.wav_file.is_open() && created) unlink(target.c_str());
        outputs.wav_file.close();
        end_unfed_recording();
        return -1;
    }
    return 0;
}

void host_set_mute() { outputs.audio_muted = true; }

void host_audio(const int16_t* frames, uint64_t n) {
    if (outputs.wav_file.is_open() && !outputs.wav_failed && outputs.wav_data_bytes + 4 * n > WAV_DATA_LIMIT) {
        std::fprintf(stderr, "error: cannot write %s: a WAV file holds at most %llu bytes of sound\n",
                     outputs.wav_path.c_str(), static_cast<unsigned long long>(WAV_DATA_LIMIT));
        outputs.wav_failed = true;
    }
    if (outputs.wav_file.is_open() && !outputs.wav_failed) {
        uint8_t bytes[16384];  // a frame's sound in one write
        uint64_t filled = 0;
        for (uint64_t i = 0; i < 2 * n; ++i) {
            put_le16(bytes + filled, static_cast<uint16_t>(frames[i]));
            filled += 2;
            if (filled == sizeof bytes || i + 1 == 2 * n) {
                append_wav(bytes, filled);
                if (outputs.wav_failed) break;
                filled = 0;
            }
        }
    }
    if (!outputs.headless_mode && !outputs.audio_muted) sdl_queue_audio(frames, n);
}

void wav_close() {
    if (outputs.wav_file.is_open()) finish_wav();
}

int host_close() {
    // Every file is complete before the recording is waited for.
    wav_close();
    // Also reaps the process of a recording lost during the run.
    if (outputs.record_pid >= 0 || outputs.record_pipe.is_open()) stop_recording();
    finish_record_file();
    if (!outputs.headless_mode) sdl_close();
    const bool complete = !outputs.record_lost && !outputs.record_failed && !outputs.wav_failed;
    outputs = output_state{};
    return complete ? 0 : -1;
}

void host_open_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
}

namespace {

struct named_output {
    const char* option;
    const char* path;
    bool screenshot;
};

// A file that the run reads, named as the messages name it.
struct read_file {
    const char* what;  // "--input" or "the ROM file"
    std::string path;
};

// What a path leads to: the file itself when there is one; else the folder
// that its links lead into (that folder itself, also when it is reached by
// another name or through a bind mount) and its name there. So "x", "./x",
// a link to x and a link to x before x is made are one file.
struct file_identity {
    bool exists = false;
    dev_t device = 0;  // the file's, or the folder's when the file is not there yet
    ino_t inode = 0;
    std::string name;  // not there yet: its name in the folder (the whole path when no folder is there either)
    bool shareable = false;  // a character device such as /dev/null takes any number of writers
};

file_identity identify(const char* path) {
    file_identity id;
    struct stat st {};
    if (stat(path, &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.shareable = S_ISCHR(st.st_mode);
        return id;
    }
    const std::string target = file_link_target(path);
    if (stat(file_folder_of(target).c_str(), &st) != 0) {
        id.name = target;
        return id;
    }
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.name = target.substr(target.rfind('/') + 1);
    return id;
}

bool same_file(const file_identity& a, const file_identity& b) {
    if (a.exists != b.exists || a.device != b.device || a.inode != b.inode) return false;
    return a.exists ? !a.shareable : a.name == b.name;
}

// Whether the WAV file can be opened for writing, with no file made or
// changed, so that no signal during the check can leave one behind: an
// existing file is opened as it is (another run's lock shows then), and for
// one not there yet its folder must be there and take a new file. 0, or -1
// with errno (EWOULDBLOCK: another run is writing it). A pipe or a device is
// opened at its time.
int check_wav_path(const char* path) {
    struct stat st {};
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
    const std::string target = file_link_target(path);
    owned_fd fd = open_existing_wav(target);
    if (fd.is_open()) return lock_wav(fd);
    if (errno != ENOENT) return -1;
    return faccessat(AT_FDCWD, file_folder_of(target).c_str(), W_OK | X_OK, AT_EACCESS);
}

}  // namespace

int host_check_outputs(const run_options& options, const std::vector<std::string>& rom_files) {
    std::vector<named_output> named;
    if (options.wav_path != nullptr) named.push_back({"--wav", options.wav_path, false});
    if (options.record_path != nullptr) named.push_back({"--record", options.record_path, false});
    if (options.dump_misses_path != nullptr) named.push_back({"--dump-misses", options.dump_misses_path, false});
    for (int32_t i = 0; i < options.screenshot_count; ++i)
        named.push_back({"--screenshot", options.screenshots[i].path, true});
    // An empty name would put a lock or a temporary file beside nothing.
    bool usable = true;
    for (const named_output& n : named) {
        if (n.path[0] != '\0') continue;
        std::fprintf(stderr, "error: the file name of %s is empty\n", n.option);
        usable = false;
    }
    if (!usable) return -1;

    std::vector<read_file> read;
    if (options.input_path != nullptr) read.push_back({"--input", options.input_path});
    for (const std::string& rom : rom_files) read.push_back({"the ROM file", rom});
    std::vector<file_identity> ids, read_ids;
    for (const named_output& n : named) ids.push_back(identify(n.path));
    for (const read_file& r : read) read_ids.push_back(identify(r.path.c_str()));
    for (size_t j = 0; j < named.size(); ++j) {
        for (size_t i = 0; i < j; ++i) {
            // Two screenshots may name one file: the later one is kept.
            if (named[i].screenshot && named[j].screenshot) continue;
            if (!same_file(ids[i], ids[j])) continue;
            std::fprintf(stderr, "error: %s %s and %s %s name the same file\n", named[i].option, named[i].path,
                         named[j].option, named[j].path);
            usable = false;
            break;
        }
        // A file the run reads would be written over, before the run or during it.
        for (size_t i = 0; i < read.size(); ++i) {
            if (!same_file(ids[j], read_ids[i])) continue;
            std::fprintf(stderr, "error: %s %s and %s %s name the same file\n", named[j].option, named[j].path,
                         read[i].what, read[i].path.c_str());
            usable = false;
            break;
        }
    }
    if (!usable) return -1;

    // Read and replaced at the end of the run: only a regular file (or none
    // yet) can be. A pipe or a device would hold the run or read for ever.
    if (const char* misses = options.dump_misses_path) {
        struct stat st {};
        if (stat(misses, &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) {
            std::fprintf(stderr, "error: cannot open %s\n", misses);
            return -1;
        }
    }
    if (options.wav_path != nullptr && check_wav_path(options.wav_path) != 0) {
        report_wav_open_failure(options.wav_path);
        return -1;
    }
    return 0;
}
