// Ctrl-C (SIGINT), SIGTERM and a hang-up (SIGHUP) ask a run to stop: the
// run still ends through its normal end, so its files are completed. Every
// wait of the run that a reader, a writer or another run can prolong (a
// recording process, a named pipe, a lock) watches for them, in whatever
// subsystem it sits.
#pragma once

#include <sys/types.h>

#include <csignal>

// Set by a stop signal once the outputs are open; host_frame then reports a
// quit.
extern volatile std::sig_atomic_t host_stop_requested;

// Counts the stop signals. A wait notes it first; a different count later
// means the wait was asked to stop.
extern volatile std::sig_atomic_t stop_signal_count;

// Lets the stop signals through, whatever mask the program was started
// with: a parent that blocked them for itself and left them blocked would
// put the run out of reach of every one of them (and its recording process,
// which inherits the mask, with it). Called at start-up.
void unblock_stop_signals();

// Catches the stop signals from now on (a hang-up only when it is not
// ignored, as under nohup). A second signal of the same kind ends the
// process at once, wherever the run is held, by that signal; before it does,
// it ends the process group and removes the file named below, which nothing
// would finish or remove after it.
void catch_stop_signals();

// The process group that a second signal ends (SIGKILL, then a moment's wait
// for its leader, so it makes no file after the removal below); -1 for none.
// Forgotten before the leader is collected, since its number may be reused
// after that.
void stop_signals_end_group(pid_t group);

// The file that a second signal removes; null for none. The path is copied
// here, so the caller's text need not outlive the call.
void stop_signals_remove_file(const char* path);

// Holds the stop signals back while it lives, so that a process started
// and its note for a second signal are never cut apart; one that came
// meanwhile is taken when it goes. `outside` is the mask from before, which a
// process started meanwhile is to be given.
struct stop_signals_held {
    sigset_t outside;

    stop_signals_held();
    stop_signals_held(const stop_signals_held&) = delete;
    stop_signals_held& operator=(const stop_signals_held&) = delete;
    ~stop_signals_held();
};
