// Outside programs for the output tests: Debian's readers of the files we
// write, and the virtual X server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"

using tool_result = child_result;

// Runs `argv` (found through PATH) to its end, capturing both outputs; each
// of these tools takes well under a second.
inline tool_result run_tool(const std::vector<std::string>& argv) {
    return run_child({argv}, child_limit(std::chrono::seconds(5)));
}

// A virtual X server for one test, on a display number it picks itself;
// stopped when the record goes out of scope, also after a failed assertion.
struct virtual_display {
    pid_t pid = -1;
    int number = -1;

    virtual_display() = default;
    virtual_display(const virtual_display&) = delete;
    virtual_display& operator=(const virtual_display&) = delete;
    ~virtual_display();
};

// Starts Xvfb with a 1280×1024 screen into `display` and waits until it
// accepts clients; the test fails (never skips) when it cannot. Sets DISPLAY.
void start_virtual_display(virtual_display& display);
void stop_virtual_display(virtual_display& display);
