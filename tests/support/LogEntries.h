#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// One entry of the error log, without its time stamp.
struct LogEntry {
    std::string context;
    std::string message; // after "Exception: " for diagnostic records, else "{kind}: {text}"
    bool operator==(const LogEntry&) const = default;
};
inline void PrintTo(const LogEntry& entry, std::ostream* out)
{
    *out << "{" << entry.context << ": " << entry.message << "}";
}

std::vector<LogEntry> log_entries(const std::string& log_text);
// The messages of the entries written under one context, in order.
std::vector<std::string> log_messages(const std::string& log_text, const std::string& context);

// Each of these reads the log through log_entries.
// True when the error log holds an entry with this context and exactly this message.
bool has_log_entry(const std::string& log, std::string_view context, std::string_view message);
// True when the error log holds an entry with this context whose message contains `text`.
bool has_log_entry_containing(const std::string& log, std::string_view context, std::string_view text);
// True when the error log holds any entry with this context.
bool has_log_context(const std::string& log, std::string_view context);
