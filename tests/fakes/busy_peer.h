// A peer that keeps a stand-in camera busy with requests it answers, for the
// process tests of the stop signals: one thread keeps the socket full of
// requests, another reads every answer as it comes, so that the camera
// always has input and room for its answers, and its waits never block.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <vector>

// Sends requests over and over on fd, sends sig to pid once 1 MiB of
// answers has come, and goes on until the camera closes the connection:
// true when it did while kept busy, false when it had not after wait_ms.
inline bool busy_peer_signal(int fd, pid_t pid, int sig, const std::vector<uint8_t> &requests,
                             int wait_ms) {
    std::atomic<size_t> answered{0};
    std::atomic<bool> closed{false};
    std::thread reader([&] {
        uint8_t buf[65536];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
            answered += static_cast<size_t>(n);
        closed = true;
    });
    bool signalled = false;
    size_t offset = 0; // a request partly sent goes on where it stopped
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!closed && std::chrono::steady_clock::now() < until) {
        pollfd pf = {fd, POLLOUT, 0};
        if (poll(&pf, 1, 1) < 0 && errno != EINTR)
            break;
        ssize_t put;
        while ((put = send(fd, requests.data() + offset, requests.size() - offset,
                           MSG_NOSIGNAL | MSG_DONTWAIT)) > 0)
            offset = (offset + static_cast<size_t>(put)) % requests.size();
        if (!signalled && answered > (1 << 20)) {
            kill(pid, sig);
            signalled = true;
        }
    }
    bool ended = closed;
    shutdown(fd, SHUT_RDWR); // the reader's recv returns
    reader.join();
    return signalled && ended;
}
