/*
 * Cuts error-log text into entries at their time stamps and answers questions about them.
 * log_entries does the parsing; the other functions run it afresh over the whole text at each call
 * and then filter by exact context. Nothing but the compiled pattern is kept between calls.
 */
#include "LogEntries.h"

#include <regex>

std::vector<LogEntry> log_entries(const std::string& log_text)
{
    // The newline is part of the pattern, so a bracketed date in the middle of a line does not
    // start an entry. Text before the first match belongs to no entry.
    static const std::regex STAMP(R"(\n\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");
    std::vector<size_t> starts, bodies;
    for (auto it = std::sregex_iterator(log_text.begin(), log_text.end(), STAMP); it != std::sregex_iterator(); ++it) {
        starts.push_back(static_cast<size_t>(it->position()));
        bodies.push_back(static_cast<size_t>(it->position() + it->length()));
    }
    std::vector<LogEntry> entries;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : log_text.size();
        std::string text = log_text.substr(bodies[i], end - bodies[i]);
        if (text.ends_with('\n'))
            text.pop_back();
        // The first line is the context and the rest the message: "Deck\nException: lost\n" gives
        // "Deck" and "lost". Without a second line the message is empty.
        const size_t line_end = text.find('\n');
        LogEntry entry{text.substr(0, line_end), line_end == std::string::npos ? "" : text.substr(line_end + 1)};
        if (entry.message.starts_with("Exception: "))
            entry.message.erase(0, 11);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> log_messages(const std::string& log_text, const std::string& context)
{
    std::vector<std::string> messages;
    for (const LogEntry& entry : log_entries(log_text))
        if (entry.context == context)
            messages.push_back(entry.message);
    return messages;
}

bool has_log_entry(const std::string& log, std::string_view context, std::string_view message)
{
    for (const LogEntry& entry : log_entries(log))
        if (entry.context == context && entry.message == message)
            return true;
    return false;
}

bool has_log_entry_containing(const std::string& log, std::string_view context, std::string_view text)
{
    for (const LogEntry& entry : log_entries(log))
        if (entry.context == context && entry.message.find(text) != std::string::npos)
            return true;
    return false;
}

bool has_log_context(const std::string& log, std::string_view context)
{
    for (const LogEntry& entry : log_entries(log))
        if (entry.context == context)
            return true;
    return false;
}
