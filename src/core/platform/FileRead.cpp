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

std::optional<FileTail> read_tail(const std::filesystem::path& path, std::uintmax_t max_bytes, std::error_code& error,
                                  FileKinds kinds)
{
    error.clear();
    const bool regular_only = kinds == FileKinds::regular_only;
    struct stat st { };
    // Looked at before opening, as opening some devices already acts on them; a missing
    // file is left to the open, which says so.
    if (regular_only && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = make_error_code(FileKindError::not_regular);
        return std::nullopt;
    }
    // Without waiting: a FIFO put in place since the look above opens at once and is
    // refused below, instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK | O_NOCTTY : 0));
    if (fd < 0) {
        error = last_error();
        return std::nullopt;
    }
    FileTail tail;
    if (::fstat(fd, &st) != 0)
        error = last_error();
    else if (regular_only && !S_ISREG(st.st_mode))
        error = make_error_code(FileKindError::not_regular);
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
