// Outside programs for the output tests: Debian's readers of the files we
// write, and the virtual X server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct tool_result {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out;  // standard output, bytes as written
    std::string err;
};

// Runs `argv` (found through PATH) to its end, capturing both outputs.
tool_result run_tool(const std::vector<std::string>& argv);

// A scratch folder of the current test's own, emptied first.
std::filesystem::path test_scratch_dir();

std::string read_file(const std::filesystem::path& path);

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
