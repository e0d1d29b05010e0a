// The least an HTTP/1.0 server can do: one connection at a time, accept, read the request
// head, write a fixed answer, close. The floor against which the API server is compared.
//
//   minimal_http --answer FILE [--seconds N]
// FILE holds the whole answer (status line, headers, body) as it goes on the wire. Prints
// "port N" once listening on 127.0.0.1; ends after N seconds, or when a piped stdin closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

bool stdin_is_pipe()
{
    struct stat st { };
    return ::fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

void serve_one(int fd, const std::string& answer)
{
    // A client that never finishes its head must not stall the loop for long.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        head.append(buf, static_cast<size_t>(n));
    }
    size_t sent = 0;
    while (sent < answer.size()) {
        ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string answer_path;
    int seconds = 600;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--answer") == 0)
            answer_path = argv[i + 1];
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    std::ifstream in(answer_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "usage: minimal_http --answer FILE [--seconds N]\n");
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string answer = text.str();

    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 128) != 0) {
        std::perror("bind/listen");
        return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("port %d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    const bool watch_stdin = stdin_is_pipe();
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    long served = 0;
    while (Clock::now() < deadline) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {watch_stdin ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, 200) < 0)
            continue;
        if (fds[1].revents != 0) {
            char drain[256];
            if (::read(0, drain, sizeof drain) <= 0)
                break;
        }
        if (fds[0].revents == 0)
            continue;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve_one(fd, answer);
        ::close(fd);
        ++served;
    }
    ::close(listener);
    std::fprintf(stderr, "minimal_http: served %ld\n", served);
    return 0;
}
