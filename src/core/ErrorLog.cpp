#include "core/ErrorLog.h"

#include <Poco/Exception.h>

#include "core/platform/FileWrite.h"
#include "core/platform/HomeDir.h"

#include <cxxabi.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

std::mutex g_path_mutex;
std::filesystem::path g_log_override;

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

void append_entry(const std::string& entry)
{
    // One appending write keeps entries from different threads whole.
    append_whole(log_file_path(), entry);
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
