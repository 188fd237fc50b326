#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

void start_virtual_display(virtual_display& display) {
    // -displayfd: the server picks a free display and writes its number to
    // the pipe once it accepts connections, so no number is guessed and no
    // sleeping is needed.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The server must not outlive a test that crashes or times out.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(ready[1], 3);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        ADD_FAILURE() << "fork failed";
        return;
    }
    display.pid = pid;
    std::string number;
    char c;
    pollfd fd = {ready[0], POLLIN, 0};
    while (poll(&fd, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb did not come up: the window tests need Debian's xvfb package";
        stop_virtual_display(display);
        return;
    }
    display.number = std::stoi(number);
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

void stop_virtual_display(virtual_display& display) {
    if (display.pid <= 0) return;
    kill(display.pid, SIGTERM);
    int status = 0;
    waitpid(display.pid, &status, 0);
    display.pid = -1;
}

virtual_display::~virtual_display() { stop_virtual_display(*this); }
