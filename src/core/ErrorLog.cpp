#include "core/ErrorLog.h"

#include <Poco/Exception.h>

#include "core/platform/FileWrite.h"
#include "core/platform/HomeDir.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

std::mutex g_path_mutex;
std::filesystem::path g_log_override;
std::atomic<std::uintmax_t> g_size_limit = LOG_SIZE_LIMIT;
// One rotation at a time: two writers that both crossed the limit must not rotate twice,
// or the second would push the first one's previous log out with a nearly empty file.
std::mutex g_rotate_mutex;

std::string local_timestamp()
{
    // Busy threads log many entries within one second; the text changes once a second.
    thread_local std::time_t cached_second = -1;
    thread_local char cached[32];
    const std::time_t now = std::time(nullptr);
    if (now != cached_second) {
        std::tm tm{};
        localtime_r(&now, &tm);
        if (std::strftime(cached, sizeof cached, "%Y-%m-%d %H:%M:%S", &tm) == 0)
            cached[0] = '\0';
        cached_second = now;
    }
    return cached;
}

} // namespace

const std::filesystem::path& home_dir()
{
    static const std::filesystem::path home = user_home_dir();
    return home;
}

std::filesystem::path log_file_path()
{
    {
        std::lock_guard lock(g_path_mutex);
        if (!g_log_override.empty())
            return g_log_override;
    }
    return home_dir() / ".spoolwise_errors.log";
}

void set_log_file_path(const std::filesystem::path& path)
{
    std::lock_guard lock(g_path_mutex);
    g_log_override = path;
}

std::filesystem::path previous_log_path(const std::filesystem::path& log)
{
    std::filesystem::path previous = log;
    previous += ".1";
    return previous;
}

void set_log_size_limit(std::uintmax_t bytes)
{
    g_size_limit = bytes;
}

std::string exception_kind(const std::exception& exc)
{
    const char* mangled = typeid(exc).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
    if (auto pos = name.rfind("::"); pos != std::string::npos)
        name = name.substr(pos + 2);
    return name;
}

std::string exception_text(const std::exception& exc)
{
    // Poco's what() is only the class's short name; the message is in displayText().
    if (auto* poco = dynamic_cast<const Poco::Exception*>(&exc))
        return poco->displayText();
    return exc.what();
}

std::string format_log_entry(std::string_view context, std::string_view kind, std::string_view message)
{
    std::string entry;
    entry.reserve(context.size() + kind.size() + message.size() + 40);
    entry += "\n[";
    entry += local_timestamp();
    entry += "] ";
    entry += context;
    entry += '\n';
    entry += kind;
    if (!message.empty()) {
        entry += ": ";
        entry += message;
    }
    entry += '\n';
    return entry;
}

namespace {

void rotate_if_full(const std::filesystem::path& path)
{
    std::lock_guard lock(g_rotate_mutex);
    // Looked at again under the lock: another writer may have rotated it meanwhile.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size < g_size_limit)
        return;
    // One rename: a writer that opened the file before it appends to the previous log,
    // one that opens it after starts the new file; no entry is lost either way.
    std::rename(path.c_str(), previous_log_path(path).c_str());
}

void append_entry(const std::string& entry)
{
    const std::filesystem::path path = log_file_path();
    // One appending write keeps entries from different threads whole. The entry is written
    // before any rotation, so the one that crosses the limit ends the previous log.
    std::uintmax_t size = 0;
    if (append_whole(path, entry, &size) && size >= g_size_limit)
        rotate_if_full(path);
}

} // namespace

LogBatch::~LogBatch()
{
    flush();
}

void LogBatch::add(std::string_view context, std::string_view message)
{
    try {
        _entries += format_log_entry(context, "Exception", message);
    } catch (...) {
    }
}

void LogBatch::add(std::string_view context, const std::exception& exc)
{
    try {
        _entries += format_log_entry(context, exception_kind(exc), exception_text(exc));
    } catch (...) {
    }
}

void LogBatch::flush()
{
    if (_entries.empty())
        return;
    try {
        append_entry(_entries);
    } catch (...) {
    }
    _entries.clear();
}

void log_error(std::string_view context, std::string_view message)
{
    try {
        append_entry(format_log_entry(context, "Exception", message));
    } catch (...) {
    }
}

void log_error(std::string_view context, const std::exception& exc)
{
    try {
        append_entry(format_log_entry(context, exception_kind(exc), exception_text(exc)));
    } catch (...) {
    }
}
