// The outputs and the end of a run, tried as a hostile environment would:
// the real program, headless on the demo ROM set, with a full disk (a
// file-size limit), recording programs that fail, hang, start or finish
// slowly (stand-ins named ffmpeg first on PATH, or the real one), closed
// standard streams, several runs sharing a misses file, and outputs that
// name one file. Each run is time-limited by the child-process helper.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "file_checks.h"
#include "host/outputs.h"
#include "outputs_run.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// ---- 1. The recording process's own result ---------------------------------

TEST(RecorderExit, AFailedRecordingIsReportedNamingItsFileAndFailsTheRun) {
    // Four failures, from a run that never starts to a real encoder that runs out of room. Each
    // must give exit status 1, and where an older video exists it must survive with nothing new
    // beside it.
    const scratch_dir dir;
    {
        SCOPED_TRACE("its folder missing: no file can be made beside it, so the run does not start");
        const std::string video = (dir / "no-such-folder" / "x.mp4").string();
        const child_result r = run({"--frames", "1", "--record", video});
        EXPECT_EQ(r.status, 1);
        // The whole error output is compared, so one further message from a run that did start
        // would fail this.
        EXPECT_EQ(r.err, "error: cannot write " + video + "\n");
        EXPECT_FALSE(fs::exists(video));
    }
    {
        SCOPED_TRACE("a recorder that writes every picture, then exits 1");
        const fs::path folder = dir / "exit1";
        // The script drains its input before it fails, so no write to it breaks and the exit
        // status is the only sign of trouble. That is why a warning about lost pictures would be
        // wrong here.
        const stand_in recorder(folder, "cat > \"$out\"\nexit 1\n");
        const std::string video = (folder / "exit1.mp4").string();
        write_file(video, "a precious video");
        const child_result r = run({"--frames", "5", "--record", video}, {recorder.path_entry});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
        EXPECT_NE(r.err.find("error: recording of " + video + " failed: ffmpeg exited with status 1\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("warning: "), std::string::npos) << "it took every picture: " << r.err;
        EXPECT_EQ(read_file(video), "a precious video") << "a failed recording replaced the old one";
        EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"bin", "exit1.mp4"})) << "no temporary file is left";
    }
    {
        SCOPED_TRACE("a recorder ended by a signal");
        // In the shell $$ is its own process id, so the recorder kills itself after taking all its
        // input. SIGKILL cannot be trapped and is the signal 9 of the message.
        const stand_in recorder(dir / "killed", "cat > /dev/null\nkill -KILL $$\n");
        const std::string video = (dir / "killed.mp4").string();
        const child_result r = run({"--frames", "5", "--record", video}, {recorder.path_entry});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("error: recording of " + video + " failed: ffmpeg was ended by signal 9 ("),
                  std::string::npos)
            << r.err;
    }
    {
        SCOPED_TRACE("the real ffmpeg on a full disk, as a file-size limit makes it");
        const fs::path folder = dir / "full";
        fs::create_directories(folder);
        const std::string video = (folder / "full.mp4").string();
        write_file(video, "a precious video");
        // Resource limits are inherited by child processes, so ffmpeg meets the 4096-byte limit
        // too. Going past it raises SIGXFSZ, which by default ends a process; the check on
        // r.signal shows that the program itself was not ended that way.
        const child_result r = run({"--frames", "60", "--record", video}, {}, {{RLIMIT_FSIZE, 4096}});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        // The match stops after "ffmpeg " because the rest depends on how the real encoder gives
        // up, by an exit status or by a signal.
        EXPECT_EQ(count_of(r.err, "error: recording of " + video + " failed: ffmpeg "), 1u) << r.err;
        EXPECT_EQ(read_file(video), "a precious video") << "a failed recording replaced the old one";
        EXPECT_EQ(folder_names(folder), std::vector<std::string>{"full.mp4"}) << "no temporary file is left";
    }
}

// ---- 2. A recorder that never exits; the order of the end of a run -----------

// Takes every picture, then never ends by itself, nor does the process it
// started (whose pid it notes as the mark "child"); notes when its input
// ended and when it was sent SIGTERM.
const char* NEVER_ENDS = "trap 'note ended; exit 0' TERM\nsleep 30 &\necho $! > \"$marks/child\"\n"
                         "cat > /dev/null\nnote eof\nwait\n";

// Follows one run through its end in stages: the recorder sees its input close, the run falls
// asleep waiting, the other outputs are checked while it is still alive, and only then is the run
// collected. Checking after child_finish would not show that the files were complete before the
// wait.
TEST(RecorderWait, TheFilesAreCompleteBeforeTheWaitWhichIsBounded) {
    const scratch_dir dir;
    const stand_in recorder(dir, NEVER_ENDS);
    const fs::path wav = dir / "out.wav", misses = dir / "misses.txt", video = dir / "video.mp4";
    child_process p;
    // The child's time limit is the recorder's wait plus 3 s, so a run that never gives up shows
    // as timed_out instead of holding up the tests.
    ASSERT_TRUE(child_start(p,
                            {demo({"--frames", "3", "--wav", wav.string(), "--dump-misses", misses.string(),
                                   "--record", video.string()}),
                             {recorder.path_entry}},
                            child_limit(seconds(RECORDER_FINISH_SECONDS + 3))));
    ASSERT_TRUE(wait_for_file(recorder.mark("eof"), seconds(5)));
    // The run now waits on the recorder, asleep between its looks at it: its
    // other files are already complete.
    ASSERT_TRUE(wait_until([&] { return child_waiting(p.pid); }, seconds(5)));
    // Three frames of clock cycles are divided by 3 and then by 72, rounding down, and each
    // resulting stereo frame takes 4 bytes. The length is exact, so sound still missing at this
    // point would show.
    EXPECT_EQ(check_wav(wav), 4u * (3 * CYCLES_PER_FRAME / 3 / 72));
    EXPECT_TRUE(fs::exists(misses));
    const child_result& r = child_finish(p);
    // As the recorder saw it: from the end of its input to its SIGTERM.
    const double waited = recorder.moment("ended") - recorder.moment("eof");
    EXPECT_FALSE(r.timed_out);
    // Giving up on a recorder fails the run, but it is reported as one warning and no error.
    EXPECT_EQ(r.status, 1);
    // Both moments come from the recorder's marks, so the start-up and exit work of the run do not
    // count. With a wait of 5 s the accepted span is 4.5 s up to 7 s.
    EXPECT_GE(waited, RECORDER_FINISH_SECONDS - 0.5);
    EXPECT_LT(waited, RECORDER_FINISH_SECONDS + 2.0);
    const std::string warning = "warning: recording stopped: ffmpeg did not finish " + video.string() +
                                " within 5 s; it was ended\n";
    EXPECT_EQ(count_of(r.err, "warning: "), 1u) << r.err;
    EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
    // The recorder and what it started were ended, not left behind.
    expect_recorder_ended(recorder);
}

// The same set-up as the bounded wait, but the run is stopped while it is held. SIGINT and SIGTERM
// must act alike, each in a fresh folder so that no mark of the first round can satisfy a wait of
// the second.
TEST(RecorderWait, AStopSignalDuringTheWaitEndsItAtOnce) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const scratch_dir dir;
        const stand_in recorder(dir, NEVER_ENDS);
        const fs::path wav = dir / "out.wav", video = dir / "video.mp4";
        child_process p;
        ASSERT_TRUE(child_start(p, {demo({"--frames", "3", "--wav", wav.string(), "--record", video.string()}),
                                    {recorder.path_entry}},
                                child_limit(seconds(RECORDER_FINISH_SECONDS + 3))));
        ASSERT_TRUE(wait_for_file(recorder.mark("eof"), seconds(5)));
        // Inside the wait, asleep between its looks at the recorder.
        ASSERT_TRUE(wait_until([&] { return child_waiting(p.pid); }, seconds(5)));
        const auto stopped = steady_clock::now();
        // Two clocks are read before the signal goes out: this one is compared with the recorder's
        // own marks, the steady clock measures the run as a whole.
        const double stop_moment = boot_seconds();
        kill(p.pid, signal_number);
        const child_result& r = child_finish(p);
        // The run ends soon after, its exit work (long under the sanitizers) included ...
        EXPECT_LT(seconds_since(stopped), 1.5 * BUILD_SLOWDOWN);
        // ... and its wait at once: the recorder is ended, not given its 5 s.
        EXPECT_LT(recorder.moment("ended") - stop_moment, 1.5);
        // The program handles this first stop signal and exits by itself with status 1; it must
        // not die of the signal's default action.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count_of(r.err, "warning: recording stopped: the run was stopped before ffmpeg finished " +
                                      video.string() + "; it was ended\n"),
                  1u)
            << r.err;
        EXPECT_EQ(check_wav(wav), 4u * (3 * CYCLES_PER_FRAME / 3 / 72));
    }
}

// ---- 3. A misses path that is not a regular file ------------------------------

TEST(MissesFile, APathThatIsNoRegularFileIsRefusedBeforeTheRun) {
    // Each path would trouble a plain open or read in its own way: a FIFO without a peer blocks,
    // /dev/urandom has no end, /dev/stdout is a pipe here, and a directory holds no text. The
    // refusal must come before any other output is made, which the absent WAV file shows.
    const scratch_dir dir;
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The helper's standard output is a pipe.
    for (const std::string& path : {fifo, std::string("/dev/urandom"), std::string("/dev/stdout"), dir.string()}) {
        SCOPED_TRACE(path);
        const fs::path wav = dir / "out.wav";
        const child_result r = run({"--frames", "5", "--dump-misses", path, "--wav", wav.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: cannot open " + path + "\n");
        EXPECT_FALSE(fs::exists(wav)) << "the run must not start";
    }
}

TEST(MissesFile, ReadingTheOldFileIsBounded) {
    // The file is a regular one, so only its size can stop it: 104,857,600 bytes against the
    // stated limit of 64 MiB, which is 67,108,864.
    const scratch_dir dir;
    const fs::path misses = dir / "misses.txt";
    write_zeros(misses, uint64_t{100} << 20);  // 100 MiB that cost nothing
    const child_result r = run({"--frames", "5", "--dump-misses", misses.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: cannot read " + misses.string() + ": larger than 64 MiB\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(fs::file_size(misses), uint64_t{100} << 20) << "the old file is left as it was";
}

// ---- 4. Rewriting the misses file ------------------------------------------------

// Entry lines the demo never misses: odd addresses, which no run records.
std::string old_entries(int count) {
    std::string text;
    char line[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%06X\n", 0x800001 + 2 * i);
        text += line;
    }
    return text;
}

// A set leaves out order and repeated lines, so comparisons made with it are about which entries
// exist, not how the file arranges them.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

TEST(MissesFile, ARewriteThatFailsLeavesTheOldFileExactlyAsItWas) {
    const scratch_dir dir;
    const fs::path misses = dir / "misses.txt";
    // 140,000 bytes of entries, and a last line that a cut would turn into an entry.
    const std::string old = old_entries(20000) + "D\n";
    write_file(misses, old);
    // The limit lies below the 140,002 bytes of the old file, so a rewrite that keeps the old
    // entries must fail part of the way through. 100,000 is no multiple of 7 either, so the cut
    // would fall inside a line.
    const child_result r = run({"--frames", "200", "--dump-misses", misses.string()}, {}, {{RLIMIT_FSIZE, 100000}});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "error: cannot write " + misses.string() + "\n"), 1u) << r.err;
    // Comparing inside EXPECT_TRUE keeps the whole text of both files out of a failure message.
    EXPECT_TRUE(read_file(misses) == old) << "the old file was changed";
    // The lock file stays behind on purpose of the check: it is expected by name, while anything
    // else beside the misses file counts as a leftover.
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"misses.txt", "misses.txt.lock"}))
        << "no temporary file is left";
}

// First each kind of run is made alone to learn which entries it adds; then twelve runs share one
// large file. The result must be exactly the old entries plus those of both kinds, so a merge that
// overwrote another's work would show.
TEST(MissesFile, RunsThatEndTogetherKeepTheUnionOfTheirEntries) {
    const scratch_dir dir;
    // Two kinds of run of 260 frames: one presses the test switch, and the
    // watchdog's restart that follows runs code the other never reaches, so
    // each kind misses an entry point that the other does not.
    const fs::path script = dir / "test-switch.txt";
    write_file(script, "226 test\n");
    const std::vector<std::string> plain = {"--frames", "260"};
    const std::vector<std::string> restart = {"--frames", "260", "--input", script.string()};
    std::set<std::string> missed;
    for (const std::vector<std::string>* kind : {&plain, &restart}) {
        const fs::path alone = dir / "alone.txt";
        // A run merges into a file that is already there, so without this removal the second kind
        // would also list the entries of the first.
        fs::remove(alone);
        std::vector<std::string> args = *kind;
        args.insert(args.end(), {"--dump-misses", alone.string()});
        const child_result solo = run(args);
        ASSERT_EQ(solo.status, 0) << solo.err;
        const std::set<std::string> lines = lines_of(read_file(alone));
        if (kind == &restart) {
            // At this point missed holds just the plain run's entries. A longer list must
            // therefore contain at least one that is new, without which the shared runs could lose
            // the restart's work unnoticed.
            ASSERT_GT(lines.size(), missed.size()) << "the restart reaches no code of its own";
        }
        missed.insert(lines.begin(), lines.end());
    }

    // Long enough that merging into it takes a while: runs that end
    // together meet in the middle of one another's merge.
    const fs::path shared = dir / "misses.txt";
    // 400,000 lines of 7 bytes make 2,800,000 bytes to read and write in each merge.
    const std::string old = old_entries(400000);
    write_file(shared, old);
    // Each child_process is held by pointer so that its address stays the same while the vector
    // grows.
    std::vector<std::unique_ptr<child_process>> runs;
    // All twelve are started before the first is collected, and the two kinds alternate, so
    // neighbouring runs bring different entries to the file.
    for (int i = 0; i < 12; ++i) {
        std::vector<std::string> args = i % 2 == 0 ? plain : restart;
        args.insert(args.end(), {"--dump-misses", shared.string()});
        runs.push_back(std::make_unique<child_process>());
        ASSERT_TRUE(child_start(*runs.back(), {demo(args)}, child_limit(seconds(5))));
    }
    for (const std::unique_ptr<child_process>& p : runs) {
        const child_result& r = child_finish(*p);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    std::set<std::string> expected = lines_of(old);
    expected.insert(missed.begin(), missed.end());
    const std::set<std::string> got = lines_of(read_file(shared));
    // The sizes are compared first because they make a short message; the loop at the end then
    // names each entry of the runs that is absent.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "entries were lost";
    for (const std::string& entry : missed) EXPECT_EQ(got.count(entry), 1u) << entry;
}

// The test holds the lock itself, watches the run stop at it, checks that nothing was written,
// then lets go and checks that the merge is made. The three names show that the lock belongs to
// the file at the end of a link, not to the link.
TEST(MissesFile, ARunWaitsWhileAnotherHoldsTheLockBesideTheFileItsNameLeadsTo) {
    const scratch_dir dir;
    fs::create_directories(dir / "names");
    fs::create_directories(dir / "files");
    const fs::path misses = dir / "files" / "misses.txt", absent = dir / "files" / "new.txt";
    const std::string old = old_entries(10);
    fs::create_symlink(misses, dir / "names" / "link.txt");
    // A relative link is resolved from the folder that holds it, so this one leads from names to
    // files/new.txt. Its target does not exist when the run starts.
    fs::create_symlink("../files/new.txt", dir / "names" / "dangling.txt");
    struct lock_case {
        const char* what;
        fs::path name;    // what the run is given
        fs::path target;  // where it leads
    };
    const lock_case cases[] = {
        {"the file itself", misses, misses},
        {"a link to it", dir / "names" / "link.txt", misses},
        {"a link to a file in another folder that is not there yet", dir / "names" / "dangling.txt", absent},
    };
    for (const lock_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases share one target, so it is put back to ten entries before each;
        // otherwise the second would start from the merged file of the first.
        if (c.target == misses) write_file(misses, old);
        // The test plays the other run, in the middle of its merge.
        const int lock = open((c.target.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(lock, 0);
        // A flock lasts until every copy of its descriptor is closed. O_CLOEXEC keeps the started
        // program from holding a copy, so the single close further down is enough to release it.
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        child_process p;
        ASSERT_TRUE(
            child_start(p, {demo({"--frames", "260", "--dump-misses", c.name.string()})}, child_limit(seconds(3))));
        // The reports come just before the misses file.
        ASSERT_TRUE(child_wait_for_error_text(p, "[coverage]")) << p.result.err;
        // Asleep between its tries of the lock: held there.
        const fs::path lock_file = c.target.string() + ".lock";
        // Both conditions are needed: a sleeping run might be waiting for something else, and one
        // that has the lock file open might not have tried it yet.
        ASSERT_TRUE(wait_until([&] { return child_holds_open(p.pid, lock_file) && child_waiting(p.pid); }, seconds(5)));
        if (c.target == misses) {
            EXPECT_TRUE(read_file(misses) == old) << "written while another run held the lock";
        } else {
            EXPECT_FALSE(fs::exists(c.target)) << "written while another run held the lock";
        }
        // The run is still alive here, so this looks at what it has printed so far; the same words
        // must appear once the lock is free.
        EXPECT_EQ(p.result.err.find("now lists"), std::string::npos) << p.result.err;
        // Closing the descriptor releases the lock, and the waiting run can go on.
        close(lock);
        const child_result& r = child_finish(p);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(" now lists "), std::string::npos) << r.err;
        // More than the ten old lines means that the run added to them and did not replace them
        // with fewer; for the new file a single entry is enough.
        EXPECT_GT(lines_of(read_file(c.target)).size(), c.target == misses ? 10u : 0u);
    }
    EXPECT_EQ(folder_names(dir / "names"), (std::vector<std::string>{"dangling.txt", "link.txt"}))
        << "no lock or file beside the links";
    // A rewrite that renamed a new file over the given name would have turned the link into a
    // regular file.
    EXPECT_TRUE(fs::is_symlink(dir / "names" / "link.txt") && fs::is_symlink(dir / "names" / "dangling.txt"));
}

// ---- 5. Closed standard streams -------------------------------------------------

TEST(StandardStreams, AClosedStandardStreamIsTakenByNeitherTheWavFileNorTheRecording) {
    // An opened file gets the lowest free descriptor number. With standard error closed, the WAV
    // file or the recorder's pipe could become descriptor 2, and every message would then be
    // written into it.
    const scratch_dir dir;
    const fs::path open_wav = dir / "open.wav";
    // A run with its streams open supplies the bytes that the others must match; more than 44 of
    // them means there is sound after the header.
    const child_result normal = run({"--frames", "60", "--wav", open_wav.string()});
    ASSERT_EQ(normal.status, 0) << normal.err;
    const std::string expected = read_file(open_wav);
    ASSERT_GT(expected.size(), 44u);
    // This recorder copies its input unchanged, so stray text in the pipe would add to the size of
    // the file and upset the picture count.
    const stand_in recorder(dir, "exec cat > \"$out\"\n");
    struct closed_case {
        const char* what;
        const char* redirections;
    };
    const closed_case cases[] = {
        {"standard error", "2>&-"},
        {"standard input and error", "0<&- 2>&-"},
        {"all three", "0<&- 1>&- 2>&-"},
    };
    for (const closed_case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path wav = dir / (std::string(c.what) + ".wav"), video = dir / (std::string(c.what) + ".raw");
        // The shell closes the streams and exec puts the program in its place, so the status is
        // the program's own. The last "sh" fills $0; what follows becomes "$@", which keeps paths
        // with spaces, such as "standard error.wav", in one piece.
        std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$@\" ") + c.redirections, "sh"};
        for (const std::string& a : demo({"--frames", "60", "--wav", wav.string(), "--record", video.string()}))
            argv.push_back(a);
        const child_result r = run_child({argv, {recorder.path_entry}}, child_limit(seconds(3)));
        // No error text is attached to this check, as the program's standard error is closed in
        // all three cases.
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(read_file(wav) == expected) << "the WAV file differs from the run's with standard error open";
        EXPECT_EQ(pictures_in(video), 60u) << "the recording holds more than the pictures";
    }
}

// ---- 6. A WAV file past what its 32-bit sizes can state ----------------------------

TEST(WavLimit, WritingStopsWhereTheSizesWouldWrapAndTheRunGoesOn) {
    // The program built with a WAV file that is full at 1,000,000 bytes of
    // sound instead of 4 GiB; nothing else differs.
    constexpr uint64_t LIMIT = 1000000;
    const scratch_dir dir;
    const fs::path wav = dir / "long.wav";
    // KV_TIMING=1 is set for the timing line looked for below, whose clock count tells how far the
    // run got.
    child_spec spec(demo({"--frames", "300", "--wav", wav.string()}, QUORVELL_SMALL_WAV_BINARY), {"KV_TIMING=1"});
    const child_result r = run_child(spec, child_limit(seconds(3)));
    EXPECT_EQ(r.status, 1);
    const std::string error =
        "error: cannot write " + wav.string() + ": a WAV file holds at most 1000000 bytes of sound\n";
    // Many frames follow the one that did not fit, yet the full file may be reported only once.
    EXPECT_EQ(count_of(r.err, "error: "), 1u) << r.err;
    const size_t at = r.err.find(error);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The place in the text stands for the time: the error must come before the "[exec] " report,
    // not be saved up for the end.
    EXPECT_LT(at, r.err.find("[exec] ")) << "reported when it happened: " << r.err;
    EXPECT_NE(r.err.find("[timing] " + std::to_string(300 * CYCLES_PER_FRAME) + " 68000 clocks"), std::string::npos)
        << "the run went on to its end: " << r.err;
    const uint64_t data = check_wav(wav);
    EXPECT_LE(data, LIMIT);
    // 4 * 940 is 3,760 bytes, so a data size from 996,241 to 1,000,000 is accepted. Less would
    // mean that sound which still had room was dropped.
    EXPECT_GT(data, LIMIT - 4 * 940) << "it stopped at the last frame's sound that fitted";
}

// ---- 7. A screenshot that cannot be written ---------------------------------------

TEST(Screenshots, AFailedScreenshotLeavesNoBrokenFileAndTheOlderOneAsItWas) {
    // One picture would replace an older file and the other would be new, since the two can go
    // wrong differently: the first by destroying what was there, the second by leaving a stump.
    const scratch_dir dir;
    const fs::path kept = dir / "kept.png", fresh = dir / "fresh.png";
    write_file(kept, "an older picture");
    // The limit of 100,000 bytes lets a picture's file be started but not completed.
    const child_result r = run({"--frames", "3", "--screenshot", "1:" + kept.string(), "--screenshot",
                                "2:" + fresh.string()},
                               {}, {{RLIMIT_FSIZE, 100000}});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "error: cannot write " + kept.string() + "\n"), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "error: cannot write " + fresh.string() + "\n"), 1u) << r.err;
    const std::string now = read_file(kept);
    // On failure the size is printed, because the content could be binary picture data.
    EXPECT_TRUE(now == "an older picture") << "the older file now holds " << now.size() << " bytes";
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"kept.png"}) << "no temporary file is left";
}

TEST(Screenshots, AReplacedScreenshotKeepsTheOldFilesPermissions) {
    const scratch_dir dir;
    const fs::path shot = dir / "shot.png";
    write_file(shot, "an older picture");
    // This is mode 0640. A new file under the common umask of 022 would get 0644, so a replacement
    // that did not carry the mode over would be noticed.
    fs::permissions(shot, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const child_result r = run({"--frames", "2", "--screenshot", "1:" + shot.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(shot), PNG_BYTES);
    EXPECT_EQ(fs::status(shot).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A pipe cannot be replaced by renaming a finished file over it, as that would leave its reader
// with nothing. The picture has to go into the pipe itself, and the name must still be a FIFO
// afterwards.
TEST(Screenshots, APipeIsWrittenDirectly) {
    const scratch_dir dir;
    const fs::path fifo = dir / "shot.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader is set up before the run, since opening a FIFO for writing blocks until someone
    // reads from it.
    pipe_reader reader(fifo);
    const child_result r = run({"--frames", "2", "--screenshot", "1:" + fifo.string()});
    const std::string& received = reader.received();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(received.size(), PNG_BYTES);
    // The eight bytes are the PNG signature; it contains no zero byte, so the literal can be
    // compared as a C string.
    EXPECT_EQ(received.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// ---- 8. A failed start-up and an existing video -------------------------------------

TEST(FailedStartUp, AnExistingVideoIsLeftAsItWas) {
    // Each case makes start-up fail at a different step while a recording to an existing video is
    // asked for. Whatever had been begun by then must be undone: no recorder running, the video
    // untouched, and no new WAV file or temporary file left.
    const scratch_dir dir;
    struct failure_case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::vector<std::pair<int, rlim_t>> limits;
        bool real_ffmpeg;
        fs::path link = {};  // the WAV path, a link to nothing yet: it stays, and nothing is made where it leads
    };
    const std::string missing_wav = (dir / "no-such-folder" / "x.wav").string();
    const fs::path link = dir / "link.wav";
    // The target is relative, so the link leads to linked.wav in the same folder, which must not
    // exist before or after the run.
    fs::create_symlink("linked.wav", link);
    // Limits of 20 and 0 bytes are both below the 44 bytes of a WAV header: the first allows a
    // part of it, the second nothing at all.
    const failure_case cases[] = {
        {"the WAV file cannot be created", {"--headless", "--wav", missing_wav}, {}, {}, false},
        {"the window cannot start", {"--frames", "1"}, {"SDL_VIDEODRIVER=no-such-driver"}, {}, false},
        // The WAV header cannot be written: the real ffmpeg has been started by then.
        {"the WAV header cannot be written", {"--headless", "--wav", (dir / "new.wav").string()}, {},
         {{RLIMIT_FSIZE, 20}}, true},
        {"the WAV header cannot be written through a link to nothing yet", {"--headless", "--wav", link.string()}, {},
         {{RLIMIT_FSIZE, 0}}, true, link},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's index in the array names its folder. This works because c is a reference into
        // cases; a copy would have an unrelated address.
        const fs::path case_dir = dir / std::to_string(&c - cases);
        fs::create_directories(case_dir);
        // Writes over its output the moment it starts, as no well-behaved
        // recorder does: so it must not be started at all.
        const stand_in recorder(case_dir, "touch \"$marks/started\"\necho clobbered > \"$out\"\ncat > /dev/null\n");
        const fs::path video = case_dir / "keep.mp4";
        write_file(video, "a precious video");
        std::vector<std::string> args = {"--record", video.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Cases that want no window pass --headless themselves, because one of them depends on the
        // window being tried.
        const std::vector<std::string> argv = windowed(args);
        std::vector<std::string> env = c.env;
        if (!c.real_ffmpeg) env.push_back(recorder.path_entry);
        child_spec spec(argv, env);
        spec.soft_limits = c.limits;
        const child_result r = run_child(spec, child_limit(seconds(3)));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.find("[morvath]"), std::string::npos) << r.err;
        // A recorder started before the failure and left behind has done its
        // damage once it has ended.
        EXPECT_TRUE(wait_until([&] { return !running_with_files_in(case_dir); }, seconds(5)))
            << "a recorder was left running";
        EXPECT_FALSE(fs::exists(recorder.mark("started")));
        const std::string now = read_file(video);
        EXPECT_TRUE(now == "a precious video") << "the video now holds " << now.size() << " bytes";
        // Checked after each case, though only the third names this file.
        EXPECT_FALSE(fs::exists(dir / "new.wav")) << "a WAV file the run made is removed again";
        if (!c.link.empty()) {
            EXPECT_TRUE(fs::is_symlink(c.link) && fs::read_symlink(c.link) == "linked.wav") << "the link was lost";
            EXPECT_FALSE(fs::exists(dir / "linked.wav")) << "a WAV file the run made is removed again";
        }
        EXPECT_EQ(folder_names(case_dir), (std::vector<std::string>{"bin", "keep.mp4"})) << "something was left";
    }
}

// ---- 9. A screenshot that will never be taken --------------------------------------

TEST(Screenshots, OneThatIsNeverTakenIsReportedAndFailsTheRun) {
    // Frames are counted from 0, so ten frames are 0 to 9. One request lies far beyond the end,
    // one is negative, one is just past the end and one is the last that can be met.
    const scratch_dir dir;
    const std::string late = (dir / "late.png").string(), negative = (dir / "negative.png").string(),
                      next = (dir / "next.png").string(), taken = (dir / "taken.png").string();
    // Frame 9 is the last that 10 frames run; frame 10 is never run.
    const child_result r = run({"--frames", "10", "--screenshot", "500:" + late, "--screenshot", "-1:" + negative,
                                "--screenshot", "10:" + next, "--screenshot", "9:" + taken});
    EXPECT_EQ(r.status, 1);
    // Three warnings for four requests: the picture that was taken must not cause one.
    EXPECT_EQ(count_of(r.err, "warning: "), 3u) << r.err;
    EXPECT_NE(r.err.find("warning: screenshot " + late + " not written: the run ended before frame 500\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: screenshot " + negative + " not written: there is no frame -1\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: screenshot " + next + " not written: the run ended before frame 10\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(fs::file_size(taken), PNG_BYTES);
    EXPECT_FALSE(fs::exists(late));
    EXPECT_FALSE(fs::exists(next));
}

// No frame count is given, so the run goes on until the signal stops it, long before frame
// 1,000,000.
TEST(Screenshots, AStopBeforeTheFrameIsReported) {
    const scratch_dir dir;
    const fs::path wav = dir / "out.wav";
    const std::string shot = (dir / "shot.png").string();
    child_process p;
    ASSERT_TRUE(child_start(p, {demo({"--wav", wav.string(), "--screenshot", "1000000:" + shot})},
                            child_limit(seconds(3))));
    // Sound in the WAV file proves that the run is under way, so the signal meets a running
    // program and not its start-up.
    ASSERT_TRUE(wait_for_sound(wav));
    kill(p.pid, SIGINT);
    const child_result& r = child_finish(p);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "warning: screenshot " + shot + " not written: the run ended before frame 1000000\n"),
              1u)
        << r.err;
}

// ---- 10. Two outputs naming one file ---------------------------------------------

TEST(SharedOutputs, TwoOutputsThatNameOneFileAreRefusedBeforeTheRun) {
    const scratch_dir dir;
    const stand_in recorder(dir, "touch \"$marks/started\"\ncat > \"$out\"\n");
    // The folder has to exist for "sub/../x" to be resolved; the case that uses it shows that
    // files are compared by where a path leads, not by its spelling.
    fs::create_directories(dir / "sub");
    write_file(dir / "existing.wav", "old sound");
    // The link and its target are two names of one existing file, so comparing the text of the
    // paths would not be enough here either.
    fs::create_symlink(dir / "existing.wav", dir / "link.wav");
    const std::string x = (dir / "x").string();
    struct shared_case {
        std::vector<std::string> args;
        std::string message;
    };
    // The message names the options in a fixed order, whatever the command line's: "--record x
    // --wav x" is reported with --wav first, and "--screenshot" comes last even when given first.
    const shared_case cases[] = {
        {{"--wav", x, "--screenshot", "5:" + x},
         "error: --wav " + x + " and --screenshot " + x + " name the same file\n"},
        {{"--record", x, "--wav", x}, "error: --wav " + x + " and --record " + x + " name the same file\n"},
        {{"--record", x, "--dump-misses", (dir / "sub" / ".." / "x").string()},
         "error: --record " + x + " and --dump-misses " + (dir / "sub" / ".." / "x").string() +
             " name the same file\n"},
        {{"--screenshot", "2:" + x, "--dump-misses", x},
         "error: --dump-misses " + x + " and --screenshot " + x + " name the same file\n"},
        {{"--wav", (dir / "link.wav").string(), "--screenshot", "3:" + (dir / "existing.wav").string()},
         "error: --wav " + (dir / "link.wav").string() + " and --screenshot " + (dir / "existing.wav").string() +
             " name the same file\n"},
    };
    for (const shared_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"--frames", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const child_result r = run(args, {recorder.path_entry});
        EXPECT_EQ(r.status, 1);
        // This is the complete error output, so the refusal must be the only thing the run says.
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(x));
        EXPECT_EQ(read_file(dir / "existing.wav"), "old sound");
    }
    EXPECT_FALSE(fs::exists(recorder.mark("started")));
}

TEST(SharedOutputs, TwoScreenshotsMayNameOneFileAndDevicesAreShared) {
    // Two screenshots are written one after the other, so the one of frame 5 simply replaces that
    // of frame 3. The device is given to the WAV file and to a screenshot at once, which is no
    // conflict because nothing is kept there.
    const scratch_dir dir;
    const std::string shot = (dir / "shot.png").string();
    const child_result r = run({"--frames", "10", "--screenshot", "3:" + shot, "--screenshot", "5:" + shot, "--wav",
                                "/dev/null", "--screenshot", "4:/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(shot), PNG_BYTES);
    // Writing a temporary file and renaming it over the name would have turned the device into a
    // regular file where permissions allow it.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// ---- The recorder behaviours that work, pinned -------------------------------------

TEST(RecorderKept, ASlowStartingRecorderIsNotGivenUpWhileNoStopWasAsked) {
    // The recorder leaves its input unread for a second, so pictures may have to wait in the pipe.
    // All 30 must still arrive, without a warning.
    const scratch_dir dir;
    const stand_in recorder(dir, "sleep 1\nexec cat > \"$out\"\n");
    const fs::path video = dir / "video.raw";
    const child_result r = run({"--frames", "30", "--record", video.string()}, {recorder.path_entry});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning: "), std::string::npos) << r.err;
    EXPECT_EQ(pictures_in(video), 30u);
}

TEST(RecorderKept, ARecorderThatTakesItsTimeToFinishIsWaitedFor) {
    const scratch_dir dir;
    // Its file appears only 1.5 s after its input has ended.
    const stand_in recorder(dir, "cat > \"$out.part\"\nsleep 1.5\nmv \"$out.part\" \"$out\"\n");
    const fs::path video = dir / "video.raw";
    const auto start = steady_clock::now();
    const child_result r = run({"--frames", "5", "--record", video.string()}, {recorder.path_entry});
    EXPECT_EQ(r.status, 0) << r.err;
    // The run cannot have ended sooner than the recorder's sleep unless it stopped waiting for it.
    EXPECT_GE(seconds_since(start), 1.5);
    EXPECT_EQ(r.err.find("warning: "), std::string::npos) << r.err;
    EXPECT_EQ(pictures_in(video), 5u) << "the file was complete when the run ended";
}

// The first signal asks for an orderly end, which this recorder then holds up; the second must cut
// that short. The marks and the sleep check between the two make sure that the second arrives
// during the wait.
TEST(RecorderKept, ASecondCtrlCEndsARunHeldAtItsEndAtOnce) {
    const scratch_dir dir;
    const stand_in recorder(dir, NEVER_ENDS);
    const fs::path wav = dir / "out.wav", misses = dir / "misses.txt";
    child_process p;
    ASSERT_TRUE(child_start(p,
                            {demo({"--wav", wav.string(), "--dump-misses", misses.string(), "--record",
                                   (dir / "video.mp4").string()}),
                             {recorder.path_entry}},
                            child_limit(seconds(RECORDER_FINISH_SECONDS + 3))));
    ASSERT_TRUE(wait_for_sound(wav));
    kill(p.pid, SIGINT);  // the run goes to its end and waits for the recorder
    ASSERT_TRUE(wait_for_file(recorder.mark("eof"), seconds(5)));
    ASSERT_TRUE(wait_until([&] { return child_waiting(p.pid); }, seconds(5))) << "the run is not held at its end";
    // The time allowed from here is the smaller of 1.5 s times the build's slowdown and the
    // recorder's wait less 1 s: with a wait of 5 s, a slowdown of 4 gives 4 s, not 6.
    const auto second = steady_clock::now();
    kill(p.pid, SIGINT);
    const child_result& r = child_finish(p);
    // More room in slower builds, but short of the recorder's wait, which a
    // run that was not ended at once would sit out.
    EXPECT_LT(seconds_since(second), std::min(1.5 * BUILD_SLOWDOWN, RECORDER_FINISH_SECONDS - 1.0));
    // The process must be seen to end by the signal itself, unlike after a single stop, where it
    // exits with status 1.
    EXPECT_EQ(r.signal, SIGINT) << "status " << r.status;
    // Sound that can be checked after such an abrupt end must have been completed earlier, as no
    // exit work follows the second signal.
    EXPECT_GT(check_wav(wav), 0u) << "the WAV file was complete before the wait";
    EXPECT_TRUE(fs::exists(misses));
}

}  // namespace
