#include "core/platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace {

std::error_code last_error()
{
    return {errno, std::generic_category()};
}

// Reads until the end of the file or until limit bytes are in out.
std::error_code read_up_to(int fd, std::uintmax_t limit, std::string& out)
{
    char buf[65536];
    while (out.size() < limit) {
        const size_t want = static_cast<size_t>(std::min<std::uintmax_t>(sizeof buf, limit - out.size()));
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_error();
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return {};
}

} // namespace

std::optional<FileTail> read_tail(const std::filesystem::path& path, std::uintmax_t max_bytes, std::error_code& error)
{
    error.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = last_error();
        return std::nullopt;
    }
    FileTail tail;
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        error = last_error();
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    // Seeking only when the file is larger than wanted; a file that is not a regular one
    // (a pipe) is read from its start.
    if (!error && S_ISREG(st.st_mode) && size > max_bytes) {
        tail.cut = true;
        if (::lseek(fd, static_cast<off_t>(size - max_bytes), SEEK_SET) < 0)
            error = last_error();
    }
    if (!error)
        error = read_up_to(fd, max_bytes, tail.bytes);
    ::close(fd);
    if (error)
        return std::nullopt;
    return tail;
}

std::optional<std::string> read_whole(const std::filesystem::path& path, std::error_code& error)
{
    std::optional<FileTail> tail = read_tail(path, std::numeric_limits<std::uintmax_t>::max(), error);
    if (!tail)
        return std::nullopt;
    return std::move(tail->bytes);
}
