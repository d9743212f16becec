// Keeps one client connected to the test X server while the tests run.
//
// Xvfb resets itself whenever its last client disconnects, and while it
// resets it refuses new connections. Parallel GL tests come and go, so now
// and then every one of them is gone at once and the next one to start
// fails with "could not connect to display". One client that stays
// connected from the first test to the last keeps the server from resetting.
//
//   kor_display_hold start <pid file>   connect, leave a holder behind, exit
//   kor_display_hold stop <pid file>    end the holder started with that file
//
// Both always exit 0: without a display there is nothing to hold, and the
// tests then report what they lack themselves. The holder also ends when the
// X connection breaks (xvfb-run stopped its server) or when the process that
// started it (ctest) is gone.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Two runs in one build tree under two xvfb-run servers keep apart.
std::string pidFileFor(const char* base) {
    std::string name = base;
    if (const char* display = std::getenv("DISPLAY")) {
        name += '.';
        for (const char* c = display; *c; ++c) {
            name += (*c == '/' || *c == ':') ? '_' : *c;
        }
    }
    return name;
}

// The server may be resetting right now: try for a while before giving up.
xcb_connection_t* connectWithRetries() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(connection)) {
            return connection;
        }
        xcb_disconnect(connection);
        if (std::chrono::steady_clock::now() > deadline) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

[[noreturn]] void holdUntilNotNeeded(xcb_connection_t* connection, pid_t starter) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(3);
    pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        poll(&watched, 1, 1000);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            std::free(event);
        }
        if (xcb_connection_has_error(connection) || kill(starter, 0) != 0 ||
            std::chrono::steady_clock::now() > deadline) {
            _exit(0);
        }
    }
}

int start(const char* pidFile) {
    if (!std::getenv("DISPLAY")) {
        std::puts("no DISPLAY: nothing to hold");
        return 0;
    }
    xcb_connection_t* connection = connectWithRetries();
    if (!connection) {
        std::printf("could not connect to display %s: nothing held\n", std::getenv("DISPLAY"));
        return 0;
    }
    const pid_t starter = getppid();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 0;
    }
    if (child == 0) {
        // Let go of the caller's output pipes, or ctest would wait for the holder.
        setsid();
        for (int fd = 0; fd < 3; ++fd) {
            close(fd);
        }
        holdUntilNotNeeded(connection, starter);
    }
    std::ofstream(pidFileFor(pidFile)) << child << '\n';
    std::printf("holding display %s (pid %d)\n", std::getenv("DISPLAY"), static_cast<int>(child));
    std::fflush(stdout);
    // The holder owns the connection now: leave without tearing it down (a
    // disconnect would shut the socket both processes share) and without the
    // leak check of a sanitizer build, which would count it as lost.
    _exit(0);
}

// Ends the process named in the file only if it runs this same program.
int stop(const char* pidFile) {
    const std::string file = pidFileFor(pidFile);
    long pid = 0;
    if (!(std::ifstream(file) >> pid) || pid <= 0) {
        std::puts("no holder to stop");
        return 0;
    }
    std::remove(file.c_str());
    char self[PATH_MAX] = {};
    char other[PATH_MAX] = {};
    const std::string otherLink = "/proc/" + std::to_string(pid) + "/exe";
    if (readlink("/proc/self/exe", self, sizeof self - 1) > 0 &&
        readlink(otherLink.c_str(), other, sizeof other - 1) > 0 && std::strcmp(self, other) == 0) {
        kill(static_cast<pid_t>(pid), SIGTERM);
        std::printf("stopped holder %ld\n", pid);
    } else {
        std::printf("holder %ld already gone\n", pid);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "start") == 0) {
        return start(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "stop") == 0) {
        return stop(argv[2]);
    }
    std::fprintf(stderr, "usage: %s start|stop <pid file>\n", argv[0]);
    return 2;
}
