// Latency at a fixed request rate, which wrk (closed loop) cannot give: requests go out on
// a fixed schedule, one new HTTP/1.0 connection each, and each latency counts from the
// moment its request was due, so a slow answer that delays the next ones shows in them too.
//
//   http_paced --port P [--path /status] [--rate 200] [--seconds 10] [--host 127.0.0.1]
//
// With --closed N it is instead a closed-loop load of N connections at a time, each taking
// the next request as soon as its answer has ended. wrk cannot end an answer that the close
// of the connection ends (no Content-Length, as here): it counts each as a read error and
// opens and drops an extra connection per request, work the servers then do too.
//
// Prints one line: requests, failures (no complete answer), answers other than 200, achieved
// rate, p50, p99 and max in milliseconds. Latencies and rate count every complete answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int IO_TIMEOUT_MS = 2000;

// The status code of a complete answer, 0 for anything else.
int status_of(const std::string& answer)
{
    if (answer.size() < 12 || (answer.compare(0, 9, "HTTP/1.0 ") != 0 && answer.compare(0, 9, "HTTP/1.1 ") != 0))
        return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

// One request; the status code of an answer that the close ended, else 0.
int request(const sockaddr_in& addr, const std::string& wire)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    timeval tv{IO_TIMEOUT_MS / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int status = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0
        && ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size())) {
        std::string answer;
        char buf[16384];
        const auto give_up = Clock::now() + std::chrono::milliseconds(IO_TIMEOUT_MS);
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 || Clock::now() > give_up)
                break; // timed out, reset, or trickling
            if (n == 0) {
                status = status_of(answer);
                break;
            }
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return status;
}

struct Slot {
    enum class Stage { idle, connecting, reading } stage = Stage::idle;
    int fd = -1;
    Clock::time_point began;
    std::string answer;
};

void close_slot(Slot& slot)
{
    if (slot.fd >= 0)
        ::close(slot.fd);
    slot.fd = -1;
    slot.stage = Slot::Stage::idle;
    slot.answer.clear();
}

// Closed loop over `connections` slots in one thread, like wrk; each latency runs from the
// connect to the end of the answer, since every request pays for its own connection.
void closed_loop(const sockaddr_in& addr, const std::string& wire, int connections, double seconds,
                 std::vector<double>& ms, long& failures, long& not_ok)
{
    std::vector<Slot> slots(static_cast<size_t>(connections));
    std::vector<pollfd> fds(slots.size());
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto io_limit = std::chrono::milliseconds(IO_TIMEOUT_MS);
    char buf[16384];
    for (;;) {
        const auto now = Clock::now();
        bool busy = false;
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& slot = slots[i];
            if (slot.stage != Slot::Stage::idle && now - slot.began > io_limit) {
                close_slot(slot);
                ++failures;
            }
            if (slot.stage == Slot::Stage::idle && now < end) {
                slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                slot.began = Clock::now();
                int rc = ::connect(slot.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
                if (rc == 0 || errno == EINPROGRESS) {
                    slot.stage = Slot::Stage::connecting;
                } else {
                    close_slot(slot);
                    ++failures;
                }
            }
            busy = busy || slot.stage != Slot::Stage::idle;
            fds[i] = {slot.fd, static_cast<short>(slot.stage == Slot::Stage::connecting ? POLLOUT : POLLIN), 0};
        }
        if (!busy)
            break;
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& slot = slots[i];
            if (fds[i].revents == 0 || slot.stage == Slot::Stage::idle)
                continue;
            if (slot.stage == Slot::Stage::connecting) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                // The request is far smaller than any socket buffer: one send takes it.
                if (err != 0
                    || ::send(slot.fd, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size())) {
                    close_slot(slot);
                    ++failures;
                    continue;
                }
                slot.stage = Slot::Stage::reading;
                continue;
            }
            for (;;) {
                ssize_t n = ::recv(slot.fd, buf, sizeof buf, 0);
                if (n > 0) {
                    slot.answer.append(buf, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                const int status = n == 0 ? status_of(slot.answer) : 0;
                if (status != 0)
                    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - slot.began).count());
                else
                    ++failures;
                if (status != 0 && status != 200)
                    ++not_ok;
                close_slot(slot);
                break;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    std::string path = "/status";
    int port = 0;
    double rate = 200;
    double seconds = 10;
    int closed = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--path") == 0)
            path = argv[i + 1];
        else if (std::strcmp(argv[i], "--rate") == 0)
            rate = std::clamp(std::atof(argv[i + 1]), 1.0, 100000.0);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::clamp(std::atof(argv[i + 1]), 0.1, 600.0);
        else if (std::strcmp(argv[i], "--host") == 0)
            host = argv[i + 1];
        else if (std::strcmp(argv[i], "--closed") == 0)
            closed = std::clamp(std::atoi(argv[i + 1]), 1, 256);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Loopback only: this is a load generator.
    if (port <= 0 || ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1
        || (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
        std::fprintf(stderr,
                     "usage: http_paced --port P [--path /status] [--rate 200] [--seconds 10] [--host 127.x.x.x]\n");
        return 2;
    }
    const std::string wire = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: http_paced\r\n\r\n";

    auto pct = [](const std::vector<double>& v, double p) {
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
    };
    if (closed > 0) {
        std::vector<double> ms;
        long failures = 0, not_ok = 0;
        const auto start = Clock::now();
        closed_loop(addr, wire, closed, seconds, ms, failures, not_ok);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        std::sort(ms.begin(), ms.end());
        std::printf("closed %s c%d: %zu requests, %ld failed, %ld non-200, %.1f req/s achieved, p50 %.3f ms p99 %.3f "
                    "ms max %.3f ms\n",
                    path.c_str(), closed, ms.size(), failures, not_ok, static_cast<double>(ms.size()) / elapsed,
                    pct(ms, 0.50), pct(ms, 0.99), ms.empty() ? 0.0 : ms.back());
        return 0;
    }

    const auto count = static_cast<long>(rate * seconds);
    const auto interval = std::chrono::duration<double>(1.0 / rate);
    // A server that stops answering must not keep the client past its time by much.
    const auto hard_stop = Clock::now() + std::chrono::duration<double>(seconds + 10.0);
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(count));
    long failures = 0, not_ok = 0;
    const auto start = Clock::now();
    long i = 0;
    for (; i < count && Clock::now() < hard_stop; ++i) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(interval * static_cast<double>(i));
        std::this_thread::sleep_until(due);
        const int status = request(addr, wire);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
        if (status != 0)
            ms.push_back(took);
        else
            ++failures;
        if (status != 0 && status != 200)
            ++not_ok;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(ms.begin(), ms.end());
    std::printf("paced %s rate %.0f/s: %ld requests, %ld failed, %ld non-200, %.1f req/s achieved, p50 %.3f ms p99 "
                "%.3f ms max %.3f ms\n",
                path.c_str(), rate, i, failures, not_ok, static_cast<double>(i) / elapsed, pct(ms, 0.50), pct(ms, 0.99),
                ms.empty() ? 0.0 : ms.back());
    return 0;
}
