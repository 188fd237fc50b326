// The run summary, the KV_PROFILE list and the misses file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cpu_state.h"
#include "cpu/exec.h"
#include "cpu/verify.h"
#include "scratch_dir.h"
#include "scripted_kit.h"

namespace {

// File modes bind root only once it gives up its privileges; called in a death-test child.
void drop_privileges() {
    // The group must change first, because once the user ID is dropped the process may no longer
    // set its group. Exit code 2 differs from the 0 and 1 of the tests' own result, so a failed
    // drop fails the death test. A process that isn't root is left as it is.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
}

// Gives each test zeroed counters and a temporary directory of its own. The counters are globals
// that outlive a test, so SetUp has to clear them.
class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        scripted_kit_reset();
        exec_init(nullptr, 0, 0);
        native_instruction_count = 0;
        verified_block_count = mismatch_count = 0;
        verify_set_enabled(0);
        unsetenv("KV_PROFILE");
        // mkdtemp fills in the X's in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/cpu_reports_XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/misses.txt";
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the list and its lock file have to go first.
        std::remove(path.c_str());
        std::remove((path + ".lock").c_str());  // the lock that every run merging into the file takes
        rmdir(dir.c_str());
        unsetenv("KV_PROFILE");
    }

    // Returns what one summary prints to stderr. With KV_PROFILE set the call also zeroes the
    // profile slots it prints, so a second call would not list them again.
    std::string summary() {
        testing::internal::CaptureStderr();
        exec_print_run_summary();
        return testing::internal::GetCapturedStderr();
    }

    // Runs the merge and returns its message. The result, 0 for success or -1 for failure, is
    // checked with EXPECT, so a mismatch is recorded and the caller still gets the text to
    // compare.
    std::string write_misses(int expected_result) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(exec_write_miss_file(path.c_str()), expected_result);
        return testing::internal::GetCapturedStderr();
    }

    std::string dir;
    std::string path;
};

TEST_F(Reports, SummaryLines) {
    verify_set_enabled(1);
    verified_block_count = 12;
    native_block_count = 12;
    interpreted_instruction_count = 30;
    native_instruction_count = 70;
    exec_record_miss(0x000200);
    exec_record_miss(0x00C400);
    // Coverage is native over native plus interpreted instructions: 70 / (70 + 30) = 70.000%. The
    // block count plays no part in it.
    EXPECT_EQ(summary(),
              "[verify] 12 blocks checked, 0 mismatches\n"
              "[exec] native blocks 12, interpreted instructions 30, 2 uncovered entry points\n"
              "[coverage] native instructions 70, interpreted 30, 70.000% native\n");
}

TEST_F(Reports, SummaryWithoutVerifyOrInstructions) {
    // With both instruction counts at zero there is no ratio to give, so the coverage line is left
    // out.
    EXPECT_EQ(summary(), "[exec] native blocks 0, interpreted instructions 0, 0 uncovered entry points\n");
    native_instruction_count = 1;
    interpreted_instruction_count = 2;
    EXPECT_EQ(summary(),
              "[exec] native blocks 0, interpreted instructions 2, 0 uncovered entry points\n"
              "[coverage] native instructions 1, interpreted 2, 33.333% native\n");
    native_instruction_count = 0;
    // A zero native count alone doesn't drop the line: the total is still 2, which gives 0.000%.
    EXPECT_EQ(summary(),
              "[exec] native blocks 0, interpreted instructions 2, 0 uncovered entry points\n"
              "[coverage] native instructions 0, interpreted 2, 0.000% native\n");
}

TEST_F(Reports, VerifyLineWithNoBlocksChecked) {
    verify_set_enabled(1);
    EXPECT_EQ(summary(),
              "[verify] 0 blocks checked, 0 mismatches\n"
              "[exec] native blocks 0, interpreted instructions 0, 0 uncovered entry points\n");
}

TEST_F(Reports, ProfileListsTheLargestCountsFirstAndTiesByLowerSlot) {
    // The slots are filled directly, and out of order, to fix their positions: the two counts of 9
    // sit in slots 30 and 20, and slot 20 must be listed first.
    profile_table[30] = {0x000700, 9};
    profile_table[10] = {0x000500, 5};
    profile_table[20] = {0x000600, 9};
    setenv("KV_PROFILE", "", 1);
    EXPECT_EQ(summary(),
              "[profile]          9 interpreted from $000600  insn@000600\n"
              "[profile]          9 interpreted from $000700  insn@000700\n"
              "[profile]          5 interpreted from $000500  insn@000500\n"
              "[exec] native blocks 0, interpreted instructions 0, 0 uncovered entry points\n");
    for (const profile_slot& slot : profile_table) EXPECT_EQ(slot.count, 0u);
}

TEST_F(Reports, ProfileShowsAtMost20AndOnlyWithKvProfile) {
    // Counts run from 100 at $001000 to 124 at $001030. The 20 largest are 105 to 124, which
    // leaves 100 to 104 in the table after the profile is printed.
    for (uint32_t k = 0; k < 25; k++) exec_profile_add(0x1000 + 2 * k, 100 + k);
    EXPECT_EQ(summary().find("[profile]"), std::string::npos);
    uint64_t kept = 0;
    for (const profile_slot& slot : profile_table) kept += slot.count != 0;
    EXPECT_EQ(kept, 25u);  // untouched without KV_PROFILE

    setenv("KV_PROFILE", "1", 1);
    const std::string text = summary();
    size_t lines = 0;
    // The search resumes one character past the last match, or it would find the same one forever.
    for (size_t at = text.find("[profile]"); at != std::string::npos; at = text.find("[profile]", at + 1)) lines++;
    EXPECT_EQ(lines, 20u);
    EXPECT_EQ(text.find("[profile]        124 interpreted from $001030  insn@001030\n"), 0u);
    kept = 0;
    for (const profile_slot& slot : profile_table) kept += slot.count != 0;
    EXPECT_EQ(kept, 5u);  // the five smallest were not printed
}

// A list that doesn't exist yet counts as an empty one, not as a read error, and the file is
// created even with nothing to put in it.
TEST_F(Reports, NoMissesAndNoFileMakeAnEmptyFile) {
    EXPECT_EQ(write_misses(0), "[exec] 0 new entry points; " + path + " now lists 0\n");
    EXPECT_EQ(read_file(path), "");
}

TEST_F(Reports, MissesMergeWithTheOldFileSortedAndUnique) {
    write_file(path, "# entry points still to translate\n\n00c400\n200\n  0x1F0\nnot hex\n-\n");
    exec_record_miss(0x000200);
    exec_record_miss(0x00C400);
    exec_record_miss(0xC00400);
    // The first number counts the misses recorded in this run, including the two the file already
    // had. The second counts the merged list: 1F0, 200, C400 and C00400. The comment, the blank
    // line and the lines without a number are not carried over.
    EXPECT_EQ(write_misses(0), "[exec] 3 new entry points; " + path + " now lists 4\n");
    EXPECT_EQ(read_file(path), "0001F0\n000200\n00C400\nC00400\n");
}

TEST_F(Reports, ALongLineIsOneLine) {
    // Leading zeros past any buffer: one number.
    write_file(path, std::string(63, '0') + "ABC\n");
    // A reader that took the line in pieces of 63 characters would see a zero and then ABC, and
    // list two entries.
    EXPECT_EQ(write_misses(0), "[exec] 0 new entry points; " + path + " now lists 1\n");
    EXPECT_EQ(read_file(path), "000ABC\n");
}

TEST_F(Reports, EachLineIsReadWholeAndOnlyAddressesAreKept) {
    struct line_case {
        const char* what;
        std::string old;
        std::string merged;
    };
    // Several inputs would yield a plausible address if misread: BEEF00 if the comment were split,
    // 1 if -FFFFFFFFFFFFFFFF wrapped in 64 bits, 0 if the longest number were cut to its low 64
    // bits. 1000000 is just one past the largest address, FFFFFF.
    const line_case cases[] = {
        {"the tail of a long comment", "# comment " + std::string(60, 'x') + " BEEF00 continuation\n", ""},
        {"a negative number", "-1\n-FFFFFFFFFFFFFFFF\n", ""},
        {"numbers past 24, 32 and 64 bits", "1000000\n123456789\n1FFFFFFFF\n10000000000000000000000\n", ""},
        {"the largest address, with leading zeros and a sign", "FFFFFF\n00000000000000FFFFFE\n+fffffc\n",
         "FFFFFC\nFFFFFE\nFFFFFF\n"},
        {"a 0x that no digit follows is the number 0", "0xZ\n", "000000\n"},
        {"carriage returns and a last line without a line feed", "000012\r\n34", "000012\n000034\n"},
        // Far past any buffer the reader may take the file in, and cut by it anywhere.
        {"an entry after a line of 100,000 blanks", std::string(100000, ' ') + "C00400 after the blanks\n",
         "C00400\n"},
        {"one entry 20,000 times", [] {
             std::string t;
             for (int i = 0; i < 20000; i++) t += "ABCDEF\n";
             return t;
         }(), "ABCDEF\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.old);
        // Each kept entry ends in a line feed, so counting them gives the expected total, 0 for an
        // empty result.
        const size_t lines = static_cast<size_t>(std::count(c.merged.begin(), c.merged.end(), '\n'));
        EXPECT_EQ(write_misses(0), "[exec] 0 new entry points; " + path + " now lists " + std::to_string(lines) + "\n");
        EXPECT_EQ(read_file(path), c.merged);
    }
}

// This build gives up on a held lock after 0.5 s.
TEST_F(Reports, ALockHeldByAnotherRunForTheWholeWaitIsGivenUpShareOrNot) {
    const std::string old = "00C400\n";
    exec_record_miss(0x000200);
    // A shared lock must block the merge as well, since a run that is still reading must not have
    // the file rewritten under it.
    for (const int kind : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(kind == LOCK_EX ? "an exclusive lock" : "a shared lock");
        write_file(path, old);
        // The test plays the other run, reading or merging.
        const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(lock, 0);
        // flock locks belong to the open file description, so this one conflicts with the lock the
        // merge takes through its own open, even within one process.
        ASSERT_EQ(flock(lock, kind), 0);
        EXPECT_EQ(write_misses(-1), "error: cannot write " + path + ": " + path + ".lock is held by another run\n");
        EXPECT_EQ(read_file(path), old);
        // Closing the descriptor releases the lock, which the next round and the final merge
        // depend on.
        close(lock);
    }
    // The failed attempts did not use up the recorded miss: it is still merged once the lock is
    // free.
    EXPECT_EQ(write_misses(0), "[exec] 1 new entry points; " + path + " now lists 2\n");
}

TEST_F(Reports, AnUnwritableFileIsLeftAsItWas) {
    const std::string old = "00C400\n# keep me\n";
    write_file(path, old);
    chmod(path.c_str(), 0444);
    // mkdtemp creates the directory with mode 0700, which would keep a child that gave up root
    // from reaching the file at all.
    chmod(dir.c_str(), 0755);
    exec_record_miss(0x000200);
    // The privileges are dropped in the child only, so the parent can still check the file and
    // clean up.
    EXPECT_EXIT(
        {
            drop_privileges();
            std::_Exit(exec_write_miss_file(path.c_str()) == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^error: cannot write .*/misses.txt\n$");
    EXPECT_EQ(read_file(path), old);
    chmod(path.c_str(), 0644);
}

TEST_F(Reports, AnUnreadableFileIsNotOverwritten) {
    const std::string old = "00C400\n";
    write_file(path, old);
    chmod(path.c_str(), 0222);
    // The child may create files here, such as the lock, so the unreadable list is what stops it.
    chmod(dir.c_str(), 0777);
    exec_record_miss(0x000200);
    EXPECT_EXIT(
        {
            drop_privileges();
            std::_Exit(exec_write_miss_file(path.c_str()) == -1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^error: cannot read .*/misses.txt\n$");
    // Read permission has to return before the check below, or a parent that isn't root could not
    // open the file.
    chmod(path.c_str(), 0644);
    EXPECT_EQ(read_file(path), old);
}

TEST_F(Reports, AWriteThatFailsHalfwayIsAnError) {
    for (uint32_t i = 0; i < 2000; i++) exec_record_miss(2 * i);  // 14,000 bytes of lines
    const auto write_with_small_file_limit = [this] {
        // By default SIGXFSZ kills a process that writes past its file size limit. Ignored, it
        // lets the write fail with an error that the code can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        // The limit of 4096 bytes falls inside the 14,000 to be written. It is set in the
        // death-test child, so later tests are not bound by it.
        setrlimit(RLIMIT_FSIZE, &limit);
        return exec_write_miss_file(path.c_str());
    };
    EXPECT_EXIT(std::_Exit(write_with_small_file_limit() == -1 ? 0 : 1), testing::ExitedWithCode(0),
                "^error: cannot write .*/misses.txt\n$");
}

TEST_F(Reports, AMissingDirectoryIsReported) {
    path = dir + "/absent/misses.txt";
    EXPECT_EQ(write_misses(-1), "error: cannot write " + path + "\n");
}

TEST_F(Reports, CompareIsUnsigned) {
    // Read as signed, 0x80000000 would be negative and sort before 1.
    const uint32_t small = 1, large = 0x80000000u;
    EXPECT_EQ(exec_compare_u32(&small, &large), -1);
    EXPECT_EQ(exec_compare_u32(&large, &small), 1);
    EXPECT_EQ(exec_compare_u32(&large, &large), 0);
}

}  // namespace
