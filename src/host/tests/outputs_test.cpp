// The outputs layer driven directly: the WAV file read back by SoX, the
// recording encoded by the real ffmpeg and read back by ffprobe, and a
// stand-in ffmpeg that shows the argument list and the bytes it was fed.
#include "host/outputs.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "file_checks.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;

std::vector<int16_t> test_sound(size_t frames) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7919 - 30000);
    return samples;
}

std::string little_endian(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (int16_t s : samples) {
        bytes += static_cast<char>(static_cast<uint16_t>(s) & 0xFF);
        bytes += static_cast<char>(static_cast<uint16_t>(s) >> 8);
    }
    return bytes;
}

std::string soxi(const char* flag, const std::string& path) {
    const tool_result r = run_tool({"soxi", flag, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(HostOutputs, TheWavFileHoldsEverySoundFrameEvenWhenMuted) {
    const scratch_dir dir;
    const std::string path = (dir / "run.wav").string();
    const std::vector<int16_t> sound = test_sound(1000);
    ASSERT_EQ(host_open("Quorvell", 3, true, nullptr, false), 0);
    host_set_mute();
    ASSERT_EQ(wav_open(path.c_str()), 0);
    host_audio(sound.data(), 700);
    host_audio(sound.data() + 2 * 700, 300);
    EXPECT_EQ(host_close(), 0);

    const std::string file = read_file(path);
    ASSERT_EQ(file.size(), 44u + 4000u);
    // RIFF size 4,036; PCM, 2 channels, 55,555 Hz, 222,220 bytes/s, 4-byte frames, 16 bits; data 4,000.
    EXPECT_EQ(file.substr(0, 44), std::string("RIFF\xC4\x0F\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x03\xD9\0\0"
                                              "\x0C\x64\x03\0\x04\0\x10\0data\xA0\x0F\0\0",
                                              44));
    EXPECT_EQ(soxi("-t", path), "wav\n");
    EXPECT_EQ(soxi("-r", path), "55555\n");
    EXPECT_EQ(soxi("-c", path), "2\n");
    EXPECT_EQ(soxi("-b", path), "16\n");
    EXPECT_EQ(soxi("-e", path), "Signed Integer PCM\n");
    EXPECT_EQ(soxi("-s", path), "1000\n");
    const tool_result raw = run_tool({"sox", path, "-t", "raw", "-"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(raw.out == little_endian(sound)) << "SoX reads back other samples";
}

TEST(HostOutputs, AWavFileWithoutSoundIsAHeaderOnly) {
    const scratch_dir dir;
    const std::string path = (dir / "empty.wav").string();
    ASSERT_EQ(host_open("Quorvell", 3, true, nullptr, false), 0);
    ASSERT_EQ(wav_open(path.c_str()), 0);
    host_close();
    const std::string file = read_file(path);
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(le32(file, 4), 36u);
    EXPECT_EQ(le32(file, 40), 0u);
    EXPECT_EQ(soxi("-s", path), "0\n");
    EXPECT_EQ(soxi("-r", path), "55555\n");
}

TEST(HostOutputs, TheShippedProgramsWavFileHoldsAtMost4294967256BytesOfSound) {
    // 40 bytes of sound, then a frame's worth one frame more than fits
    // behind them: refused before a byte of it is read, so that it may
    // stand in 4 GiB of untouched address space. /dev/null takes the file,
    // in case it were written after all.
    constexpr uint64_t FRAMES_PAST = (4294967256u - 40) / 4 + 1;
    void* past = mmap(nullptr, FRAMES_PAST * 4, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(past, MAP_FAILED);
    const std::vector<int16_t> sound = test_sound(10);
    ASSERT_EQ(host_open("Quorvell", 3, true, nullptr, false), 0);
    ASSERT_EQ(wav_open("/dev/null"), 0);
    testing::internal::CaptureStderr();
    host_audio(sound.data(), 10);
    host_audio(static_cast<const int16_t*>(past), FRAMES_PAST);
    EXPECT_EQ(host_close(), -1) << "the sound is incomplete";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: cannot write /dev/null: a WAV file holds at most 4294967256 bytes of sound\n");
    munmap(past, FRAMES_PAST * 4);
}

TEST(HostOutputs, AWavFileThatCannotBeCreatedIsReported) {
    const scratch_dir dir;
    const std::string path = (dir / "missing-folder" / "x.wav").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(wav_open(path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot write " + path + "\n");
}

std::vector<uint32_t> test_picture(int index) {
    std::vector<uint32_t> picture(FRAMEBUFFER_PIXELS);
    for (size_t i = 0; i < picture.size(); ++i) {
        const auto x = static_cast<uint32_t>(i % SCREEN_WIDTH);
        picture[i] = 0xFF000000u | (x * 0x010203u + static_cast<uint32_t>(index) * 0x402010u);
    }
    return picture;
}

// A name that a shell would split, expand and run things from.
const char* AWKWARD_NAME = "it's a \"take\" $(touch pwned); `touch pwned` & 1.mp4";

TEST(HostOutputs, RecordingEncodesEveryPictureIntoTheNamedFile) {
    const scratch_dir dir;
    const fs::path path = dir / AWKWARD_NAME;
    ASSERT_EQ(host_open("Quorvell", 3, true, path.c_str(), false), 0);
    input_state input{};
    EXPECT_EQ(host_frame(nullptr, input), 1);  // the first hand-over carries no picture
    for (int i = 0; i < 5; ++i) EXPECT_EQ(host_frame(test_picture(i).data(), input), 1);
    host_close();

    EXPECT_EQ(folder_names(dir), std::vector<std::string>{AWKWARD_NAME});
    const tool_result probe = run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                        "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                        "default=noprint_wrappers=1", path.string()});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "codec_name=h264\nwidth=640\nheight=448\nnb_read_frames=5\n");
}

// Puts a script named ffmpeg first on PATH.
void install_stand_in(const fs::path& dir, const std::string& body) {
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\n" << body;
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    setenv("PATH", ((dir / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
}

TEST(HostOutputs, FfmpegGetsItsArgumentsAndRawPicturesWithoutAShell) {
    const scratch_dir dir;
    install_stand_in(dir,
                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$STAND_IN_DIR/args\"\n"
                     "cut -d' ' -f5 /proc/$$/stat > \"$STAND_IN_DIR/group\"\n"
                     "cat > \"$STAND_IN_DIR/stdin\"\n");
    setenv("STAND_IN_DIR", dir.c_str(), 1);
    const std::string path = (dir / AWKWARD_NAME).string();
    ASSERT_EQ(host_open("Quorvell", 3, true, path.c_str(), false), 0);
    input_state input{};
    const std::vector<uint32_t> first = test_picture(1);
    const std::vector<uint32_t> second = test_picture(2);
    host_frame(nullptr, input);
    host_frame(first.data(), input);
    host_frame(second.data(), input);
    host_close();  // waits for the stand-in, so both files are complete

    // The output is a temporary file beside the path, with its extension,
    // named as a file whatever it holds.
    const std::string args = read_file(dir / "args");
    const std::string fixed =
        "-loglevel\nerror\n-xerror\n-y\n-f\nrawvideo\n-pix_fmt\nbgra\n-s\n320x224\n-r\n59.185606\n-i\n-\n"
        "-vf\nscale=640:448:flags=neighbor\n-c:v\nlibx264\n-pix_fmt\nyuv420p\n-crf\n18\n";
    EXPECT_EQ(args.substr(0, fixed.size()), fixed);
    const std::string output = "file:" + dir.string() + "/.quorvell-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(args.compare(fixed.size(), output.size(), output), 0) << args;
    EXPECT_EQ(args.substr(args.size() - 9), ".tmp.mp4\n") << args;
    // It exited with 0 after every picture: the temporary file took the path.
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"args", "bin", "group", AWKWARD_NAME, "stdin"}));
    std::string pictures(reinterpret_cast<const char*>(first.data()), RECORD_PICTURE_BYTES);
    pictures.append(reinterpret_cast<const char*>(second.data()), RECORD_PICTURE_BYTES);
    EXPECT_TRUE(read_file(dir / "stdin") == pictures) << "the pipe carried other bytes";
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    // In a process group of its own, so a Ctrl-C at the terminal reaches
    // only the run, which then lets ffmpeg finish the file.
    EXPECT_NE(read_file(dir / "group"), std::to_string(getpgrp()) + "\n");
}

TEST(HostOutputs, AnFfmpegThatExitsEarlyStopsOnlyTheRecording) {
    const scratch_dir dir;
    install_stand_in(dir, "exit 1\n");
    ASSERT_EQ(host_open("Quorvell", 3, true, (dir / "out.mp4").c_str(), false), 0);
    input_state input{};
    const std::vector<uint32_t> picture = test_picture(0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host_frame(picture.data(), input), 1);
    EXPECT_EQ(host_close(), -1) << "the recording is incomplete";
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages.rfind("warning: recording stopped: ", 0), 0u) << messages;
    // Then, at the end, what its exit said.
    const std::string failed = "error: recording of " + (dir / "out.mp4").string() +
                               " failed: ffmpeg exited with status 1\n";
    EXPECT_EQ(messages.substr(messages.find('\n') + 1), failed) << messages;
}

TEST(HostOutputs, WithoutFfmpegTheRecordingCannotStart) {
    const scratch_dir dir;
    setenv("PATH", dir.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_open("Quorvell", 3, true, (dir / "out.mp4").c_str(), false), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot start ffmpeg for --record\n");
}

TEST(HostOutputs, CtrlCAndSigtermEndTheRunAtTheNextHandOver) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        ASSERT_EQ(host_open("Quorvell", 3, true, nullptr, false), 0);
        input_state input{};
        EXPECT_EQ(host_frame(nullptr, input), 1);
        std::raise(signal_number);  // would end this test process if it were not caught
        EXPECT_EQ(host_stop_requested, 1);
        EXPECT_EQ(host_frame(nullptr, input), 0);
        host_close();
    }
}

}  // namespace
