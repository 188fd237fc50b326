#include "host/script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <new>
#include <string_view>

#include "common/owned_fd.h"
#include "host/options.h"

const script_button button_table[BUTTON_COUNT] = {
    {"up", SCRIPT_P1_BUTTON, BUTTON_UP},
    {"down", SCRIPT_P1_BUTTON, BUTTON_DOWN},
    {"left", SCRIPT_P1_BUTTON, BUTTON_LEFT},
    {"right", SCRIPT_P1_BUTTON, BUTTON_RIGHT},
    {"a", SCRIPT_P1_BUTTON, BUTTON_A},
    {"b", SCRIPT_P1_BUTTON, BUTTON_B},
    {"c", SCRIPT_P1_BUTTON, BUTTON_C},
    {"d", SCRIPT_P1_BUTTON, BUTTON_D},
    {"p2up", SCRIPT_P2_BUTTON, BUTTON_UP},
    {"p2down", SCRIPT_P2_BUTTON, BUTTON_DOWN},
    {"p2left", SCRIPT_P2_BUTTON, BUTTON_LEFT},
    {"p2right", SCRIPT_P2_BUTTON, BUTTON_RIGHT},
    {"p2a", SCRIPT_P2_BUTTON, BUTTON_A},
    {"p2b", SCRIPT_P2_BUTTON, BUTTON_B},
    {"p2c", SCRIPT_P2_BUTTON, BUTTON_C},
    {"p2d", SCRIPT_P2_BUTTON, BUTTON_D},
    {"start", SCRIPT_START1, 0},
    {"start2", SCRIPT_START2, 0},
    {"select", SCRIPT_SELECT1, 0},
    {"coin", SCRIPT_COIN1, 0},
    {"coin2", SCRIPT_COIN2, 0},
    {"service", SCRIPT_SERVICE, 0},
    {"test", SCRIPT_TEST, 0},
};

namespace {

// One read takes at most this many characters, so a longer line arrives in
// pieces and each piece is a line of its own.
constexpr int READ_CHARS = 255;
constexpr size_t MAX_WORD = 199;
// A single frame number holds its buttons for this many frames.
constexpr int64_t SINGLE_FRAME_SPAN = 6;

// White space as the C locale has it; taking the byte unsigned keeps
// binary input well defined.
bool is_space(char c) {
    switch (static_cast<unsigned char>(c)) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': return true;
        default: return false;
    }
}

const char* skip_space(const char* text) {
    while (is_space(*text)) ++text;
    return text;
}

// After optional white space, the word of up to MAX_WORD non-blank
// characters at `text`; empty when there is none.
std::string_view read_word(const char* text) {
    text = skip_space(text);
    size_t length = 0;
    while (length < MAX_WORD && text[length] != '\0' && !is_space(text[length])) ++length;
    return {text, length};
}

// Recognises "FIRST-LAST WORD" or "N WORD" in a line already cut at its
// comment. False when the line fits neither form. White space may stand
// before either number.
bool parse_event_line(const char* line, script_event& event, std::string_view& word) {
    int64_t first = 0;
    const char* after_first = host_read_decimal(skip_space(line), first);
    if (after_first == nullptr) return false;

    int64_t last = 0;
    if (*after_first == '-') {
        const char* after_last = host_read_decimal(skip_space(after_first + 1), last);
        if (after_last != nullptr) {
            word = read_word(after_last);
            if (!word.empty()) {
                event.first_frame = first;
                event.last_frame = last;
                return true;
            }
        }
    }

    word = read_word(after_first);
    if (word.empty()) return false;
    event.first_frame = first;
    // Saturate rather than overflow for frame numbers at the end of the range.
    event.last_frame = first > INT64_MAX - (SINGLE_FRAME_SPAN - 1) ? INT64_MAX
                                                                    : first + (SINGLE_FRAME_SPAN - 1);
    return true;
}

const script_button* find_button(std::string_view name) {
    for (const script_button& button : button_table) {
        if (name == button.name) return &button;
    }
    return nullptr;
}

void press(input_state& buttons, const script_button& button) {
    switch (button.kind) {
        case SCRIPT_P1_BUTTON: buttons.p1_buttons |= button.mask; break;
        case SCRIPT_P2_BUTTON: buttons.p2_buttons |= button.mask; break;
        case SCRIPT_START1: buttons.start1 = 1; break;
        case SCRIPT_START2: buttons.start2 = 1; break;
        case SCRIPT_SELECT1: buttons.select1 = 1; break;
        case SCRIPT_COIN1: buttons.coin1 = 1; break;
        case SCRIPT_COIN2: buttons.coin2 = 1; break;
        case SCRIPT_SERVICE: buttons.service_button = 1; break;
        case SCRIPT_TEST: buttons.test_button = 1; break;
    }
}

// Presses every '+'-separated name of `word`; returns the first unknown
// name, or an empty view when all are known.
std::string_view press_all(input_state& buttons, std::string_view word) {
    while (!word.empty()) {
        const size_t plus = word.find('+');
        const std::string_view name = word.substr(0, plus);
        if (!name.empty()) {
            const script_button* button = find_button(name);
            if (button == nullptr) return name;
            press(buttons, *button);
        }
        if (plus == std::string_view::npos) break;
        word.remove_prefix(plus + 1);
    }
    return {};
}

// Editors on some systems start UTF-8 text with a byte-order mark, which
// would hide the first line's frame number. Consumes a whole mark at the
// start of `file`; the bytes of a partial one are copied to `kept` (room
// for 2), to be read as the start of the first line, so that any other
// file reads exactly as it would without this step. Returns their count.
size_t skip_byte_order_mark(std::FILE* file, char* kept) {
    static const unsigned char MARK[3] = {0xEF, 0xBB, 0xBF};
    for (size_t matched = 0; matched < sizeof MARK; ++matched) {
        const int c = std::getc(file);
        if (c == MARK[matched]) continue;
        if (c != EOF) std::ungetc(c, file);
        std::memcpy(kept, MARK, matched);
        return matched;
    }
    return 0;
}

// One read of at most READ_CHARS characters into `line`, after the `kept`
// characters already there. False at the end of the file.
bool read_piece(std::FILE* file, char (&line)[READ_CHARS + 1], size_t kept) {
    if (kept == 0) return std::fgets(line, sizeof line, file) != nullptr;
    if (std::fgets(line + kept, static_cast<int>(sizeof line - kept), file) == nullptr) line[kept] = '\0';
    return true;
}

}  // namespace

int host_read_script(std::FILE* file, script_events& events, script_failure& failure) {
    char line[READ_CHARS + 1];
    int64_t line_number = 0;
    for (size_t kept = skip_byte_order_mark(file, line); read_piece(file, line, kept); kept = 0) {
        ++line_number;
        if (char* comment = std::strchr(line, '#')) *comment = '\0';

        script_event event{};
        std::string_view word;
        if (!parse_event_line(line, event, word)) continue;

        const std::string_view unknown = press_all(event.buttons, word);
        if (!unknown.empty()) {
            failure = {script_fault::unknown_button, line_number, std::string(unknown)};
            return -1;
        }
        try {
            events.push_back(event);
        } catch (const std::bad_alloc&) {
            failure = {script_fault::out_of_memory, line_number, {}};
            return -1;
        }
    }
    // A stream that fails part-way (a directory, an I/O error) must not pass
    // for a complete script.
    if (std::ferror(file)) {
        failure = {script_fault::read_error, line_number, {}};
        return -1;
    }
    return 0;
}

namespace {

// The whole file, read before it is parsed: only reading it tells the size
// of a device or of a file that grows meanwhile.
script_fault read_whole_file(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return script_fault::read_error;
        if (n == 0) return script_fault::none;
        if (text.size() + static_cast<uint64_t>(n) > SCRIPT_READ_LIMIT) return script_fault::too_large;
        try {
            text.append(buffer, static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return script_fault::out_of_memory;
        }
    }
}

}  // namespace

int host_read_script_file(const char* path, script_events& events) {
    owned_fd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) {
        std::fprintf(stderr, "error: cannot open %s\n", path);
        return -1;
    }
    std::string text;
    script_failure failure;
    failure.fault = read_whole_file(fd.get(), text);
    fd.close();
    int result = -1;
    if (failure.fault == script_fault::none) {
        std::FILE* file = fmemopen(text.data(), text.size(), "r");
        if (file == nullptr) {
            failure.fault = script_fault::out_of_memory;
        } else {
            result = host_read_script(file, events, failure);
            std::fclose(file);
        }
    }
    if (result == 0) return 0;
    switch (failure.fault) {
        case script_fault::unknown_button:
            std::fprintf(stderr, "%s:%" PRId64 ": unknown button '%s'\n", path, failure.line,
                         failure.button.c_str());
            break;
        case script_fault::read_error:
            std::fprintf(stderr, "error: cannot read %s\n", path);
            break;
        case script_fault::too_large:
            std::fprintf(stderr, "error: cannot read %s: larger than %llu MiB\n", path,
                         static_cast<unsigned long long>(SCRIPT_READ_LIMIT >> 20));
            break;
        case script_fault::out_of_memory:
        case script_fault::none:
            std::fprintf(stderr, "error: out of memory reading %s\n", path);
            break;
    }
    return -1;
}
