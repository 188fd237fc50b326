#include "common/stop_signals.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

volatile std::sig_atomic_t host_stop_requested = 0;
volatile std::sig_atomic_t stop_signal_count = 0;

namespace {

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int STOP_KINDS = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];
// How long a second signal waits for the ended group's leader to go: it
// dies at once unless the system holds it (a slow disk); then the process
// ends all the same.
constexpr int LEADER_POLL_MS = 2;
constexpr int LEADER_POLLS = 100;

volatile std::sig_atomic_t caught[STOP_KINDS] = {};

// Read by the handler: plain loads and stores of its own, whatever it
// interrupts.
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free);
std::atomic<pid_t> group_to_end{-1};
std::atomic<const char*> file_to_remove{nullptr};
std::string file_to_remove_text;  // what file_to_remove points into

int kind_of(int signal_number) {
    for (int i = 0; i < STOP_KINDS; ++i)
        if (STOP_SIGNALS[i] == signal_number) return i;
    return 0;
}

// Only async-signal-safe calls from here on.
[[noreturn]] void end_at_once(int signal_number) {
    const pid_t group = group_to_end.load();
    if (group > 0) {
        kill(-group, SIGKILL);
        for (int i = 0; i < LEADER_POLLS && waitpid(group, nullptr, WNOHANG) == 0; ++i)
            poll(nullptr, 0, LEADER_POLL_MS);
    }
    if (const char* file = file_to_remove.load()) unlink(file);
    // Ended by the signal itself, as its sender expects.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal_number);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void request_stop(int signal_number) {
    volatile std::sig_atomic_t& seen = caught[kind_of(signal_number)];
    if (seen) end_at_once(signal_number);
    seen = 1;
    host_stop_requested = 1;
    stop_signal_count = stop_signal_count + 1;
}

sigset_t stop_set() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : STOP_SIGNALS) sigaddset(&stops, s);
    return stops;
}

}  // namespace

void unblock_stop_signals() {
    const sigset_t stops = stop_set();
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

stop_signals_held::stop_signals_held() {
    const sigset_t stops = stop_set();
    sigprocmask(SIG_BLOCK, &stops, &outside);
}

stop_signals_held::~stop_signals_held() { sigprocmask(SIG_SETMASK, &outside, nullptr); }

void catch_stop_signals() {
    for (volatile std::sig_atomic_t& seen : caught) seen = 0;
    struct sigaction action {};
    action.sa_handler = request_stop;
    // One handler at a time: the second signal's clean-up is not cut into.
    sigemptyset(&action.sa_mask);
    for (const int s : STOP_SIGNALS) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal: the run still leaves its files complete. Under
    // nohup the hang-up stays ignored, as asked.
    struct sigaction inherited {};
    if (sigaction(SIGHUP, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
}

void stop_signals_end_group(pid_t group) { group_to_end.store(group); }

void stop_signals_remove_file(const char* path) {
    // Never seen half changed: the text is not touched while a handler can
    // reach it, and once set it stays as it is until the next call.
    file_to_remove.store(nullptr);
    if (path == nullptr) return;
    file_to_remove_text = path;
    file_to_remove.store(file_to_remove_text.c_str());
}
