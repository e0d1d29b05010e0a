/*
 * Writes files through raw descriptors and reports failures as a std::error_code or false.
 * Appending, emptying and the appendable check share one opener, which refuses anything but a
 * regular file; replacing goes through a temporary and a rename instead. Moving a file aside
 * builds on the rename that will not overwrite, and takes its file_exists answer as the signal to
 * try the next name.
 */
#include "core/platform/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

// Called straight after the failure: a later close or unlink may change errno.
std::error_code last_error()
{
    return {errno, std::generic_category()};
}

std::error_code write_all(int fd, std::string_view text)
{
    const char* data = text.data();
    size_t left = text.size();
    // A write may take only part of the text: when 4 of 10 bytes go, data moves on by 4 and left
    // becomes 6. Empty text makes no call at all.
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_error();
        // No progress and no errno to report; going round again might never end.
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        data += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

// Opens path for appending (made when create is set and it is missing) without waiting: a
// FIFO with no reader fails at once instead of blocking, and anything but a regular file
// is refused. -1 with the reason in error.
int open_append(const std::filesystem::path& path, bool create, std::error_code& error)
{
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        // The kernel's answer for a FIFO nobody reads says nothing useful to an operator.
        error = errno == ENXIO ? make_error_code(FileKindError::not_regular) : last_error();
        return -1;
    }
    struct stat st { };
    // Asked of the descriptor, so the file tested is the one written to, even if the name is given
    // to another meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = make_error_code(FileKindError::not_regular);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool append_whole(const std::filesystem::path& path, std::string_view text, std::uintmax_t* size_after)
{
    std::error_code error;
    const int fd = open_append(path, true, error);
    if (fd < 0)
        return false;
    bool ok = !write_all(fd, text);
    if (size_after) {
        struct stat st { };
        *size_after = ::fstat(fd, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    }
    // The close comes first in the condition so that it runs after a failed write too; its own
    // failure also gives false.
    return (::close(fd) == 0) && ok;
}

std::error_code empty_file(const std::filesystem::path& path)
{
    std::error_code error;
    const int fd = open_append(path, true, error);
    if (fd < 0)
        return error;
    if (::ftruncate(fd, 0) != 0)
        error = last_error();
    if (::close(fd) != 0 && !error)
        error = last_error();
    return error;
}

std::error_code check_folder_writable(const std::filesystem::path& folder)
{
    // mkstemp fills in the six X's in place, so name then holds the very file to unlink.
    std::string name = (folder / ".spoolwise-write-check-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return last_error();
    ::close(fd);
    ::unlink(name.c_str());
    return {};
}

std::error_code check_appendable(const std::filesystem::path& path)
{
    std::error_code error;
    const int fd = open_append(path, false, error);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // Only a missing name goes on to the folder test. A missing folder gives the same error here
    // and then fails in mkstemp.
    if (error != std::errc::no_such_file_or_directory)
        return error;
    // A bare name such as "a.log" has an empty parent, which means the working folder.
    return check_folder_writable(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

std::error_code replace_file(const std::filesystem::path& path, std::string_view text, FileAccess access)
{
    // In the target's own folder, since a rename cannot cross file systems.
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return last_error();
    std::error_code error;
    // Set on the open file: a temporary left by an earlier failed write keeps its old mode.
    if (access == FileAccess::owner_only && ::fchmod(fd, 0600) != 0)
        error = last_error();
    if (!error)
        error = write_all(fd, text);
    // Flushed before the rename: otherwise a crash could leave the final name on a file whose data
    // never reached the disk.
    if (!error && ::fsync(fd) != 0)
        error = last_error();
    if (::close(fd) != 0 && !error)
        error = last_error();
    if (!error && std::rename(tmp.c_str(), path.c_str()) != 0)
        error = last_error();
    // The removal has its own error variable, so the first reason is what the caller gets.
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
    }
    return error;
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // Any other errno, such as that of an existing target, is the final answer; only an
    // unsupported call goes on to the link.
    if (errno != EINVAL && errno != ENOSYS)
        return last_error();
    // A file system without the no-replace rename: a hard link fails on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return last_error();
    if (::unlink(from.c_str()) != 0)
        return last_error();
    return {};
}

namespace {

std::string file_stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    // The contents of text are undefined when strftime returns 0, so a fixed stamp stands in.
    if (std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm) == 0)
        return "0";
    return text;
}

} // namespace

std::error_code keep_aside(const std::filesystem::path& path, std::filesystem::path& kept_as)
{
    std::filesystem::path target = path;
    target += ".broken";
    std::error_code error = rename_no_replace(path, target);
    const std::string stamped = target.string() + "-" + file_stamp();
    // Only a taken name leads to another try; success or any other error ends the loop. The stamp
    // alone is tried at n = 1, "-2" is added at n = 2, and if "-100" is taken too, file_exists is
    // returned.
    for (int n = 1; error == std::errc::file_exists && n <= 100; ++n) {
        target = n == 1 ? stamped : stamped + "-" + std::to_string(n);
        error = rename_no_replace(path, target);
    }
    if (!error)
        kept_as = target;
    return error;
}
