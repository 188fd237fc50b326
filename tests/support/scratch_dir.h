// A folder for one test's files, new on every run (two runs of the same
// tests on one machine never meet), removed when the test passed and kept,
// with its path printed, when it failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct scratch_dir {
    std::filesystem::path path;

    scratch_dir();  // named after the running test, in the system's temporary folder
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir();

    std::filesystem::path operator/(const std::filesystem::path& name) const { return path / name; }
    std::string string() const { return path.string(); }
    const char* c_str() const { return path.c_str(); }
    operator const std::filesystem::path&() const { return path; }
};

// A file's bytes, whole (empty when it cannot be read), and a file made of `bytes`.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Asks `done` every `poll` until it says yes (true) or `limit` has passed
// (false). Every test's wait for something a program does goes through it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::microseconds poll = std::chrono::milliseconds(2));

// Waits until `file`, which a program is writing, holds more than `bytes`;
// false at the limit. The file may come and go meanwhile (a program may make
// and remove it to see that it can), so its absence is no error.
bool wait_until_larger(const std::filesystem::path& file, uintmax_t bytes, std::chrono::milliseconds limit);
