// The children of the tests: what they wrote and how they ended come back,
// and one that outlives its limit is killed with everything it started.
#include "child_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "scratch_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, OutputsStatusSignalAndEnvironmentComeBack) {
    const child_result exited =
        run_child({{"sh", "-c", "echo out; echo err >&2; echo $KV_CHILD_TEST; exit 3"}, {"KV_CHILD_TEST=set"}}, 10s);
    EXPECT_EQ(exited.status, 3);
    EXPECT_EQ(exited.signal, 0);
    EXPECT_EQ(exited.out, "out\nset\n");
    EXPECT_EQ(exited.err, "err\n");

    // The shell signals itself, so there is no exit status and -1 stays, without a timeout.
    const child_result killed = run_child({{"sh", "-c", "kill -TERM $$"}}, 10s);
    EXPECT_EQ(killed.status, -1);
    EXPECT_EQ(killed.signal, SIGTERM);
    EXPECT_FALSE(killed.timed_out);
}

// Alive and not a zombie.
TEST(ChildProcess, AChildPastItsLimitIsKilledWithItsWholeGroup) {
    const scratch_dir dir;
    const std::string pid_file = (dir / "pid").string();
    child_result r;
    const auto start = std::chrono::steady_clock::now();
    // The macro takes in the failure that child_finish adds, so the test itself passes. The
    // shell's `wait` keeps it alive beyond the 500 ms.
    EXPECT_NONFATAL_FAILURE(
        r = run_child({{"sh", "-c", "sleep 60 & echo $! > " + pid_file + "; wait"}}, 500ms), "killed at its time limit");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the wait did not stop at the limit";
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, SIGKILL);
    pid_t grandchild = 0;
    ASSERT_TRUE(std::ifstream(pid_file) >> grandchild);
    // The grandchild is not ours to reap, so its end is polled for, up to 200 * 10 ms = 2 s.
    for (int wait = 0; wait < 200 && child_running(grandchild); ++wait) usleep(10000);
    EXPECT_FALSE(child_running(grandchild)) << "the child's own child is still there";
}

TEST(ChildProcess, SoftLimitsReachTheChildAloneAndItsPeakMemoryComesBack) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    child_spec spec({"sh", "-c", "ulimit -f; ulimit -c"});
    // The limits are in bytes: 8192 / 512 = 16 and 4096 / 512 = 8 are the numbers the shell
    // prints.
    spec.soft_limits = {{RLIMIT_FSIZE, 8 * 1024}, {RLIMIT_CORE, 4 * 1024}};
    const child_result r = run_child(spec, 10s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "16\n8\n");  // the shell counts blocks of 512 bytes
    EXPECT_GT(r.max_rss_kb, 0);
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur) << "the limit stayed with the test";
}

TEST(ChildProcess, ASleepingChildAndTheFilesItHoldsOpenAreSeen) {
    const scratch_dir dir;
    write_file(dir / "held", "");
    // The links under /proc show resolved paths, so a temporary folder reached through a link
    // would not match otherwise.
    const std::filesystem::path held = std::filesystem::canonical(dir / "held");
    child_process sleeper;
    // `exec` turns the shell into the sleep, so sleeper.pid is the process that blocks and holds
    // the file; "$0" is the argument after the script.
    ASSERT_TRUE(child_start(sleeper, {{"sh", "-c", "exec sleep 30 < \"$0\"", held.string()}}, 60s));
    // Polled because the child needs time to open the file and reach its sleep. Neither child is
    // waited for to its end: the destructors kill both.
    EXPECT_TRUE(wait_until([&] { return child_waiting(sleeper.pid) && child_holds_open(sleeper.pid, held); }, 10s));
    // Never blocked at all: always "running".
    child_process busy;
    ASSERT_TRUE(child_start(busy, {{"sh", "-c", "while :; do :; done"}}, 60s));
    EXPECT_FALSE(child_waiting(busy.pid));
    EXPECT_FALSE(child_holds_open(busy.pid, held));
}

}  // namespace
