/*
 * Reads back and checks files that programs under test leave, and makes large empty ones. The WAV
 * checks add test failures themselves, and both rest on a 44-byte header.
 */
#include "file_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "scratch_dir.h"

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Moving on by one finds overlaps: "aa" stands in "aaa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void write_zeros(const std::filesystem::path& path, uint64_t size) {
    { std::ofstream create(path, std::ios::binary); }
    // Opening the stream made the file and emptied an older one, so all bytes added here read as
    // zero.
    std::filesystem::resize_file(path, size);
}

std::vector<std::string> folder_names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

uint64_t check_wav(const std::filesystem::path& path) {
    const std::string sound = read_file(path);
    // Must come first, as le16 and le32 throw when they read beyond the end.
    if (sound.size() < 44) {
        ADD_FAILURE() << path << " holds " << sound.size() << " bytes";
        return 0;
    }
    EXPECT_EQ(sound.compare(0, 4, "RIFF"), 0);
    EXPECT_TRUE(sound.compare(8, 8, "WAVEfmt ") == 0 && le16(sound, 20) == 1 && le16(sound, 22) == 2 &&
                le32(sound, 24) == 55555 && le16(sound, 34) == 16 && sound.compare(36, 4, "data") == 0)
        << path << " is no 16-bit stereo PCM WAV file at 55,555 Hz";
    EXPECT_EQ(le32(sound, 4), sound.size() - 8) << "the RIFF size is not the file's";
    EXPECT_EQ(le32(sound, 40), sound.size() - 44) << "the data size is not the file's";
    // Two channels of two bytes make a frame of 4 bytes.
    EXPECT_EQ((sound.size() - 44) % 4, 0u) << "the file ends inside a frame";
    return sound.size() - 44;
}

bool wait_for_sound(const std::filesystem::path& wav, std::chrono::milliseconds limit) {
    // Strictly more than 44 bytes, so a header alone does not count as sound.
    if (wait_until_larger(wav, 44, limit)) return true;
    ADD_FAILURE() << "no sound reached " << wav << " within " << limit.count() << " ms";
    return false;
}
