/*
 * Builds the command lines the end-to-end tests start the program with, and watches a run from
 * outside through files, /proc and a named pipe. A stand_in writes a script named ffmpeg, and a
 * test puts its path_entry into the run's environment so that the script is found first. The
 * script reports back through mark files beside itself, which moment and expect_recorder_ended
 * read. The destructor reads the pid mark too, so the folder must still exist when a stand_in is
 * destroyed.
 */
#include "outputs_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> on_the_demo_set(const char* binary, std::vector<std::string> options,
                                         const std::vector<std::string>& args) {
    std::vector<std::string> argv = {binary, "--rom-path", DEMO_ROMS_DIR};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

std::vector<std::string> demo(const std::vector<std::string>& args, const char* binary) {
    return on_the_demo_set(binary, {"--headless"}, args);
}

std::vector<std::string> windowed(const std::vector<std::string>& args) {
    return on_the_demo_set(QUORVELL_BINARY, {}, args);
}

child_result run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 std::vector<std::pair<int, rlim_t>> limits) {
    child_spec spec(demo(args), env);
    spec.soft_limits = std::move(limits);
    return run_child(spec, child_limit(std::chrono::seconds(3)));
}

bool wait_for_file(const fs::path& path, std::chrono::milliseconds limit) {
    return wait_until([&] { return fs::exists(path); }, limit, std::chrono::milliseconds(5));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

stand_in::stand_in(const fs::path& dir, const std::string& body) : bin(dir / "bin") {
    fs::create_directories(bin);
    // The empty loop leaves the last argument in $out. The body comes after these lines, so it can
    // use $out, $marks and note.
    write_file(bin / "ffmpeg",
               "#!/bin/sh\nexec > /dev/null 2>&1\nmarks=\"$(dirname \"$0\")\"\necho $$ > \"$marks/pid\"\n"
               "for out; do :; done\nout=\"${out#file:}\"\n"
               "note() { read up _ < /proc/uptime; echo $up > \"$marks/$1.part\"; mv \"$marks/$1.part\" \"$marks/$1\"; }\n" +
                   body);
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    path_entry = "PATH=" + bin.string() + ":" + std::getenv("PATH");
}

stand_in::~stand_in() {
    pid_t pid = 0;
    // The negative pid signals the whole group, so background children of the script end too.
    // Without a pid mark, pid stays 0, and kill(0) would hit the test's own group.
    if (std::ifstream(bin / "pid") >> pid && pid > 0) kill(-pid, SIGKILL);
}

double stand_in::moment(const char* name, std::chrono::milliseconds limit) const {
    // A mark appears whole: the stand-in writes it aside and renames it.
    double seconds = 0;
    if (wait_for_file(mark(name), limit) && std::ifstream(mark(name)) >> seconds) return seconds;
    ADD_FAILURE() << "the stand-in noted no moment in " << mark(name);
    return std::nan("");
}

void expect_recorder_ended(const stand_in& recorder) {
    for (const char* mark : {"pid", "child"}) {
        SCOPED_TRACE(mark);
        pid_t pid = 0;
        // Fails if the script's body never wrote the mark "child"; only the pid mark comes from
        // the common script lines.
        ASSERT_TRUE(std::ifstream(recorder.mark(mark)) >> pid);
        wait_until([&] { return !child_running(pid); }, std::chrono::seconds(2), std::chrono::milliseconds(10));
        EXPECT_FALSE(child_running(pid)) << "the recorder's process is still running";
    }
}

bool running_with_files_in(const fs::path& folder) {
    // The closing slash keeps /tmp/a from matching /tmp/ab/x.
    const std::string inside = folder.string() + "/";
    std::error_code ec;
    fs::directory_iterator process("/proc", ec);
    for (; !ec && process != fs::directory_iterator(); process.increment(ec))
        if (read_file(process->path() / "cmdline").find(inside) != std::string::npos) return true;
    return false;
}

double boot_seconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

size_t pictures_in(const fs::path& path) {
    // A missing file counts as no pictures. 573,440 bytes give 2; one byte more still gives 2, but
    // fails the test.
    const uintmax_t size = fs::exists(path) ? fs::file_size(path) : 0;
    EXPECT_EQ(size % PICTURE_BYTES, 0u);
    return static_cast<size_t>(size / PICTURE_BYTES);
}

std::vector<std::string> window_leak_settings(const fs::path& dir) {
    write_file(dir / "lsan.supp", "leak:libdbus-1.so\n");
    std::vector<std::string> settings = {"LSAN_OPTIONS=print_suppressions=0:suppressions=" +
                                         (dir / "lsan.supp").string()};
#if defined(__SANITIZE_ADDRESS__)
    settings.insert(settings.end(), {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"});
#endif
    return settings;
}

// Without O_NONBLOCK this open would block until a writer came, and the test could not go on to
// start one.
pipe_reader::pipe_reader(const fs::path& fifo) : fd(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(fd, 0) << "cannot read " << fifo;
    thread = std::thread([this] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool writer_seen = false;
        while (fd >= 0 && std::chrono::steady_clock::now() < until) {
            pollfd ready = {fd, POLLIN, 0};
            poll(&ready, 1, 50);
            char buffer[65536];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<size_t>(n));
                writer_seen = true;
            } else if (n == 0 && writer_seen) {
                // A read gives 0 both before a writer has opened the pipe and after the last one
                // has closed it, so only a 0 that follows data ends the loop.
                break;
            }
        }
    });
}

const std::string& pipe_reader::received() {
    // The join makes bytes complete and free of the thread's writes; later calls skip it.
    if (thread.joinable()) thread.join();
    return bytes;
}

pipe_reader::~pipe_reader() {
    // The thread must end before its descriptor is closed, and destroying a joinable std::thread
    // would terminate the process.
    received();
    if (fd >= 0) close(fd);
}
