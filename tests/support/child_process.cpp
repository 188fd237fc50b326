/*
 * Starts programs for tests, gathers what they write and makes sure they end by a deadline.
 * child_start sets the deadline, builds the pipes and spawns the program in its own process group;
 * pump then moves pipe data into the result for both child_wait_for_error_text and child_finish.
 * The fields of child_process carry the state: a pid of -1 means there is nothing left to reap,
 * and a descriptor of -1 means that output is closed. The last functions look at other processes
 * through /proc.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

// The given entries come first, then each inherited one whose name is not among them. Names are
// compared with their "=", so "A=1" replaces an inherited "A=0" but leaves "AB=2" alone.
std::vector<std::string> environment_with(const std::vector<std::string>& mine) {
    std::vector<std::string> out = mine;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& m : mine) replaced |= m.substr(0, m.find('=') + 1) == name;
        if (!replaced) out.push_back(entry);
    }
    return out;
}

// The pointers lead into the strings' own buffers, so the vector passed in must stay unchanged and
// alive while they are used. The closing null is how the spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Setting -1 makes a second call harmless, and poll skips negative descriptors, so pump needs no
// special case for a closed output.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads what is there on the open outputs, waiting at most until the deadline;
// false once the deadline has passed.
bool pump(child_process& child) {
    pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(child.deadline -
                                                                            std::chrono::steady_clock::now());
    // The cast cuts off fractions, so less than one whole millisecond left already counts as past
    // the deadline.
    if (left.count() <= 0) return false;
    // One wait lasts at most 100 ms and may bring nothing; the result is still true, and the
    // callers loop.
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0) return errno == EINTR;
    int* open_fds[2] = {&child.out_fd, &child.err_fd};
    std::string* sinks[2] = {&child.result.out, &child.result.err};
    for (int i = 0; i < 2; ++i) {
        // A hang-up sets revents too; the read below then returns 0 and the output is closed.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[65536];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) sinks[i]->append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) close_fd(*open_fds[i]);
    }
    return true;
}

// Reaps the child (WNOHANG: only if it has ended); true when it was reaped.
bool reap(child_process& child, int options) {
    int status = 0;
    rusage usage{};
    pid_t done;
    while ((done = wait4(child.pid, &status, options, &usage)) < 0 && errno == EINTR) {
    }
    // With WNOHANG, wait4 returns 0 while the child still runs, which ends up here as false.
    if (done != child.pid) return false;
    if (WIFEXITED(status)) child.result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) child.result.signal = WTERMSIG(status);
    child.result.max_rss_kb = usage.ru_maxrss;
    return true;
}

// The negative pid addresses the whole group, whose id is the child's pid. The blocking reap
// collects the child, and pid -1 keeps the destructor from killing again.
void kill_group(child_process& child) {
    kill(-child.pid, SIGKILL);
    reap(child, 0);
    child.pid = -1;
}

// posix_spawn has no resource limits of its own; the child inherits the
// spawning process's, so they are lowered around the spawn alone.
bool lower_limits(const std::vector<std::pair<int, rlim_t>>& limits, std::vector<std::pair<int, rlimit>>& saved) {
    for (const auto& [resource, soft] : limits) {
        rlimit old{};
        if (getrlimit(resource, &old) != 0) return false;
        // Saved before the change, so that restore_limits can undo a list that failed halfway.
        // Only the soft limit is lowered, since an unprivileged process could not raise a hard one
        // again.
        saved.emplace_back(resource, old);
        rlimit lowered = old;
        lowered.rlim_cur = soft;
        if (setrlimit(resource, &lowered) != 0) return false;
    }
    return true;
}

void restore_limits(const std::vector<std::pair<int, rlimit>>& saved) {
    // Backwards, so that a resource listed twice ends at its first saved value, the original one.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) setrlimit(it->first, &it->second);
}

}  // namespace

bool child_start(child_process& child, const child_spec& spec, std::chrono::milliseconds limit) {
    child.command.clear();
    for (const std::string& a : spec.argv) child.command += (child.command.empty() ? "" : " ") + a;
    child.deadline = std::chrono::steady_clock::now() + limit;
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of every program started meanwhile; a stray copy
    // of a write end would hold back the end of the output. The dup2 copies made below stay open
    // in the child.
    if (spec.argv.empty() || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot start " << child.command << ": no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so relative stdin and output paths are
    // resolved from this folder.
    if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, spec.stdin_path.c_str(), O_RDONLY, 0);
    if (spec.output_path.empty()) {
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, spec.output_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Copying the descriptor rather than opening the file twice gives both outputs one file
        // position, so neither overwrites the other.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // A group of its own, so a kill reaches what it started; signals as a
    // shell would hand them over, whatever the test process changed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> args = spec.argv, env = environment_with(spec.env);
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    std::vector<std::pair<int, rlimit>> saved;
    const bool limited = lower_limits(spec.soft_limits, saved);
    // A failed lower_limits leaves its reason in errno, which is read here before restore_limits
    // can change it. posix_spawnp returns its error number instead.
    const int spawned = limited ? posix_spawnp(&child.pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                                : errno;
    restore_limits(saved);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While the test held a write end itself, reading would never reach the end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    child.out_fd = out_pipe[0];
    child.err_fd = err_pipe[0];
    if (spawned != 0) {
        child.pid = -1;
        close_fd(child.out_fd);
        close_fd(child.err_fd);
        ADD_FAILURE() << "cannot start " << child.command << ": " << strerror(spawned);
        return false;
    }
    return true;
}

// The text is looked for in everything gathered so far, so it may arrive in pieces or before the
// call. pump empties standard output as well, so a child that writes much there does not block.
bool child_wait_for_error_text(child_process& child, const std::string& text) {
    while (child.result.err.find(text) == std::string::npos) {
        if (child.err_fd < 0 || !pump(child)) return false;
    }
    return true;
}

void child_close_error(child_process& child) { close_fd(child.err_fd); }

const child_result& child_finish(child_process& child) {
    // Covers a child that never started and a second call, which gets the stored result.
    if (child.pid < 0) return child.result;
    while (child.out_fd >= 0 || child.err_fd >= 0) {
        if (!pump(child)) break;
    }
    for (;;) {
        // Asked before the deadline is checked, so a child that has already ended is not reported
        // as timed out. The loop is needed because a child can close both outputs and run on.
        if (reap(child, WNOHANG)) {
            // Whatever it left running in its group goes with it.
            kill(-child.pid, SIGKILL);
            child.pid = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= child.deadline) {
            kill_group(child);
            child.result.timed_out = true;
            // The child may have exited just before the kill, in which case reap stored its exit
            // status.
            child.result.status = -1;
            ADD_FAILURE() << "killed at its time limit: " << child.command;
            break;
        }
        usleep(2000);
    }
    close_fd(child.out_fd);
    close_fd(child.err_fd);
    return child.result;
}

child_process::~child_process() {
    if (pid > 0) kill_group(*this);
    close_fd(out_fd);
    close_fd(err_fd);
}

child_result run_child(const child_spec& spec, std::chrono::milliseconds limit) {
    child_process child;
    if (!child_start(child, spec, limit)) return {};
    return child_finish(child);
}

// With BUILD_SLOWDOWN 8, a release time of 4 s gives 4 * 8 + 5 = 37 s.
std::chrono::milliseconds child_limit(std::chrono::milliseconds release_time) {
    return release_time * BUILD_SLOWDOWN + std::chrono::seconds(5);
}

bool child_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    // The state follows the name in parentheses, which may itself hold blanks.
    const size_t close = text.rfind(')');
    // In "7 (a b) S 1" the last parenthesis is at 6 and the state at 8. A process that is gone
    // leaves the text empty, which gives false.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

bool child_waiting(pid_t pid) {
    // The number of the call it is blocked in, or "running".
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    // The word "running" does not parse as a number, nor does a file that cannot be read.
    if (!(call >> number)) return false;
    for (const long wait : {long{SYS_nanosleep}, long{SYS_clock_nanosleep}, long{SYS_ppoll},
#ifdef SYS_poll
                            long{SYS_poll},
#endif
                           })
        if (number == wait) return true;
    return false;
}

bool child_holds_open(pid_t pid, const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", ec);
    for (; !ec && fd != std::filesystem::directory_iterator(); fd.increment(ec)) {
        std::error_code gone;
        // A descriptor closed since the listing only sets `gone`, and the search goes on.
        if (std::filesystem::read_symlink(fd->path(), gone) == file) return true;
    }
    return false;
}
