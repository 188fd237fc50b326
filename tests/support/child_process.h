// Programs started by tests (the program itself, the recompiler, Debian's
// readers of the files we write): never waited for without a limit, and
// past it killed with everything they started, so a hang fails in seconds
// and leaves nothing running.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct child_spec {
    child_spec(std::vector<std::string> command, std::vector<std::string> environment = {})
        : argv(std::move(command)), env(std::move(environment)) {}

    std::vector<std::string> argv;  // argv[0]: a path, or a name looked up on PATH
    std::vector<std::string> env;   // "NAME=value" replaces the inherited NAME
    std::string cwd;                // empty: the test's own
    std::string stdin_path = "/dev/null";
    std::string output_path;  // when set, standard output and error both go to this file
    // (RLIMIT_..., soft limit) pairs that the child starts with, for example
    // a file-size limit that stands for a full disk. They are the test's own
    // for the moment of the spawn, so none that the spawn itself needs room
    // under (RLIMIT_AS in a sanitizer build).
    std::vector<std::pair<int, rlim_t>> soft_limits;
};

struct child_result {
    int status = -1;         // exit status; -1 when the child did not exit by itself
    int signal = 0;          // the signal that ended it, if one did
    bool timed_out = false;  // killed at the limit (a test failure is added too)
    long max_rss_kb = 0;     // the child's peak resident memory
    std::string out, err;    // what it wrote, unless output_path sent it to a file
};

// A running child. Its standard output and error are pipes that the test
// reads; it runs in a process group of its own.
struct child_process {
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string command;  // for messages
    child_result result;
    std::chrono::steady_clock::time_point deadline;

    child_process() = default;
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process();  // kills the group of a child still running
};

// Starts the child; it must end within `limit` from now. False (with a test
// failure) when it cannot be started.
bool child_start(child_process& child, const child_spec& spec, std::chrono::milliseconds limit);

// Reads standard error until it holds `text`; false at its end or at the deadline.
bool child_wait_for_error_text(child_process& child, const std::string& text);

// Closes the test's end of the child's standard error, as a reader that
// stops reading does.
void child_close_error(child_process& child);

// Reads both outputs to their end and reaps the child; at the deadline it
// kills the child's whole process group and adds a test failure.
const child_result& child_finish(child_process& child);

// Starts, runs to the end and returns the result within `limit`.
child_result run_child(const child_spec& spec, std::chrono::milliseconds limit);

// Whether process `pid` is still running: not gone, and no zombie waiting
// for whoever inherited it to collect it. For processes a child left behind.
bool child_running(pid_t pid);

// Whether process `pid` is blocked in a sleep or a poll, as a program is
// between the tries of its wait for another one (read from its current
// system call, so a program on its way into the wait does not count).
bool child_waiting(pid_t pid);

// Whether process `pid` holds `file` (its full path without links) open.
bool child_holds_open(pid_t pid, const std::filesystem::path& file);

// How many times longer than in an optimised build a program of this build
// may take: the address sanitizer slows code up to several-fold, and so does
// a build without optimisation (the per-test limits, KV_TEST_TIME_FACTOR in
// cmake/kv.cmake, allow as much).
#if defined(__SANITIZE_ADDRESS__)
constexpr int SANITIZER_SLOWDOWN = 8;
#else
constexpr int SANITIZER_SLOWDOWN = 1;
#endif
#if defined(__OPTIMIZE__)
constexpr int BUILD_SLOWDOWN = SANITIZER_SLOWDOWN;
#else
constexpr int BUILD_SLOWDOWN = SANITIZER_SLOWDOWN * 4;
#endif

// A limit for a run that takes about `release_time` in an optimised build,
// with room for the slower builds.
std::chrono::milliseconds child_limit(std::chrono::milliseconds release_time);
