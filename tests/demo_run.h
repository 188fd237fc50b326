// Runs the real program headless on the demo ROM set and reads back what it
// wrote: the screenshots as pixels, the WAV file as samples and as bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // 0xFFRRGGBB, row after row
    uint32_t at(int x, int y) const { return argb.at(static_cast<size_t>(y * width + x)); }
};

struct sound {
    std::vector<uint8_t> bytes;  // the whole file
    std::vector<double> mono;    // (left + right) / 2 per frame
};

// One headless run: a frame count, a scripted-input text and the frames to
// save as screenshots.
struct scenario {
    std::string name;
    int frames = 0;
    std::string script;
    std::vector<int> screenshots;
};

struct demo_run {
    std::map<int, image> shots;
    sound wav;
};

// Runs the scenario (once per process and mode) in a scratch folder of its
// own; a failed run is a test failure with the program's messages.
const demo_run& run_demo(const scenario& s, bool interp);

image read_png(const std::filesystem::path& path);
sound read_wav(const std::filesystem::path& path);
