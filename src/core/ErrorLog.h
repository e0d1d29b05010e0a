#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

// The error log: one entry per failure that any part of the program catches, plus the
// routine trace records (clip lists, FTP folders, HTTP requests). Appending never fails.

// The user's home directory, resolved once on first use.
const std::filesystem::path& home_dir();
std::filesystem::path log_file_path();
// Tests point the log somewhere else; an empty path returns to the home directory.
void set_log_file_path(const std::filesystem::path& path);

// A log that reaches this size becomes the previous log ("{log}.1", replacing an older
// one) and the next entry starts a new file: a button panel polling all day must not fill
// the disk.
inline constexpr std::uintmax_t LOG_SIZE_LIMIT = 10 * 1024 * 1024;
std::filesystem::path previous_log_path(const std::filesystem::path& log);
// Tests rotate at a smaller size; LOG_SIZE_LIMIT is the product's.
void set_log_size_limit(std::uintmax_t bytes);

// A diagnostic record: the last line reads "Exception: {message}".
void log_error(std::string_view context, std::string_view message);
// A caught failure: the last line reads "{kind}: {message}" of the exception.
void log_error(std::string_view context, const std::exception& exc);

// Entries written over one short piece of work and appended together when it ends, in one
// open, write and close: the HTTP thread records three entries per request and would
// otherwise pay for the file three times. Each entry keeps the time it was added; the file
// content is the same as from separate log_error calls. Never fails.
class LogBatch {
public:
    LogBatch() = default;
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

    void add(std::string_view context, std::string_view message);
    void add(std::string_view context, const std::exception& exc);
    // Appends what was added so far.
    void flush();

private:
    std::string _entries;
};

// The text an exception carries, as callers show it to the operator.
std::string exception_text(const std::exception& exc);
// The kind of an exception: its demangled type name without namespaces.
std::string exception_kind(const std::exception& exc);
// One whole entry as it goes into the file (exposed for tests).
std::string format_log_entry(std::string_view context, std::string_view kind, std::string_view message);
