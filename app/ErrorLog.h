#pragma once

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

// A diagnostic record: the last line reads "Exception: {message}".
void log_error(std::string_view context, std::string_view message);
// A caught failure: the last line reads "{kind}: {message}" of the exception.
void log_error(std::string_view context, const std::exception& exc);

// The text an exception carries, as callers show it to the operator.
std::string exception_text(const std::exception& exc);
// The kind of an exception: its demangled type name without namespaces.
std::string exception_kind(const std::exception& exc);
// One whole entry as it goes into the file (exposed for tests).
std::string format_log_entry(std::string_view context, std::string_view kind, std::string_view message);
