// Scripted input: a text file of frame ranges and the buttons held during
// them, read once at start-up and ORed into the controls frame by frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/machine_types.h"

// What a button name does to an event's `buttons`.
enum script_button_kind : uint32_t {
    SCRIPT_P1_BUTTON = 1,  // p1_buttons |= mask
    SCRIPT_P2_BUTTON = 2,  // p2_buttons |= mask
    SCRIPT_START1 = 3,
    SCRIPT_START2 = 4,
    SCRIPT_SELECT1 = 5,
    SCRIPT_COIN1 = 6,
    SCRIPT_COIN2 = 7,
    SCRIPT_SERVICE = 8,
    SCRIPT_TEST = 9,
};

struct script_button {
    const char* name;
    uint32_t kind;  // a script_button_kind
    uint8_t mask;   // player buttons only
};

constexpr int BUTTON_COUNT = 23;

// Every name a script may use, searched in order.
extern const script_button button_table[BUTTON_COUNT];

// The events of a script in file order; the frame loop only reads them.
using script_events = std::vector<script_event>;

// The largest scripted-input file that is read: far more than any script
// holds, and a bound on what a device or a file without end (/dev/zero)
// costs.
constexpr uint64_t SCRIPT_READ_LIMIT = uint64_t{64} << 20;

enum class script_fault { none, unknown_button, read_error, out_of_memory, too_large };

// Why a script was rejected.
struct script_failure {
    script_fault fault = script_fault::none;
    int64_t line = 0;    // counted from 1, one per read of at most 255 characters
    std::string button;  // for unknown_button: the name that button_table lacks
};

// Appends the events of every usable line of `file` to `events`; a UTF-8
// byte-order mark at the very start of the file is skipped. Returns 0
// at end of file, or -1 with `failure` filled at the first unknown button
// name, a read error or when memory for the events runs out. Writes nothing.
int host_read_script(std::FILE* file, script_events& events, script_failure& failure);

// Reads the scripted-input file at `path` into `events`: one larger than
// SCRIPT_READ_LIMIT is refused. Returns 0, or -1 after writing the reason to
// standard error.
int host_read_script_file(const char* path, script_events& events);
