/*
 * Gives a test its own folder, plain file reading and writing, and waiting by polling. The
 * folder's `path` is set only once it exists, and the destructor decides by the test's result
 * whether to remove it.
 */
#include "scratch_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

scratch_dir::scratch_dir() {
    std::string name = "kv";
    if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info())
        name += std::string("-") + test->test_suite_name() + "-" + test->name();
    // Parameterised test names can hold slashes, which would otherwise split the folder name.
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    std::error_code ec;
    // Cutting the name at 120 characters keeps it within file name limits. mkdtemp writes the real
    // name over the X's, so the string must be writable.
    std::string pattern = (std::filesystem::temp_directory_path(ec) / (name.substr(0, 120) + "-XXXXXX")).string();
    if (ec || mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch folder " << pattern;
        return;
    }
    path = pattern;
}

scratch_dir::~scratch_dir() {
    // Empty when no folder was made, so there is nothing to remove.
    if (path.empty()) return;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test && test->result()->Failed()) {
        printf("[scratch] kept %s\n", path.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::microseconds poll) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Asked before the clock is read, so even a limit of zero asks once.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        usleep(static_cast<useconds_t>(poll.count()));
    }
}

bool wait_until_larger(const std::filesystem::path& file, uintmax_t bytes, std::chrono::milliseconds limit) {
    return wait_until(
        [&] {
            std::error_code gone;
            const uintmax_t size = std::filesystem::file_size(file, gone);
            // A missing file sets `gone` and counts as not yet large enough.
            return !gone && size > bytes;
        },
        limit, std::chrono::milliseconds(1));
}
