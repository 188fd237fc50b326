// What tests read back of the files and messages that programs leave: byte
// fields, counts of a message, the names in a folder, WAV files whose header
// must match what they hold.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Little-endian fields of a byte string (std::string or a vector of bytes).
template <class Bytes> uint16_t le16(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8);
}
template <class Bytes> uint32_t le32(const Bytes& bytes, size_t at) {
    return le16(bytes, at) | static_cast<uint32_t>(le16(bytes, at + 2)) << 16;
}

// How often `part` stands in `text` (overlapping places count).
size_t count_of(const std::string& text, const std::string& part);

// A file of `size` zero bytes, written sparsely: large ROM files cost nothing.
void write_zeros(const std::filesystem::path& path, uint64_t size);

// The names in a folder, sorted: what a test sees left behind.
std::vector<std::string> folder_names(const std::filesystem::path& dir);

// Checks a WAV file's header: the format the program writes (PCM, stereo,
// 16 bits, 55,555 Hz), the RIFF and data sizes against the file's length,
// and that it ends on a whole frame; returns its count of sound bytes (0,
// with a test failure, for a file shorter than its header).
uint64_t check_wav(const std::filesystem::path& path);

// Waits until a running program has written some sound into `wav`, so the
// run is well under way; false, with a test failure, when none came within
// `limit`. Callers ASSERT_TRUE it: what follows means nothing without it.
[[nodiscard]] bool wait_for_sound(const std::filesystem::path& wav,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5));
