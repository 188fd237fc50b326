#include "common/stop_signals.h"

volatile std::sig_atomic_t host_stop_requested = 0;
volatile std::sig_atomic_t stop_signal_count = 0;

namespace {

void request_stop(int) {
    host_stop_requested = 1;
    stop_signal_count = stop_signal_count + 1;
}

}  // namespace

void unblock_stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: if the run does not come to its end, a second Ctrl-C still ends it.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal: the run still leaves its files complete. Under
    // nohup the hang-up stays ignored, as asked.
    struct sigaction inherited {};
    if (sigaction(SIGHUP, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
}
