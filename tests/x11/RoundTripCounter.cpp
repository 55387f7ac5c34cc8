#include "RoundTripCounter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// X listens on TCP port 6000 + display number; these numbers are far above
// those of the servers that the tests start (which listen on no port anyway).
constexpr int kFirstDisplay = 1000;
constexpr int kDisplaysTried = 1000;

int ListenOnLoopback(int* displayNumber)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Starting from the process id keeps tests that run side by side mostly apart: process 4321
    // begins at 321, which is display 1321 and port 7321.
    const int start = static_cast<int>(getpid()) % kDisplaysTried;
    for (int i = 0; i < kDisplaysTried; ++i) {
        const int number = kFirstDisplay + (start + i) % kDisplaysTried;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(6000 + number));
        // A failed bind leaves the socket unbound, so the same one can try the next number.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0) {
            *displayNumber = number;
            return fd;
        }
    }
    close(fd);
    return -1;
}

// A Unix socket by its name as sun_path holds it: a leading zero byte names one
// in the abstract namespace, anything else a path.
int ConnectToUnixSocket(const std::string& name)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.data(), length);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The server as xcb reaches it on Linux: its abstract socket first, then the file
// in /tmp/.X11-unix, which a process that cleans /tmp may have taken away while
// the server runs on.
int ConnectToServer(const std::string& path)
{
    const int fd = ConnectToUnixSocket(std::string(1, '\0') + path);
    return fd >= 0 ? fd : ConnectToUnixSocket(path);
}

// A socket may take fewer bytes than offered, so the rest is offered again until all are gone or
// an error ends it.
bool WriteAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

RoundTripCounter::RoundTripCounter(const std::string& display)
{
    // Each early return leaves listener_ negative, which is what ok() tests.
    if (display.empty() || display[0] != ':' || pipe2(stopPipe_, O_CLOEXEC) != 0)
        return;
    int number = 0;
    listener_ = ListenOnLoopback(&number);
    if (listener_ < 0)
        return;
    display_ = "127.0.0.1:" + std::to_string(number);
    const std::string serverSocket = "/tmp/.X11-unix/X" + display.substr(1);
    // Started last, when the members the thread reads are set. The path is captured by value
    // because the constructor's local is gone while the thread runs.
    thread_ = std::thread([this, serverSocket] { Serve(serverSocket); });
}

RoundTripCounter::~RoundTripCounter()
{
    if (stopPipe_[1] >= 0) {
        // Nobody reads this byte, so the pipe stays readable and wakes Serve and, if a client was
        // just accepted, Relay after it.
        const char stop = 0;
        (void)!write(stopPipe_[1], &stop, 1);
    }
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join, since the thread polls these descriptors.
    for (const int fd : {listener_, stopPipe_[0], stopPipe_[1]}) {
        if (fd >= 0)
            close(fd);
    }
}

int RoundTripCounter::SendsAfterSetup(milliseconds limit)
{
    if (!ok() || !WaitUntil(limit, [&] { return fDone_.load(); }))
        return -1;
    // sends_ is stored before fDone_ is set, so it is final here. Four runs give 3, the setup
    // being taken off; a client that sent nothing gives -1.
    return sends_ >= 1 ? sends_ - 1 : -1;
}

void RoundTripCounter::Serve(const std::string& serverSocket)
{
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    while (poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (waits[0].revents & POLLIN) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = client >= 0 ? ConnectToServer(serverSocket) : -1;
        if (server >= 0) {
            const int one = 1;
            // Without this, small answers to the client could be held back until earlier ones are
            // acknowledged.
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Relay(client, server);
        }
        for (const int fd : {client, server}) {
            if (fd >= 0)
                close(fd);
        }
    }
    fDone_ = true;
}

// Passes the bytes on both ways until either side closes or the proxy is
// stopped. The client's sends are counted as runs: bytes from the client that
// follow the server's, or open the connection.
void RoundTripCounter::Relay(int client, int server)
{
    char buffer[65536];
    // True from the start, so that the client's opening bytes count as a run.
    bool fServerSpoke = true;
    int sends = 0;
    pollfd waits[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        if (poll(waits, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waits[2].revents != 0)
            break;
        // When both sides are ready the client's bytes are taken first, as a run of their own or
        // part of the last one. Client, server, client, client counts 2.
        if (waits[0].revents != 0) {
            const ssize_t size = read(client, buffer, sizeof buffer);
            if (size <= 0 || !WriteAll(server, buffer, size))
                break;
            if (fServerSpoke)
                ++sends;
            fServerSpoke = false;
        }
        if (waits[1].revents != 0) {
            const ssize_t size = read(server, buffer, sizeof buffer);
            if (size <= 0 || !WriteAll(client, buffer, size))
                break;
            fServerSpoke = true;
        }
    }
    sends_ = sends;
}
