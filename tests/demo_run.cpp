/*
 * Runs the program under test as a child process and turns the PNG and WAV files it leaves into
 * pixels and samples for tests to compare. run_demo looks a scenario up by name and mode; on the
 * first request execute builds the command line, waits for the child and decodes its files, and
 * later requests get the stored result. Problems are recorded with ADD_FAILURE and an empty or
 * partly filled value is returned, so callers must allow for missing shots.
 */
#include "demo_run.h"

#include <stdlib.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <utility>

#include "child_process.h"
#include "file_checks.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_bytes(const fs::path& path) {
    const std::string bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

// Reads a big-endian number, the byte order of PNG: 00 00 01 40 gives 320. Each high byte is
// widened before its shift, so none is shifted into the sign bit of an int.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}


// Scratch folders live in the build tree and are removed once every test of
// the process has passed, so a failure leaves its files to look at.
struct scratch_root {
    fs::path path = fs::path(KV_BINARY_DIR) / "tests" / "e2e-scratch";
    std::vector<fs::path> made;
    ~scratch_root() {
        // The root is first built inside a running test, after GoogleTest's singleton, so it is
        // destroyed before it and can still ask for the verdict.
        if (!testing::UnitTest::GetInstance()->Passed()) return;
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would terminate the process.
        std::error_code ec;
        for (const fs::path& p : made) fs::remove_all(p, ec);
    }
    fs::path make(const std::string& name) {
        fs::create_directories(path);
        std::string templ = (path / (name + "-XXXXXX")).string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable string that
        // ends in them.
        if (!mkdtemp(templ.data())) return {};
        made.emplace_back(templ);
        return templ;
    }
};

scratch_root& scratch() {
    static scratch_root root;
    return root;
}

// Starts the program with its outputs in `dir`, waits for it within the
// limit and returns its exit status (-1 when it did not end by itself). The
// longest scenario takes a few seconds.
int run_program(const std::vector<std::string>& args, const fs::path& dir) {
    child_spec spec{args};
    spec.cwd = dir.string();
    spec.output_path = (dir / "log.txt").string();
    return run_child(spec, child_limit(std::chrono::seconds(15))).status;
}

demo_run execute(const scenario& s, bool interp) {
    demo_run run;
    const fs::path dir = scratch().make(s.name + (interp ? "-interp" : "-default"));
    if (dir.empty()) {
        ADD_FAILURE() << "cannot make a scratch folder";
        return run;
    }
    std::vector<std::string> args = {QUORVELL_BINARY, "--rom-path", DEMO_ROMS_DIR, "--headless",
                                     "--frames", std::to_string(s.frames), "--wav", (dir / "sound.wav").string()};
    if (interp) args.push_back("--interp");
    if (!s.script.empty()) {
        write_file(dir / "input.txt", s.script);
        args.insert(args.end(), {"--input", (dir / "input.txt").string()});
    }
    // The frame number names the file as well, as in "30:<dir>/30.png", which lets the loop after
    // the run find each picture again.
    for (int frame : s.screenshots)
        args.insert(args.end(), {"--screenshot", std::to_string(frame) + ":" + (dir / (std::to_string(frame) + ".png")).string()});

    const int status = run_program(args, dir);
    if (status != 0) {
        ADD_FAILURE() << s.name << (interp ? " (--interp)" : "") << " ended with status " << status << " in " << dir
                      << ":\n" << read_file(dir / "log.txt");
        return run;
    }
    for (int frame : s.screenshots) run.shots[frame] = read_png(dir / (std::to_string(frame) + ".png"));
    run.wav = read_wav(dir / "sound.wav");
    return run;
}

}  // namespace

const demo_run& run_demo(const scenario& s, bool interp) {
    // The key is only name and mode, so two scenarios with one name would share the first one's
    // result. Map nodes do not move, which keeps returned references valid; a failed run is stored
    // too and is not tried again.
    static std::map<std::pair<std::string, bool>, demo_run> done;
    auto key = std::make_pair(s.name, interp);
    auto it = done.find(key);
    if (it == done.end()) it = done.emplace(key, execute(s, interp)).first;
    return it->second;
}

image read_png(const fs::path& path) {
    image img;
    const std::vector<uint8_t> b = read_bytes(path);
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (b.size() < 8 || std::memcmp(b.data(), signature, 8) != 0) {
        ADD_FAILURE() << path << " is no PNG file";
        return img;
    }
    std::vector<uint8_t> idat;
    int depth = 0, colour_type = 0, interlace = 0;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, which is not
    // checked here. An IHDR at 8 with 13 data bytes puts the next chunk at 8 + 12 + 13 = 33.
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = be32(b, at);
        const std::string type(b.begin() + long(at + 4), b.begin() + long(at + 8));
        if (at + 12 + length > b.size()) break;
        const uint8_t* data = b.data() + at + 8;
        if (type == "IHDR" && length == 13) {
            img.width = int(be32(b, at + 8));
            img.height = int(be32(b, at + 12));
            depth = data[8];
            colour_type = data[9];
            interlace = data[12];
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream, so they are joined before inflating.
            idat.insert(idat.end(), data, data + length);
        }
        at += 12 + length;
    }
    // A file without an IHDR also ends here, since its width and height are still 0.
    if (img.width <= 0 || img.height <= 0 || depth != 8 || colour_type != 2 || interlace != 0) {
        ADD_FAILURE() << path << ": not an 8-bit RGB picture";
        return {};
    }
    // Each row starts with a filter byte: 320 pixels take 961 bytes.
    const size_t row = 1 + 3 * size_t(img.width);
    std::vector<uint8_t> raw(row * size_t(img.height));
    uLongf raw_size = raw.size();
    // raw_size goes in as the capacity and comes back as the count, so a stream that ends early is
    // caught by the second test.
    if (uncompress(raw.data(), &raw_size, idat.data(), idat.size()) != Z_OK || raw_size != raw.size()) {
        ADD_FAILURE() << path << ": the image data does not inflate to " << raw.size() << " bytes";
        return {};
    }
    img.argb.resize(size_t(img.width) * size_t(img.height));
    for (int y = 0; y < img.height; y++) {
        const uint8_t* r = raw.data() + row * size_t(y);
        // Only filter 0 stores the colour bytes as they are; the others would need neighbouring
        // bytes to undo.
        if (r[0] != 0) {
            ADD_FAILURE() << path << ": row " << y << " uses filter " << int(r[0]);
            return {};
        }
        for (int x = 0; x < img.width; x++)
            img.argb[size_t(y * img.width + x)] =
                0xFF000000u | uint32_t(r[1 + 3 * x]) << 16 | uint32_t(r[2 + 3 * x]) << 8 | r[3 + 3 * x];
    }
    return img;
}

sound read_wav(const fs::path& path) {
    sound s;
    s.bytes = read_bytes(path);
    const std::vector<uint8_t>& b = s.bytes;
    check_wav(path);
    // Samples start after a 44-byte header, four bytes per stereo frame; an incomplete last frame
    // is dropped.
    for (size_t at = 44; at + 4 <= b.size(); at += 4) {
        // The cast restores the sign: 0xFFFF becomes -1.
        const auto left = int16_t(le16(b, at));
        const auto right = int16_t(le16(b, at + 2));
        s.mono.push_back((double(left) + double(right)) / 2);
    }
    return s;
}
