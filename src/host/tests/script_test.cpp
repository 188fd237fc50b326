/*
 * Checks the script reader's line grammar, its limits and its error reports by feeding it small
 * texts and comparing what comes back. Most tests go through read_text, which puts a string in a
 * temporary file, runs host_read_script on it and returns status, events and failure together. The
 * last two call host_read_script_file with a path instead, and also check what it prints to
 * stderr. Expected buttons are built by small helpers and compared as whole structures. Status 0
 * covers skipped lines too, so the tests look at the event count as well.
 */
#include "host/script.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "scratch_dir.h"

namespace {

struct read_result {
    int status;
    script_events events;
    script_failure failure;
};

// Reads `text` as a script (embedded NUL bytes included).
read_result read_text(const std::string& text) {
    // Value-initialised, so a failed set-up returns status 0 and no events, which looks like a
    // good read of an empty script. ADD_FAILURE is what makes the test fail then, as it does not
    // stop the caller.
    read_result r{};
    std::FILE* file = std::tmpfile();
    // An empty text passes this check, since writing 0 bytes returns 0.
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        ADD_FAILURE() << "cannot write a temporary file";
        if (file) std::fclose(file);
        return r;
    }
    // Goes back to the first byte, and is also the repositioning that C requires between writing
    // and reading the same stream.
    std::rewind(file);
    r.status = host_read_script(file, r.events, r.failure);
    std::fclose(file);
    return r;
}

input_state no_buttons() { return input_state{}; }

input_state p1(uint8_t mask) {
    input_state buttons{};
    buttons.p1_buttons = mask;
    return buttons;
}

input_state p2(uint8_t mask) {
    input_state buttons{};
    buttons.p2_buttons = mask;
    return buttons;
}

// The controls with one switch pressed.
input_state pressed(uint8_t input_state::*field) {
    // The pointer to member picks the switch, so one helper serves all the one-byte fields.
    input_state buttons{};
    buttons.*field = 1;
    return buttons;
}

// Compares all bytes, so a name that also changes some unrelated field fails its case.
bool same_buttons(const input_state& a, const input_state& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(HostScript, EveryButtonNameHasItsEffect) {
    struct button_case {
        const char* name;
        input_state expected;
    };
    const button_case cases[] = {
        {"up", p1(0x01)},     {"down", p1(0x02)},     {"left", p1(0x04)},     {"right", p1(0x08)},
        {"a", p1(0x10)},      {"b", p1(0x20)},        {"c", p1(0x40)},        {"d", p1(0x80)},
        {"p2up", p2(0x01)},   {"p2down", p2(0x02)},   {"p2left", p2(0x04)},   {"p2right", p2(0x08)},
        {"p2a", p2(0x10)},    {"p2b", p2(0x20)},      {"p2c", p2(0x40)},      {"p2d", p2(0x80)},
        {"start", pressed(&input_state::start1)},
        {"start2", pressed(&input_state::start2)},
        {"select", pressed(&input_state::select1)},
        {"coin", pressed(&input_state::coin1)},
        {"coin2", pressed(&input_state::coin2)},
        {"service", pressed(&input_state::service_button)},
        {"test", pressed(&input_state::test_button)},
    };
    // A button name added without a row here stops the build. Only the number of rows is compared,
    // not the names.
    static_assert(std::size(cases) == BUTTON_COUNT);
    for (const button_case& c : cases) {
        SCOPED_TRACE(c.name);
        const read_result r = read_text(std::string("0 ") + c.name + "\n");
        ASSERT_EQ(r.status, 0);
        // Must be fatal: indexing an empty list below would be undefined.
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_TRUE(same_buttons(r.events[0].buttons, c.expected));
    }
}

TEST(HostScript, AllNamesTogetherSetEveryFieldButPlayerTwoSelect) {
    std::string word;
    // Leaves a '+' after the last name, which the reader accepts as an empty name.
    for (const script_button& button : button_table) word += std::string(button.name) + "+";
    const read_result r = read_text("0 " + word + "\n");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.events.size(), 1u);
    // Filled by position, so it depends on the field order of input_state. 0xFF is all eight
    // player bits, 0x01 to 0x80, and the single 0 is the field that no name sets.
    const input_state all = {0xFF, 0xFF, 1, 1, 1, 0, 1, 1, 1, 1};
    EXPECT_TRUE(same_buttons(r.events[0].buttons, all));
}

struct event_case {
    const char* line;
    int64_t first;
    int64_t last;
    input_state buttons;
};

TEST(HostScript, LineFormsGiveTheirFrameRangesAndButtons) {
    // A lone number gives a range ending 5 frames later: 30 gives 30 to 35. Numbers and that sum
    // stop at the int64_t limits instead of wrapping: 9223372036854775805 is INT64_MAX - 2, so
    // adding 5 ends at INT64_MAX.
    const event_case cases[] = {
        {"30 start\n", 30, 35, pressed(&input_state::start1)},
        {"10-20 a+b\n", 10, 20, p1(0x30)},
        {"20-10 a\n", 20, 10, p1(0x10)},  // kept, and covers no frame
        {"-5--1 up\n", -5, -1, p1(0x01)},
        {"+3 coin\n", 3, 8, pressed(&input_state::coin1)},
        {"  \t7\tcoin2\n", 7, 12, pressed(&input_state::coin2)},
        {"7coin\n", 7, 12, pressed(&input_state::coin1)},
        {"10-20start\n", 10, 20, pressed(&input_state::start1)},
        {"10- 20 start\n", 10, 20, pressed(&input_state::start1)},
        {"30 start # press start\n", 30, 35, pressed(&input_state::start1)},
        {"30 start#comment\n", 30, 35, pressed(&input_state::start1)},
        {"5 a + b\n", 5, 10, p1(0x10)},  // white space ends the names
        {"5 a b\n", 5, 10, p1(0x10)},
        {"5 +a++b+\n", 5, 10, p1(0x30)},
        {"5 +++\n", 5, 10, no_buttons()},
        {"5 a+a\n", 5, 10, p1(0x10)},
        {"5 a\r\n", 5, 10, p1(0x10)},
        {"5 a", 5, 10, p1(0x10)},  // no newline at the end of the file
        {"99999999999999999999 a\n", INT64_MAX, INT64_MAX, p1(0x10)},
        {"9223372036854775805 a\n", INT64_MAX - 2, INT64_MAX, p1(0x10)},
        {"-99999999999999999999-99999999999999999999 a\n", INT64_MIN, INT64_MAX, p1(0x10)},
    };
    for (const event_case& c : cases) {
        SCOPED_TRACE(c.line);
        const read_result r = read_text(c.line);
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0].first_frame, c.first);
        EXPECT_EQ(r.events[0].last_frame, c.last);
        EXPECT_TRUE(same_buttons(r.events[0].buttons, c.buttons));
    }
}

TEST(HostScript, LinesThatFitNeitherFormAreSkipped) {
    // None of these is an error. A sign must touch its digits, so "- 5 a" has no number, and in
    // "30 # start" the comment leaves the number without names.
    const char* lines[] = {
        "",       "\n",         "   \n",     "# only a comment\n", "start\n",     "30\n",
        "30 \n",  "30 # start\n", "- 5 a\n", "x10-20 a\n",         "#10-20 a\n",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const read_result r = read_text(line);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.events.empty());
    }
}

TEST(HostScript, EventsKeepTheFileOrder) {
    // Sorted by frame these would come out as 0, 10, 50.
    const read_result r = read_text("50 b\n\n# gap\n10-12 a\n0 coin\n");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(r.events[0].first_frame, 50);
    EXPECT_EQ(r.events[1].first_frame, 10);
    EXPECT_EQ(r.events[2].first_frame, 0);
}

struct failure_case {
    std::string text;
    // Counted from 1, with blank and comment lines included.
    int64_t line;
    const char* button;
};

TEST(HostScript, AnUnknownNameEndsTheReadWithItsLineAndName) {
    // Names are case-sensitive, so "Start" is unknown although "start" is a button.
    const failure_case cases[] = {
        {"0 start\n# fine\n5 Start\n", 3, "Start"},
        {"1 a+jump+b\n", 1, "jump"},
        {"1 a+jump+Zz\n", 1, "jump"},  // the first unknown name is the one named
        // Without names the range form fails, so '-' and the second number become the word.
        {"10-20\n", 1, "-20"},
        {"10-20 # later\n", 1, "-20"},
        {"5-\n", 1, "-"},
        {"\n\n\n\n4 a\n5 p3a\n6 b\n", 6, "p3a"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.text);
        const read_result r = read_text(c.text);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.failure.fault, script_fault::unknown_button);
        EXPECT_EQ(r.failure.line, c.line);
        EXPECT_EQ(r.failure.button, c.button);
    }
}

TEST(HostScript, EveryReadOfAtMost255CharactersCountsAsALine) {
    // 254 characters and the newline are one read: the next line is line 2.
    const std::string one_read = "1 a" + std::string(251, ' ') + "\n";
    ASSERT_EQ(one_read.size(), 255u);
    // The unknown name serves as a probe: the line number in its failure shows how many reads came
    // before it.
    read_result r = read_text(one_read + "2 Zz\n");
    EXPECT_EQ(r.failure.line, 2);
    // The event from before the failing line stays in the list.
    EXPECT_EQ(r.events.size(), 1u);

    // A longer line arrives in pieces, and each piece is parsed as a line.
    r = read_text(std::string(255, 'x') + "9 start\n1 Zz\n");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.failure.line, 3);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].first_frame, 9);
    EXPECT_EQ(r.events[0].buttons.start1, 1);

    // A '#' in the first piece does not reach into the next one.
    r = read_text("# " + std::string(253, 'x') + "9 start\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.events.size(), 1u);
}

TEST(HostScript, AByteOrderMarkIsSkippedOnlyAtTheVeryStart) {
    const std::string mark = "\xEF\xBB\xBF";
    struct mark_case {
        std::string text;
        size_t events;
    };
    // Some literals are split after the escape because a hex escape takes in every hex digit that
    // follows, so "\xBB30" would be read as one character.
    const mark_case cases[] = {
        {mark + "30 start\n", 1},
        {mark + mark + "30 start\n", 0},
        {"# first\n" + mark + "30 start\n", 0},
        {"\xEF\xBB" "30 start\n", 0},  // part of a mark is text like any other
        {"\xEF" "30 start\n", 0},
        // Still in the first read of 255 characters, so the next read starts at the 9.
        {"\xEF\xBB" + std::string(253, 'x') + "9 start\n", 1},
    };
    for (const mark_case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        const read_result r = read_text(c.text);
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.events.size(), c.events);
        if (c.events == 1) {
            EXPECT_TRUE(same_buttons(r.events[0].buttons, pressed(&input_state::start1)));
        }
    }
    // The mark takes no room of the first read.
    const read_result r = read_text(mark + "1 a" + std::string(251, ' ') + "\n2 Zz\n");
    EXPECT_EQ(r.failure.line, 2);
}

TEST(HostScript, OnlyThe199FirstCharactersOfTheNamesAreRead) {
    // Character 199 of the word is the last one read...
    read_result r = read_text("1 " + std::string(198, '+') + "Zz\n");
    EXPECT_EQ(r.status, -1);
    // The 198 plus signs and one Z make 199 characters, so the second Z is cut off the reported
    // name.
    EXPECT_EQ(r.failure.button, "Z");
    // ...and character 200 is not.
    r = read_text("1 " + std::string(199, '+') + "Zz\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.events.size(), 1u);
    // Only separators are left within the limit, which still makes an event, with no buttons.
    EXPECT_TRUE(same_buttons(r.events[0].buttons, no_buttons()));
}

TEST(HostScript, BytesAfterANulAreIgnoredWithinTheirLine) {
    // The length is given because construction from a plain literal would stop at the first NUL.
    // The text has 14 characters, and the 15th byte is the literal's own terminator, read as a
    // last line without a newline.
    const read_result r = read_text(std::string("5 a\0+b\n6 b\n\0\0\n", 15));
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].buttons.p1_buttons, 0x10);
    EXPECT_EQ(r.events[1].buttons.p1_buttons, 0x20);
}

TEST(HostScript, AFileWithNoUsableLineGivesNoEvents) {
    // "hello" has no leading number, so it is skipped and not reported as an unknown button.
    const read_result r = read_text("# nothing to press\n\nhello\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.events.empty());
}

TEST(HostScript, AFileOfTheSizeLimitIsReadAndALargerOneIsRefused) {
    const scratch_dir dir;
    struct size_case {
        uint64_t size;
        bool read;
    };
    // The limit itself is still accepted; one byte more is refused.
    for (const size_case c : {size_case{SCRIPT_READ_LIMIT, true}, size_case{SCRIPT_READ_LIMIT + 1, false}}) {
        SCOPED_TRACE(c.size);
        // One event, then zero bytes (sparse), which no line makes anything of.
        const std::filesystem::path path = dir / "script.txt";
        // Written anew for each size, as the pass before has stretched the file.
        write_file(path, "1 a\n");
        std::filesystem::resize_file(path, c.size);
        script_events events;
        testing::internal::CaptureStderr();
        const int status = host_read_script_file(path.c_str(), events);
        const std::string messages = testing::internal::GetCapturedStderr();
        if (c.read) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(messages, "");
            EXPECT_EQ(events.size(), 1u);
        } else {
            EXPECT_EQ(status, -1);
            // The size is spelled out here, so this text has to change together with the message.
            EXPECT_EQ(messages, "error: cannot read " + path.string() + ": larger than 64 MiB\n");
        }
    }
}

TEST(HostScript, ADirectoryIsAReadErrorNotAnEmptyScript) {
    script_events events;
    testing::internal::CaptureStderr();
    // On Linux a directory can be opened for reading and only the read itself fails, so a reader
    // that checked just the opening would report an empty script.
    EXPECT_EQ(host_read_script_file(KV_SOURCE_DIR, events), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("error: cannot read ") + KV_SOURCE_DIR + "\n");
}

}  // namespace
